// ParseVersion over the table of accepted and refused texts.
#include "engine/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs ParseVersion over a table of texts, one test per row. An accepted text gives first *
// 1000000 + second * 1000 + third, so "0.7.178" is 7 * 1000 + 178 = 7178, and a refused one gives
// -1. Blanks may stand before a part but not between a part and its dot.
struct Case {
  const char* name;
  std::string text;
  int32_t expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParseVersionTable : public ::testing::TestWithParam<Case> {};

TEST_P(ParseVersionTable, Parses) { EXPECT_EQ(ParseVersion(GetParam().text.c_str()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, ParseVersionTable,
    ::testing::Values(Case{"Plain", "0.7.178", 7178}, Case{"SpacesAround", "  0.7.178  ", 7178},
                      Case{"TrailingTab", "0.7.178\t", 7178}, Case{"SpaceAfterDot", "0. 7.178", 7178},
                      Case{"Sign", "+0.7.178", 7178}, Case{"LeadingZeros", "00.007.0178", 7178},
                      Case{"Largest", "999.999.999", 999999999}, Case{"SpaceBeforeDot", "0 .7.178", -1},
                      Case{"TwoParts", "0.7", -1}, Case{"TrailingLetter", "0.7.178x", -1},
                      Case{"TrailingNumber", "0.7.178 1", -1}, Case{"PartTooLarge", "0.7.1000", -1},
                      Case{"NegativePart", "0.-7.178", -1}, Case{"Empty", "", -1}, Case{"NextVersion", "0.7.179", 7179},
                      Case{"Zero", "0.0.0", 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
