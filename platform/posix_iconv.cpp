// ConvertText: iconv over the whole text, an output chunk at a time.
#include "platform/posix_iconv.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

bool ConvertText(const std::string& in, const char* to, const char* from, size_t unit, Unconvertible what,
                 const char* replacement, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (what == Unconvertible::kFail) return false;
    *out = in;
    return true;
  }
  std::string text;
  // Four bytes out for one in is as far as code page 936, UTF-8 and UTF-16 grow.
  std::vector<char> chunk(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  bool ok = true;
  while (src_left > 0) {
    char* dst = chunk.data();
    size_t dst_left = chunk.size();
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    text.append(chunk.data(), static_cast<size_t>(dst - chunk.data()));
    if (rc == static_cast<size_t>(-1) && src_left > 0) {
      if (errno == E2BIG) continue;
      if (what == Unconvertible::kFail) {
        ok = false;
        break;
      }
      // An invalid or incomplete sequence: pass one unit over.
      const size_t skip = unit < src_left ? unit : src_left;
      if (what == Unconvertible::kReplace)
        text += replacement;
      else
        text.append(src, skip);
      src += skip;
      src_left -= skip;
    }
  }
  iconv_close(cd);
  if (ok) *out = std::move(text);
  return ok;
}
