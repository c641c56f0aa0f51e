// ElevationKeyword: the words of Windows' installer detection, looked for in a file name.
#include "tools/pe/elevation.h"

#include <cctype>

// Tells from a file name alone which installer-detection word it holds, and builds the manifest
// text that requests an execution level outright. The two functions are independent and keep no
// state.
const char* const kExecutionLevels[3] = {"asInvoker", "highestAvailable", "requireAdministrator"};

std::string ManifestRequesting(const std::string& level) {
  return "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
         "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
         "    <security>\r\n"
         "      <requestedPrivileges>\r\n"
         "        <requestedExecutionLevel level=\"" +
         level +
         "\" uiAccess=\"false\"/>\r\n"
         "      </requestedPrivileges>\r\n"
         "    </security>\r\n"
         "  </trustInfo>\r\n"
         "</assembly>";
}

std::string ElevationKeyword(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Bytes outside A to Z stay as they are, so neither the locale nor multi-byte characters matter.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The list order decides, not the position in the name: "Update-Setup.exe" gives "setup".
  for (const char* word : {"instal", "setup", "update", "patch", "upgrad"})
    if (name.find(word) != std::string::npos) return word;
  return std::string();
}
