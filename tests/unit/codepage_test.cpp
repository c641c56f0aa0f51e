// The Windows tests run where the ANSI code page is 936, the one the installer's texts are written in;
// and code page 936 read by character, the one rule every path reader shares.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Every CP936 row of the other tests means something only on this code page.
TEST(CodePage, AnsiCodePageIs936) {
#ifdef _WIN32
  EXPECT_EQ(GetACP(), 936u);
#else
  GTEST_SKIP() << "no ANSI code page outside Windows";
#endif
}

struct CharCase {
  const char* name;
  std::string text;
  int bytes;  // of the first character
};

void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }

const CharCase kChars[] = {
    {"Ascii", "ab", 1},
    {"Chinese", "\xD6\xD0", 2},
    {"LeadThenBackslash", "\x81\\", 2},  // 0x5C is a trail byte: no separator
    {"LeadThenSlash", "\x81/", 1},       // '/' is never a trail byte: a separator of its own
    {"LeadAtTheEnd", "\x81", 1},
    {"LeadThenControl", "\x81\x1F", 1},
    {"LeadThenLowestTrail", "\x81\x40", 2},
    {"LeadThenDel", "\x81\x7F", 1},
    {"LeadThen80", "\x81\x80", 2},
    {"LeadThenHighestTrail", "\xFE\xFE", 2},
    {"LeadThenFF", "\x81\xFF", 1},
    {"NoLead80", "\x80\x40", 1},
    {"NoLeadFF", "\xFF\x40", 1},
};

class CharBytes : public ::testing::TestWithParam<CharCase> {};

TEST_P(CharBytes, LeadByteCountsTwoOnlyBeforeATrailByte) {
  EXPECT_EQ(PlatformCharBytes(GetParam().text.c_str()), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, CharBytes, ::testing::ValuesIn(kChars),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
