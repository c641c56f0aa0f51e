// Names as Windows compares them: one key for every spelling of a name that differs only in
// case, across the scripts code page 936 holds, and apart for letters without case.
#include "engine/windows_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CasePair {
  const char* name;
  std::string a, b;  // UTF-8
  bool one_name;
};

void PrintTo(const CasePair& c, std::ostream* os) { *os << c.name; }

class WindowsCaseTable : public ::testing::TestWithParam<CasePair> {};

TEST_P(WindowsCaseTable, FoldsWhatWindowsTakesForOneName) {
  const CasePair& c = GetParam();
  EXPECT_EQ(WindowsCaseKeyOfUtf8(c.a) == WindowsCaseKeyOfUtf8(c.b), c.one_name)
      << WindowsCaseKeyOfUtf8(c.a) << " / " << WindowsCaseKeyOfUtf8(c.b);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, WindowsCaseTable,
    ::testing::Values(CasePair{"Ascii", "README.txt", "Readme.TXT", true},
                      CasePair{"AsciiApart", "a.txt", "b.txt", false},
                      CasePair{"Greek", "\xCE\xA3.txt", "\xCF\x83.txt", true},                     // Σ σ
                      CasePair{"GreekFinalSigma", "\xCF\x82", "\xCE\xA3", true},                   // ς Σ
                      CasePair{"GreekFolder", "\xCE\xA9/x", "\xCF\x89/x", true},                   // Ω ω
                      CasePair{"Cyrillic", "\xD0\x94", "\xD0\xB4", true},                          // Д д
                      CasePair{"CyrillicYo", "\xD0\x81", "\xD1\x91", true},                        // Ё ё
                      CasePair{"Fullwidth", "\xEF\xBC\xA1", "\xEF\xBD\x81", true},                 // Ａ ａ
                      CasePair{"FullwidthIsNotAscii", "\xEF\xBC\xA1", "A", false},                 // Ａ A
                      CasePair{"RomanNumerals", "\xE2\x85\xA0", "\xE2\x85\xB0", true},             // Ⅰ ⅰ
                      CasePair{"LatinAccented", "\xC3\xA9", "\xC3\x89", true},                     // é É
                      CasePair{"PinyinIsNotPlainLatin", "\xC4\x81", "a", false},                   // ā a
                      CasePair{"ChineseHasNoCase", "\xE5\x9C\xB0", "\xE5\x9B\xBE", false},         // 地 图
                      CasePair{"SharpSIsNotSs", "\xC3\x9F", "SS", false},                          // ß: one unit
                      CasePair{"YpogegrammeniSimpleUpper", "\xE1\xBE\xB3", "\xE1\xBE\xBC", true},  // ᾳ ᾼ
                      CasePair{"DigitsAndPunctuation", "1-2_3", "1-2_3", true},
                      CasePair{"InvalidBytesKept", "a\xFF", "A\xFE", false},
                      CasePair{"OverlongIsNoLetter", "\xC1\xA1", "\xC1\x81", false},                 // a A, overlong
                      CasePair{"BeyondTheBmpKept", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false}),  // 𐐨 𐐀
    [](const ::testing::TestParamInfo<CasePair>& info) { return std::string(info.param.name); });

// Upper case is a fixed point: no unit upper-cases to one that changes again, or the runs
// were cut or sorted wrongly.
TEST(WindowsUpperCase, IsAFixedPointOverTheBmp) {
  unsigned mapped = 0;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const uint16_t up = WindowsUpperCase(static_cast<uint16_t>(u));
    if (up != u) ++mapped;
    EXPECT_EQ(WindowsUpperCase(up), up) << std::hex << u;
  }
  EXPECT_GT(mapped, 1000u);  // the table is there, not only ASCII
}

// An entry path, code page 936 bytes, gets the key of its UTF-8 form.
TEST(WindowsCaseKey, ReadsCodePage936) {
  EXPECT_EQ(WindowsCaseKey("\xA6\xB2\\a.txt"), WindowsCaseKey("\xA6\xD2\\A.TXT"));  // Σ σ
  EXPECT_NE(WindowsCaseKey("\xB5\xD8"), WindowsCaseKey("\xCD\xBC"));                // 地 图
}

}  // namespace
