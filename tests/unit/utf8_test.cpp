// DecodeUtf8 and AppendUtf8: the shortest form of every code point is one character, every
// other byte sequence none, and encoding a decoded character gives back its bytes.
#include "engine/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;  // decoded from its first byte
  size_t length;      // 0: no character there
  uint32_t value;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

const Utf8Case kCases[] = {
    {"Ascii", "a", 1, 'a'},
    {"Nul", std::string(1, '\0'), 1, 0},
    {"TwoBytesLeast", "\xC2\x80", 2, 0x80},
    {"TwoBytesMost", "\xDF\xBF", 2, 0x7FF},
    {"ThreeBytesLeast", "\xE0\xA0\x80", 3, 0x800},
    {"Chinese", "\xE4\xB8\xAD", 3, 0x4E2D},
    {"BeforeTheSurrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"AfterTheSurrogates", "\xEE\x80\x80", 3, 0xE000},
    {"ThreeBytesMost", "\xEF\xBF\xBF", 3, 0xFFFF},
    {"FourBytesLeast", "\xF0\x90\x80\x80", 4, 0x10000},
    {"FourBytesMost", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"OnlyItsOwnBytes", "\xE4\xB8\xAD\xE6\x96\x87", 3, 0x4E2D},
    {"LoneContinuation", "\x80", 0, 0},
    {"OverlongTwo", "\xC0\xAF", 0, 0},
    {"OverlongTwoC1", "\xC1\xBF", 0, 0},
    {"OverlongThree", "\xE0\x9F\xBF", 0, 0},
    {"OverlongFour", "\xF0\x8F\xBF\xBF", 0, 0},
    {"SurrogateFirst", "\xED\xA0\x80", 0, 0},
    {"SurrogateLast", "\xED\xBF\xBF", 0, 0},
    {"PastTheLastCodePoint", "\xF4\x90\x80\x80", 0, 0},
    {"LeadF5", "\xF5\x80\x80\x80", 0, 0},
    {"ByteFF", "\xFF", 0, 0},
    {"TruncatedTwo", "\xC3", 0, 0},
    {"TruncatedThree", "\xE4\xB8", 0, 0},
    {"TruncatedFour", "\xF0\x9F\x98", 0, 0},
    {"AsciiInsteadOfContinuation", "\xE4\x41\xAD", 0, 0},
    {"LeadInsteadOfContinuation", "\xC3\xC3\xA9", 0, 0},
};

class Utf8Table : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, DecodesTheShortestFormOnly) {
  const Utf8Case& c = GetParam();
  uint32_t value = 0xDEADBEEF;
  EXPECT_EQ(DecodeUtf8(c.bytes, 0, &value), c.length);
  if (c.length == 0) return;
  EXPECT_EQ(value, c.value);
  std::string encoded;
  AppendUtf8(value, &encoded);
  EXPECT_EQ(encoded, c.bytes.substr(0, c.length));
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Table, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A character is read where it starts and never past the end of the text.
TEST(DecodeUtf8, ReadsAtTheOffsetGiven) {
  const std::string text = "a\xC3\xA9\xE4\xB8";
  uint32_t value = 0;
  EXPECT_EQ(DecodeUtf8(text, 1, &value), 2u);
  EXPECT_EQ(value, 0xE9u);
  EXPECT_EQ(DecodeUtf8(text, 2, &value), 0u);  // a continuation byte
  EXPECT_EQ(DecodeUtf8(text, 3, &value), 0u);  // cut by the end
}

}  // namespace
