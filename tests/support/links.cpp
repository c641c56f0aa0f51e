// MakeSymlink: symlink() on Linux; under Wine the host's ln, on Windows CreateSymbolicLinkW.
#include "tests/support/links.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <unistd.h>
#endif

#ifdef _WIN32
namespace {

using UnixNameFn = char*(CDECL*)(LPCWSTR);

// Wine's own export, present only under Wine: the host path of a Windows path.
UnixNameFn UnixNameCall() {
  return reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::wstring Wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(wide.size() - 1);
  return wide;
}

// The host path of `path`; the parent's when `path` does not exist yet.
std::string UnixName(UnixNameFn call, const std::string& path) {
  char* name = call(Wide(path).c_str());
  if (name == nullptr) return std::string();
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

}  // namespace

bool MakeSymlink(const std::string& link, const std::string& target) {
  if (UnixNameFn call = UnixNameCall()) {
    const std::string from = UnixName(call, target), at = UnixName(call, link);
    if (from.empty() || at.empty()) return false;
    std::string command_line = "ln -s \"" + from + "\" \"" + at + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA("Z:\\bin\\ln", &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // Neither the end nor the exit code of a host program is passed on: the link's name is
    // looked for (listed even when the link dangles) until it appears.
    for (int i = 0; i < 500; ++i) {
      WIN32_FIND_DATAA found;
      HANDLE search = FindFirstFileA(link.c_str(), &found);
      if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return true;
      }
      Sleep(20);
    }
    return false;
  }
  const DWORD attributes = GetFileAttributesA(target.c_str());
  const DWORD flags = 0x2 /* SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE */ |
                      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0x1 : 0);
  return CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(), flags) != 0;
}

bool MakeHardLink(const std::string& link, const std::string& target) {
  return CreateHardLinkW(Wide(link).c_str(), Wide(target).c_str(), nullptr) != 0;
}
#else
bool MakeSymlink(const std::string& link, const std::string& target) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool MakeHardLink(const std::string& link, const std::string& target) {
  return ::link(target.c_str(), link.c_str()) == 0;
}
#endif

void PrintTo(const LinkAtName& c, std::ostream* os) { *os << c.name; }

const LinkAtName kLinksAtName[3] = {
    {"Symlink", MakeSymlink, true},
    {"HardLink", MakeHardLink, true},
    {"DanglingSymlink", MakeSymlink, false},
};

bool MadeAnewAtName(const LinkAtName& c) {
#ifdef _WIN32
  return c.make == MakeHardLink;
#else
  (void)c;
  return true;
#endif
}
