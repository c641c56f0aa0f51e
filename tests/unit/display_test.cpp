// DisplayPath, DisplayText and DisplayUtf8: what the commands print of bytes taken from a package
// or an executable cannot steer a terminal (control bytes, C1 controls, ESC sequences) and never
// hides a byte that forms no character; real characters stay as they are.
#include "tools/cli/display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DisplayCase {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

const DisplayCase kPaths[] = {
    {"Plain", "data\\main.dat", "data\\main.dat"},
    {"Empty", "", ""},
    {"ControlByte",
     "a\x01"
     "b",
     "a\\x01b"},
    {"Nul", std::string("a\0b", 3), "a\\x00b"},
    {"LineBreak", "a\nb", "a\\x0ab"},
    {"Del", "a\x7f", "a\\x7f"},
    {"EscSequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
    {"OscTitle", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
    {"Chinese", "\xd6\xd0\xce\xc4.txt", "\xe4\xb8\xad\xe6\x96\x87.txt"},
    {"ChineseInFolder", "\xd3\xce\xcf\xb7\\a", "\xe6\xb8\xb8\xe6\x88\x8f\\a"},
    {"LeadByteAtTheEnd", "a\xd6", "a\\xd6"},
    {"LeadByteBeforeSpace", "\xd6 x", "\\xd6 x"},
    {"LeadByteBeforeDel", "\xd6\x7f", "\\xd6\\x7f"},
    {"LeadByteBeforeControl", "\xd6\x1b[", "\\xd6\\x1b["},
    {"ByteFF", "\xff", "\\xff"},
    {"PairInTheC1Range", "\x85\x9b", "\xe5\x8e\xb8"},  // bytes 0x80..0x9F are lead bytes here
    {"LeadInTheC1RangeAlone", "\x85", "\\x85"},
};

class DisplayPathTable : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayPathTable, EscapesWhatIsNoPrintableCharacter) { EXPECT_EQ(DisplayPath(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Table, DisplayPathTable, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayText, KeepsLineBreaksAndEscapesTheRest) {
  EXPECT_EQ(DisplayText("one\n\x1b[2Jtwo\n"), "one\n\\x1b[2Jtwo\n");
}

const DisplayCase kUtf8[] = {
    {"Plain", "a.txt", "a.txt"},
    {"Chinese", "\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
    {"ControlByte", "a\x1b[1m", "a\\x1b[1m"},
    {"C1Control",
     "a\xc2\x9b"
     "31m",
     "a\\xc2\\x9b31m"},  // CSI in its 8-bit form
    {"C1NextLine", "\xc2\x85", "\\xc2\\x85"},
    {"NoBreakSpaceStays", "\xc2\xa0", "\xc2\xa0"},
    {"Del", "a\x7f", "a\\x7f"},
    {"LastC1Control", "\xc2\x9f", "\\xc2\\x9f"},
    {"LoneContinuation", "\x80", "\\x80"},
    {"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
    {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"Truncated", "\xe4\xb8", "\\xe4\\xb8"},
};

class DisplayUtf8Table : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayUtf8Table, EscapesControlsAndInvalidBytes) { EXPECT_EQ(DisplayUtf8(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Table, DisplayUtf8Table, ::testing::ValuesIn(kUtf8),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
