// Entry paths from tree paths: conversion to code page 936, backslashes, and every name and
// length the package or Windows cannot hold.
#include <gtest/gtest.h>

#include "tools/packager/entry_path.h"

namespace {

struct PathCase {
  const char* name;
  std::string tree_path;   // UTF-8
  std::string entry_path;  // CP936; empty: refused
  std::string reason;      // part of the refusal
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kCases[] = {
    {"Plain", "readme.txt", "readme.txt", ""},
    {"Nested", "data/maps/a.map", "data\\maps\\a.map", ""},
    {"Chinese", "\xE5\x9C\xB0\xE5\x9B\xBE/\xE6\x96\xB0.map", "\xB5\xD8\xCD\xBC\\\xD0\xC2.map", ""},
    // A character whose trail byte is 0x5C, the backslash, stays one character.
    {"TrailByteBackslash", "\xE8\xAA\xA0.txt", "\xD5\x5C.txt", ""},
    {"NoCp936Form", "\xF0\x9F\x98\x80.txt", "", "no code page 936 form"},
    {"InvalidUtf8", "bad\xFF.txt", "", "no code page 936 form"},
    {"Backslash", "a\\b.txt", "", "backslash"},
    {"Colon", "a:b.txt", "", "cannot hold"},
    {"Star", "a*.txt", "", "cannot hold"},
    {"ControlCharacter", "a\x01.txt", "", "cannot hold"},
    {"TrailingDot", "name.", "", "dot or a blank"},
    {"TrailingBlank", "dir /a.txt", "", "dot or a blank"},
    {"DeviceName", "sub/con.txt", "", "device name"},
    {"DeviceNameCom", "COM1", "", "device name"},
    {"NotADevice", "console.txt", "console.txt", ""},
    {"NameOf255", std::string(255, 'n'), std::string(255, 'n'), ""},
    {"NameOf256", std::string(256, 'n'), "", "longer than 255"},
    {"PathOf257", std::string(200, 'a') + "/" + std::string(56, 'b'),
     std::string(200, 'a') + "\\" + std::string(56, 'b'), ""},
    {"PathOf258", std::string(200, 'a') + "/" + std::string(57, 'b'), "", "longer than 257"},
};

class EntryPathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(EntryPathTable, ConvertsOrRefuses) {
  const PathCase& c = GetParam();
  std::string entry;
  std::string reason = ToEntryPath(c.tree_path, &entry);
  if (c.entry_path.empty()) {
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  } else {
    EXPECT_EQ(reason, "");
    EXPECT_EQ(entry, c.entry_path);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EntryPathTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// Whole files need room for ".tmp" as well; both leave room for a one-byte game directory.
TEST(EntryKindLimits, WholeFilesAreFourBytesShorter) {
  EXPECT_TRUE(FitsEntryKind(std::string(253, 'a'), true));
  EXPECT_FALSE(FitsEntryKind(std::string(254, 'a'), true));
  EXPECT_TRUE(FitsEntryKind(std::string(257, 'a'), false));
  EXPECT_FALSE(FitsEntryKind(std::string(258, 'a'), false));
  // The engine joins game_dir, a backslash and the path within 259 bytes (255 for whole files).
  EXPECT_EQ(LongestGameDir(std::string(10, 'a'), false), 259u - 1 - 10);
  EXPECT_EQ(LongestGameDir(std::string(10, 'a'), true), 255u - 1 - 10);
}

}  // namespace
