// Cp936Text.
#include "tools/cli/cp936_option.h"

#include "tools/os/os.h"

CLI::Validator Cp936Text(size_t max_bytes) {
  return CLI::Validator(
      // CLI11 hands validators a mutable value; this one only reads it.
      // cppcheck-suppress constParameter
      [max_bytes](std::string& value) -> std::string {
        std::string cp936;
        if (!ArgumentToCp936(value, &cp936)) return "has no code page 936 form";
        if (cp936.size() > max_bytes) return "is longer than " + std::to_string(max_bytes) + " bytes";
        return "";
      },
      "");
}
