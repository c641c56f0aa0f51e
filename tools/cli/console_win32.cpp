// Console and argument text on Windows: arguments arrive in the ANSI code page (936 where the
// installer's texts read right) and are taken as they are.
#include <io.h>

#include <cstdio>

#include "tools/cli/console.h"

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool ArgumentToCp936(const std::string& argument, std::string* cp936) {
  *cp936 = argument;
  return true;
}
