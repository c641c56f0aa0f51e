// MakeDirs and WriteBlocks.
#include "engine/file_helpers.h"

#include <cstring>

#include "engine/entry_cursor.h"
#include "engine/game_dir.h"
#include "engine/package_format.h"
#include "platform/platform.h"

bool JoinPath(char* out, const char* dir, const char* rest) {
  size_t a = std::strlen(dir), b = std::strlen(rest);
  if (a + 1 + b > kPathSize - 1) {
    out[0] = '\0';
    return false;
  }
  // "%s\\%s", with the length known to fit.
  std::memmove(out, dir, a);
  out[a] = '\\';
  std::memcpy(out + a + 1, rest, b + 1);
  return true;
}

bool JoinTargetPath(char* out, const char* game_dir, const PatchEntry& e) {
  char path[kEntryPathSize];
  std::strncpy(path, e.path, sizeof path);
  path[sizeof path - 1] = '\0';
  return JoinPath(out, game_dir, path);
}

namespace {

// The first 0x5C in `text` that is not the trail byte of a double-byte character, or null.
char* FindSeparator(char* text) {
  for (char* p = text; *p != '\0'; p += PlatformCharBytes(p))
    if (*p == '\\') return p;
  return nullptr;
}

}  // namespace

void MakeDirs(const char* game_dir, const char* path) {
  char dir[kPathSize];
  char remaining[kPathSize];
  char component[256];

  // game_dir holds at most 259 bytes; a copy cut at 259 can only be shorter.
  std::strncpy(dir, game_dir, kPathSize);
  dir[kPathSize - 1] = '\0';
  std::strncpy(remaining, path, kPathSize);
  remaining[kPathSize - 1] = '\0';

  while (remaining[0] != '\0') {
    char* sep = FindSeparator(remaining);
    if (sep == nullptr) return;  // what is left is the file name
    *sep = '\0';
    size_t len = static_cast<size_t>(sep - remaining);
    if (len >= sizeof component) return;  // a name no file system takes; the open will fail
    std::memcpy(component, remaining, len + 1);
    std::memmove(remaining, sep + 1, std::strlen(sep + 1) + 1);

    char next[kPathSize];
    if (!JoinPath(next, dir, component)) return;
    std::memcpy(dir, next, kPathSize);
    PlatformMakeDir(dir);
  }
}

int WriteBlocks(FILE* file, uint32_t file_size, const unsigned char* data, uint32_t data_size) {
  if (std::fseek(file, 0, SEEK_SET) != 0) return 0;
  BlockCursor blocks(file_size, data, data_size);
  while (blocks.more()) {
    if (!blocks.Next()) return 0;  // a record past the data
    const PatchBlock& block = blocks.block();
    // The skip is a signed 32-bit offset, as the stream's seek takes it.
    if (std::fseek(file, static_cast<long>(static_cast<int32_t>(block.skip)), SEEK_CUR) != 0) return 0;
    if (block.length != 0 && std::fwrite(block.bytes, 1, block.length, file) != block.length) return 0;
  }
  return 1;
}
