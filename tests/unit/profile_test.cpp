// PlatformReadProfileString over one table of ini texts; on Windows it is GetPrivateProfileStringA itself.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Distinct from every value in the table, so that "found but empty" and "not found" differ.
constexpr char kFallback[] = "missing";
// Markers in place of a file content: nothing at the path, or a directory there.
const std::string kNoFile = "<no file>";
const std::string kDirectory = "<directory>";
// What the output buffer holds before the call, and the byte just past it.
constexpr char kUntouched = '#';

struct Case {
  const char* name;
  std::string ini;  // the file's bytes, or one of the markers above
  std::string section;
  std::string key;
  uint32_t size;  // of the output buffer
  std::string expected;
  const char* fallback = kFallback;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// A file with one [Setting] section holding `lines`, CR LF line ends.
std::string InSetting(const std::string& lines) { return "[Setting]\r\n" + lines + "\r\n"; }

// ASCII text in UTF-16, without byte order mark.
std::string Utf16(const std::string& ascii, bool big_endian) {
  std::string out;
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

class ProfileTable : public ::testing::TestWithParam<Case> {};

TEST_P(ProfileTable, ReadsValue) {
  const Case& c = GetParam();
  TempDir dir;
  if (c.ini == kDirectory)
    dir.MakeDir("update.ini");
  else if (c.ini != kNoFile)
    dir.Write("update.ini", c.ini);
  std::string path = dir.engine() + "\\update.ini";
  std::vector<char> out(c.size + 1, kUntouched);
  uint32_t length =
      PlatformReadProfileString(c.section.c_str(), c.key.c_str(), c.fallback, out.data(), c.size, path.c_str());
  EXPECT_EQ(std::string(out.data()), c.expected);
  EXPECT_EQ(length, c.expected.size());
  EXPECT_EQ(out[c.size], kUntouched) << "written past the buffer";
}

const std::string kStd = InSetting("Game=kv\r\nVersion=0.7.178");
const std::string k70 = Repeat("0123456789", 7);
// CP936: "补丁" (patch), "啊", two characters whose trail bytes are 'A' and 'a', one whose
// trail byte is ']', and the full-width letters 'Ａ' and 'ａ'.
const std::string kPatch = "\xB2\xB9\xB6\xA1";
const std::string kAh = "\xB0\xA1";
const std::string kTrailA = "\x81\x41";
const std::string kTrailLowerA = "\x81\x61";
const std::string kTrailBracket = "\x81]";
const std::string kWideA = "\xA3\xC1";
const std::string kWideLowerA = "\xA3\xE1";
// "补丁" in UTF-8 and in UTF-16 (little and big endian).
const std::string kPatchUtf8 = "\xE8\xA1\xA5\xE4\xB8\x81";
const std::string kPatchUtf16Le("\x65\x88\x01\x4E", 4);
const std::string kPatchUtf16Be("\x88\x65\x4E\x01", 4);

INSTANTIATE_TEST_SUITE_P(
    Table, ProfileTable,
    ::testing::Values(
        // Line ends.
        Case{"PlainGame", kStd, "Setting", "Game", 32, "kv"},
        Case{"CrLfLineEnds", kStd, "Setting", "Version", 64, "0.7.178"},
        Case{"LfLineEnds", "[Setting]\nGame=kv\nVersion=0.7.178\n", "Setting", "Version", 64, "0.7.178"},
        Case{"CrOnlyLineEnds", "[Setting]\rGame=kv\rVersion=0.7.178\r", "Setting", "Version", 64, "0.7.178"},
        Case{"MixedLineEndsAndBlankLines", "\r\n\r\n[Setting]\n\r\nGame=kv\r\rVersion=0.7.178\n\r", "Setting",
             "Version", 64, "0.7.178"},
        Case{"LastLineWithoutLineEnd", "[Setting]\r\nVersion=0.7.178", "Setting", "Version", 64, "0.7.178"},

        // Case of names: ASCII letters only, whole characters.
        Case{"MixedCaseInFile", "[sEtTiNg]\r\nVERSION=0.7.178\r\n", "Setting", "Version", 64, "0.7.178"},
        Case{"MixedCaseAsked", kStd, "SETTING", "vErSiOn", 64, "0.7.178"},
        Case{"Cp936KeyName", InSetting(kPatch + "=1"), "Setting", kPatch, 32, "1"},
        Case{"Cp936TrailByteIsNoLetter", InSetting(kTrailLowerA + "=1"), "Setting", kTrailA, 32, kFallback},
        Case{"FullWidthLettersNotFolded", InSetting(kWideLowerA + "=1"), "Setting", kWideA, 32, kFallback},

        // White space around names and values.
        Case{"SpacesAndTabsAround", "  [Setting]  \r\n \t Version \t = \t 0.7.178 \t \r\n", "Setting", "Version", 64,
             "0.7.178"},
        Case{"VerticalTabAndFormFeed", InSetting("\v\fVersion\v\f=\v\f0.7.178\v\f"), "Setting", "Version", 64,
             "0.7.178"},
        Case{"DosEndOfFileIsBlank", "[Setting]\r\nVersion=0.7.178\x1A", "Setting", "Version", 64, "0.7.178"},
        Case{"OtherControlsAreNoBlank", InSetting("Version=\x1Cv\x1F"), "Setting", "Version", 64, "\x1Cv\x1F"},
        Case{"IdeographicSpaceIsNoBlank", InSetting("Version=0.7.178\xA1\xA1"), "Setting", "Version", 64,
             "0.7.178\xA1\xA1"},
        Case{"SpacesInsideValueKept", InSetting("Version=0.7 . 178"), "Setting", "Version", 64, "0.7 . 178"},
        Case{"SpacesInsideBrackets", "[ \tSetting\t ]\r\nVersion=0.7.178\r\n", "Setting", "Version", 64, "0.7.178"},
        Case{"SpacesAroundAskedNames", kStd, " Setting\t", "\tVersion ", 64, "0.7.178"},

        // Quotes: one pair around the whole value.
        Case{"DoubleQuotes", InSetting("Version=\"0.7.178\""), "Setting", "Version", 64, "0.7.178"},
        Case{"SingleQuotes", InSetting("Version='0.7.178'"), "Setting", "Version", 64, "0.7.178"},
        Case{"QuotesKeepInnerSpaces", InSetting("Version=\" 0.7.178 \""), "Setting", "Version", 64, " 0.7.178 "},
        Case{"SpacesOutsideQuotes", InSetting("Version = \"0.7.178\"  "), "Setting", "Version", 64, "0.7.178"},
        Case{"OpeningQuoteOnly", InSetting("Version=\"0.7.178"), "Setting", "Version", 64, "\"0.7.178"},
        Case{"ClosingQuoteOnly", InSetting("Version=0.7.178\""), "Setting", "Version", 64, "0.7.178\""},
        Case{"MismatchedQuotes", InSetting("Version=\"0.7.178'"), "Setting", "Version", 64, "\"0.7.178'"},
        Case{"QuotesInside", InSetting("Version=0.\"7\".178"), "Setting", "Version", 64, "0.\"7\".178"},
        Case{"OnePairOfTwoRemoved", InSetting("Version=\"\"0.7.178\"\""), "Setting", "Version", 64, "\"0.7.178\""},
        Case{"QuoteBetweenQuotes", InSetting("Version=\"a\"b\""), "Setting", "Version", 64, "a\"b"},
        Case{"LoneQuote", InSetting("Version=\""), "Setting", "Version", 64, "\""},
        Case{"EmptyQuotes", InSetting("Version=\"\""), "Setting", "Version", 64, ""},

        // Which section and which key count.
        Case{"DuplicateSectionsNotMerged", "[Setting]\r\nGame=kv\r\n[Other]\r\nx=1\r\n[Setting]\r\nVersion=0.7.178\r\n",
             "Setting", "Version", 64, kFallback},
        Case{"DuplicateSectionsFirstWins", "[Setting]\r\nVersion=0.7.178\r\n[setting]\r\nVersion=0.7.179\r\n",
             "Setting", "Version", 64, "0.7.178"},
        Case{"DuplicateKeysFirstWins", InSetting("Version=0.7.178\r\nversion=0.7.179"), "Setting", "Version", 64,
             "0.7.178"},
        Case{"KeyBeforeAnySection", "Version=0.7.178\r\n[Setting]\r\nGame=kv\r\n", "Setting", "Version", 64, kFallback},
        Case{"KeyBeforeAnySectionIsInTheEmptyName", "Version=0.7.178\r\n[Setting]\r\n", "", "Version", 64, "0.7.178"},
        Case{"EmptyHeaderAfterTheLeadingSection", "[ ]\r\nVersion=0.7.178\r\n", "", "Version", 64, kFallback},
        Case{"KeyInNextSection", "[Setting]\r\nGame=kv\r\n[Other]\r\nVersion=0.7.178\r\n", "Setting", "Version", 64,
             kFallback},
        Case{"SectionMissing", "[Other]\r\nVersion=0.7.178\r\n", "Setting", "Version", 64, kFallback},
        Case{"KeyMissing", InSetting("Game=kv"), "Setting", "Version", 64, kFallback},
        Case{"SectionNameLonger", "[Settings]\r\nVersion=0.7.178\r\n", "Setting", "Version", 64, kFallback},
        Case{"KeyNameLongerOrShorter", InSetting("Versions=0.7.178\r\nVersio=0.7.177"), "Setting", "Version", 64,
             kFallback},

        // Values.
        Case{"EmptyValue", InSetting("Version="), "Setting", "Version", 64, ""},
        Case{"BlankValue", InSetting("Version= \t "), "Setting", "Version", 64, ""},
        Case{"KeyWithoutEquals", InSetting("Version"), "Setting", "Version", 64, kFallback},
        Case{"KeyWithoutEqualsHidesLaterValue", InSetting("Version\r\nVersion=0.7.178"), "Setting", "Version", 64,
             kFallback},
        Case{"KeyAndValueWithoutEquals", InSetting("Version 0.7.178"), "Setting", "Version", 64, kFallback},
        Case{"EqualsInValue", InSetting("Version=a=b"), "Setting", "Version", 64, "a=b"},
        Case{"NulEndsValue", InSetting(std::string("Game=k\0v", 8)), "Setting", "Game", 32, "k"},
        Case{"NulEndsKeyName", InSetting(std::string("Ga\0me=kv", 8)), "Setting", "Ga", 32, "kv"},

        // Comments are lines like any other.
        Case{"SemicolonLineBeforeKey", InSetting(";Version=0.7.177\r\nVersion=0.7.178"), "Setting", "Version", 64,
             "0.7.178"},
        Case{"SemicolonLineOnly", InSetting("; Version=0.7.178"), "Setting", "Version", 64, kFallback},
        Case{"HashLineOnly", InSetting("# Version=0.7.178"), "Setting", "Version", 64, kFallback},
        Case{"CommentAfterValueKept", InSetting("Version=0.7.178 ; old"), "Setting", "Version", 64, "0.7.178 ; old"},
        Case{"CommentedSectionHeader", ";[Setting]\r\nVersion=0.7.178\r\n", "Setting", "Version", 64, kFallback},

        // Section headers: from '[' to the last ']'.
        Case{"TextAfterClosingBracket", "[Setting] ; main\r\nVersion=0.7.178\r\n", "Setting", "Version", 64, "0.7.178"},
        Case{"LettersAfterClosingBracket", "[Setting ]x\r\nVersion=0.7.178\r\n", "Setting", "Version", 64, "0.7.178"},
        Case{"LastBracketCloses", "[Setting]]\r\nVersion=0.7.178\r\n", "Setting", "Version", 64, kFallback},
        Case{"Cp936TrailByteIsNoBracket", "[Setting]" + kTrailBracket + "\r\nVersion=0.7.178\r\n", "Setting", "Version",
             64, "0.7.178"},
        Case{"UnclosedBracket", "[Setting\r\nVersion=0.7.178\r\n", "Setting", "Version", 64, kFallback},
        Case{"TrailingSectionHeaderAtEof", "[Other]\r\nVersion=0.7.178\r\n[Setting]", "Setting", "Version", 64,
             kFallback},

        // Cut to the buffer: the 64-byte Version and the 32-byte Game buffers.
        Case{"LongVersionCutTo63", InSetting("Version=" + k70), "Setting", "Version", 64, k70.substr(0, 63)},
        Case{"LongGameCutTo31", InSetting("Game=" + k70), "Setting", "Game", 32, k70.substr(0, 31)},
        Case{"ValueFillsBuffer", InSetting("Game=" + k70.substr(0, 31)), "Setting", "Game", 32, k70.substr(0, 31)},
        Case{"LongQuotedValueCut", InSetting("Game=\"" + k70 + "\""), "Setting", "Game", 32, k70.substr(0, 31)},
        Case{"QuotedValueOneShortOfBuffer", InSetting("Game=\"" + k70.substr(0, 30) + "\""), "Setting", "Game", 32,
             k70.substr(0, 30)},
        // 31 characters and the closing quote: the copy keeps 31 of the 32, then drops the last as the quote.
        Case{"QuotedValueFillingBufferLosesLast", InSetting("Game=\"" + k70.substr(0, 31) + "\""), "Setting", "Game",
             32, k70.substr(0, 30)},
        Case{"BufferOfOne", kStd, "Setting", "Game", 1, ""},

        // Code page 936 text is cut between characters.
        Case{"Cp936Value", InSetting("Game=" + kPatch), "Setting", "Game", 32, kPatch},
        Case{"Cp936ValueCutBetweenCharacters", InSetting("Game=x" + Repeat(kAh, 20)), "Setting", "Game", 32,
             "x" + Repeat(kAh, 15)},
        // 15 characters fill 30 bytes; byte 30 keeps the buffer's old content, byte 31 ends the text.
        Case{"Cp936ValueCutInsideCharacter", InSetting("Game=" + Repeat(kAh, 20)), "Setting", "Game", 32,
             Repeat(kAh, 15) + kUntouched},
        Case{"QuotedCp936ValueFillingBuffer", InSetting("Game=\"" + Repeat(kAh, 31) + "\""), "Setting", "Game", 32,
             Repeat(kAh, 15) + kUntouched},

        // Byte order marks select the file's encoding; values come back in code page 936.
        Case{"Utf8ByteOrderMark", "\xEF\xBB\xBF[Setting]\r\nVersion=0.7.178\r\n", "Setting", "Version", 64, "0.7.178"},
        Case{"Utf8ByteOrderMarkConvertsValue", "\xEF\xBB\xBF" + InSetting("Game=" + kPatchUtf8), "Setting", "Game", 32,
             kPatch},
        Case{"Utf8ByteOrderMarkBeforeCp936", "\xEF\xBB\xBF" + InSetting("Game=" + kPatch), "Setting", "Game", 32,
             "????"},
        Case{"Utf16LittleEndian", "\xFF\xFE" + Utf16(kStd, false), "Setting", "Version", 64, "0.7.178"},
        Case{"Utf16BigEndian", "\xFE\xFF" + Utf16(kStd, true), "Setting", "Version", 64, "0.7.178"},
        Case{"Utf16ConvertsValue", "\xFF\xFE" + Utf16("[Setting]\r\nGame=", false) + kPatchUtf16Le, "Setting", "Game",
             32, kPatch},
        Case{"Utf16BigEndianConvertsValue", "\xFE\xFF" + Utf16("[Setting]\r\nGame=", true) + kPatchUtf16Be, "Setting",
             "Game", 32, kPatch},

        // The fallback loses trailing spaces (not tabs) and one pair of quotes, like a value.
        Case{"FallbackTrailingSpacesDropped", InSetting("Game=kv"), "Setting", "Version", 64, " none\t", " none\t  "},
        Case{"FallbackUnquoted", InSetting("Game=kv"), "Setting", "Version", 64, "none", "'none'"},
        Case{"FallbackCut", InSetting("Game=kv"), "Setting", "Version", 4, "mis"},

        // Nothing to read.
        Case{"FileMissing", kNoFile, "Setting", "Version", 64, kFallback},
        Case{"EmptyFile", "", "Setting", "Version", 64, kFallback},
        Case{"PathIsADirectory", kDirectory, "Setting", "Version", 64, kFallback}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
