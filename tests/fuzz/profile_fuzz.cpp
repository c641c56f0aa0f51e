// Fuzz target: the ini reader on a file of any bytes, and ParseVersion on what it returns and
// on the bytes themselves. The first input byte sets the size of the value buffer (1 to 72),
// the second picks the section, key and fallback asked for; the rest is the file.
//
// Promises: the value fits the buffer with its NUL, its length is what the reader returns,
// nothing is written past the buffer; a version number is -1 or 0..999999999 and reads back
// from its own text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/version.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/support/temp_dir.h"

namespace {

struct Query {
  const char* section;
  const char* key;
  const char* fallback;
};

const Query kQueries[] = {
    {"Setting", "Version", ""},
    {"Setting", "Game", ""},
    {" setting ", "VERSION", "x"},
    {"", "Version", ""},
    {"Setting", "Version", "fallback   "},
    {"\xD7\xCA\xD4\xB4", "\xCE\xC4", "\xCE"},  // code page 936 names, a fallback cut in a character
};
constexpr size_t kQueryCount = sizeof kQueries / sizeof kQueries[0];
constexpr size_t kMaxBuffer = 72;

void CheckVersion(const char* text) {
  const int32_t v = ParseVersion(text);
  FuzzCheck(v == -1 || (v >= 0 && v <= 999999999), "a version number is -1 or within 0..999999999");
  if (v < 0) return;
  char again[32];
  std::snprintf(again, sizeof again, "%d.%d.%d", v / 1000000, v / 1000 % 1000, v % 1000);
  FuzzCheck(ParseVersion(again) == v, "a version number reads back from its own text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static TempDir dir;
  static const std::string path = dir.engine() + "/update.ini";
  const std::string content(reinterpret_cast<const char*>(data) + 2, size - 2);
  dir.Write("update.ini", content);

  const Query& q = kQueries[data[1] % kQueryCount];
  const uint32_t buffer_size = data[0] % kMaxBuffer + 1;
  // Exactly the buffer's size, so ASan sees a write past it; filled so that bytes the reader
  // leaves alone are not taken for its terminating NUL.
  std::vector<char> out(buffer_size, '\x01');
  const uint32_t n = PlatformReadProfileString(q.section, q.key, q.fallback, out.data(), buffer_size, path.c_str());
  FuzzCheck(n < buffer_size, "the value's length leaves room for its NUL");
  FuzzCheck(out[n] == '\0' && std::strlen(out.data()) == n, "the value ends at the length returned");

  CheckVersion(out.data());
  CheckVersion(content.c_str());  // up to the first NUL
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  const std::vector<std::string> files = {
      "[Setting]\r\nGame=fuzz\r\nVersion=0.7.178\r\n",
      "[setting]\nversion = \" 0.7.178 \"\n",
      "Version=1.2.3\n[Setting]\n  Version  =  999.999.999\t\n[Setting]\nVersion=0.0.1\n",
      "[Other]\nVersion=1.1.1\n[Setting]\n;Version=2.2.2\nVersion\nVersion=3.3.3\n",
      "\xEF\xBB\xBF[Setting]\nVersion=+0. 7.0178\n",
      std::string("\xFF\xFE[\0S\0e\0t\0t\0i\0n\0g\0]\0\n\0V\0e\0r\0s\0i\0o\0n\0=\0\x31\0.\0\x32\0.\0\x33\0", 42),
      "[\xD7\xCA\xD4\xB4]\n\xCE\xC4=\xCE\xC4\xCE\xC4\xCE\xC4\n[Setting]\nVersion='" + std::string(70, '9') + "'\n",
      "[Setting\nVersion=0.7.178\n[Setting]]\nVersion=0 .7.178\n\x1A",
      std::string("[Setting]\nVersion=0.7\0.178\n", 27),
  };
  std::vector<std::string> seeds;
  for (size_t i = 0; i < files.size(); ++i)
    for (unsigned query = 0; query < kQueryCount; ++query)
      seeds.push_back(std::string(1, static_cast<char>(i * 7 + 63)) + static_cast<char>(query) + files[i]);
  return seeds;
}
