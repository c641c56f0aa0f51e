// Names Windows cannot create or would change, found in any component of a code page 936
// path; double-byte characters are read whole, and names Windows takes as they are pass.
#include "engine/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs CheckWindowsNames over a table of code page 936 paths, one test per row. A row gives the
// path, the fault expected and the exact bytes of the component to be reported. The table covers
// paths that pass as well as faults, with near misses such as "com0" next to "COM1".
struct NameCase {
  // Becomes the last part of the test's name, so GoogleTest needs it unique in the table and made
  // of letters, digits or underscores.
  const char* name;
  std::string path;  // code page 936
  WindowsNameFault fault;
  // Not compared when the fault is kNone, so those rows leave it empty.
  std::string offending;  // the component reported
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class WindowsNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowsNameTable, FindsTheFirstNameWindowsRefusesOrChanges) {
  const NameCase& c = GetParam();
  // The path belongs to the parameter GoogleTest holds for the whole test, so a name pointing into
  // it stays valid through the comparisons below.
  const WindowsNameCheck check = CheckWindowsNames(c.path.c_str());
  EXPECT_EQ(check.fault, c.fault) << DescribeWindowsName(check.fault);
  if (c.fault == WindowsNameFault::kNone) return;
  // Stops the test here, since building a std::string from a null pointer below would be
  // undefined. It also demands a non-null name when the component is empty: "newdir\\" must report
  // a pointer with 0 bytes.
  ASSERT_NE(check.name, nullptr);
  // The length is passed explicitly because a component need not end at a NUL: for
  // "sub\\COM1\\x.txt" the 4 bytes "COM1" are wanted, not the rest of the path.
  EXPECT_EQ(std::string(check.name, static_cast<size_t>(check.name_bytes)), c.offending);
}

// Some rows fix which rule wins. "\xB0\x1F" is a lead byte without a valid trail, so it is
// kBrokenCp936 although 0x1F is also a control byte. An empty or "." component passes inside a
// path but is kNoFileName at its end. "nul.txt" is a device name despite its extension, while
// "CONIN$.txt" passes. In "a?\\CON" the earlier component is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Names, WindowsNameTable,
    ::testing::Values(
        NameCase{"Plain", "data\\maps\\a.map", WindowsNameFault::kNone, ""},
        NameCase{"Chinese", "\xB5\xD8\xCD\xBC\\\xD0\xC2.map", WindowsNameFault::kNone, ""},
        // 0x5C and 0x7C are trail bytes here, not a separator and not '|'.
        NameCase{"TrailByteBackslash", "\xD5\x5C.txt", WindowsNameFault::kNone, ""},
        NameCase{"TrailBytePipe", "\xB1\x7C.txt", WindowsNameFault::kNone, ""},
        NameCase{"IdeographicStopAtTheEnd", "a\\b\xA1\xA3", WindowsNameFault::kNone, ""},
        NameCase{"DotsInside", ".\\a..b\\.hidden", WindowsNameFault::kNone, ""},
        NameCase{"EmptyComponents", "\\a\\\\b.txt", WindowsNameFault::kNone, ""},
        NameCase{"DeviceAsPartOfAName", "console.txt\\lpt10\\com0\\nul_x\\auxi", WindowsNameFault::kNone, ""},
        NameCase{"EuroAndFF", "\x80\\\xFF", WindowsNameFault::kNone, ""},
        NameCase{"Con", "CON", WindowsNameFault::kDeviceName, "CON"},
        NameCase{"NulWithExtension", "nul.txt", WindowsNameFault::kDeviceName, "nul.txt"},
        NameCase{"Lpt1", "LPT1", WindowsNameFault::kDeviceName, "LPT1"},
        NameCase{"Com9MixedCase", "a\\cOm9.tar.gz", WindowsNameFault::kDeviceName, "cOm9.tar.gz"},
        NameCase{"DeviceFolder", "sub\\COM1\\x.txt", WindowsNameFault::kDeviceName, "COM1"},
        NameCase{"DeviceWithBlanksBeforeExtension", "aux  .ini", WindowsNameFault::kDeviceName, "aux  .ini"},
        NameCase{"DeviceAfterSlash", "a/prn", WindowsNameFault::kDeviceName, "prn"},
        NameCase{"ControlByte", "a\x01.txt", WindowsNameFault::kControlByte, "a\x01.txt"},
        NameCase{"Tab", "dir\\a\tb", WindowsNameFault::kControlByte, "a\tb"},
        NameCase{"Less", "a<b", WindowsNameFault::kReservedChar, "a<b"},
        NameCase{"Greater", "a>b", WindowsNameFault::kReservedChar, "a>b"},
        NameCase{"Quote", "a\"b", WindowsNameFault::kReservedChar, "a\"b"},
        NameCase{"Pipe", "x\\a|b\\y", WindowsNameFault::kReservedChar, "a|b"},
        NameCase{"Question", "a?b", WindowsNameFault::kReservedChar, "a?b"},
        NameCase{"Star", "a*b", WindowsNameFault::kReservedChar, "a*b"},
        NameCase{"TrailingDot", "update.ini.", WindowsNameFault::kTrailingDot, "update.ini."},
        NameCase{"TrailingBlank", "readme.txt ", WindowsNameFault::kTrailingDot, "readme.txt "},
        NameCase{"FolderWithTrailingBlank", "dir \\a.txt", WindowsNameFault::kTrailingDot, "dir "},
        NameCase{"FolderWithTrailingDot", "dir.\\a.txt", WindowsNameFault::kTrailingDot, "dir."},
        NameCase{"LoneLeadAtTheEnd", "a\\b\xB0", WindowsNameFault::kBrokenCp936, "b\xB0"},
        NameCase{"LeadBeforeSlash", "b\xB0/c", WindowsNameFault::kBrokenCp936, "b\xB0"},
        NameCase{"LeadBeforeControlByte", "\xB0\x1F", WindowsNameFault::kBrokenCp936, "\xB0\x1F"},
        NameCase{"LeadBeforeDel", "\xB0\x7F", WindowsNameFault::kBrokenCp936, "\xB0\x7F"},
        NameCase{"NameEndingInATrailByteBackslash", "\xD5\x5C", WindowsNameFault::kNone, ""},
        NameCase{"TrailingDotAfterATrailByteBackslash", "a\\\xD5\x5C.", WindowsNameFault::kTrailingDot, "\xD5\x5C."},
        NameCase{"ConsoleInput", "CONIN$", WindowsNameFault::kDeviceName, "CONIN$"},
        NameCase{"ConsoleOutputFolderAnyCase", "x\\conOut$\\y", WindowsNameFault::kDeviceName, "conOut$"},
        NameCase{"ConsoleNameWithExtension", "CONIN$.txt", WindowsNameFault::kNone, ""},
        NameCase{"TrailingSeparator", "newdir\\", WindowsNameFault::kNoFileName, ""},
        NameCase{"TrailingSlash", "a/b/", WindowsNameFault::kNoFileName, ""},
        NameCase{"TrailingDotComponent", "a\\.", WindowsNameFault::kNoFileName, "."},
        NameCase{"FirstOfTwoIsReported", "a?\\CON", WindowsNameFault::kReservedChar, "a?"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

}  // namespace
