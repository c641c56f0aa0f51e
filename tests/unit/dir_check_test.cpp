// IsGameDirectory: which directories the installer accepts before a run.
#include "engine/dir_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/temp_dir.h"

namespace {

struct DirCase {
  const char* name;
  // Null for a case that needs no files: the test then leaves the new directory as it is.
  std::function<void(const TempDir&)> prepare;
  bool accepted;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const DirCase& c, std::ostream* os) { *os << c.name; }

// The text is captured by value because the lambda runs in the test body, long after the argument
// is gone.
auto Ini(const std::string& text) {
  return [text](const TempDir& d) { d.Write("update.ini", text); };
}

class DirCheckTable : public ::testing::TestWithParam<DirCase> {};

TEST_P(DirCheckTable, AcceptsOnlyThisGamesDirectories) {
  TempDir dir;
  // Calling an empty std::function would throw std::bad_function_call, hence the check.
  if (GetParam().prepare) GetParam().prepare(dir);
  EXPECT_EQ(IsGameDirectory(dir.engine().c_str(), "kv"), GetParam().accepted);
}

// An ini that names no game under [Setting] is accepted, so Game=other without a section passes; a
// named one must match kv whole, in either case.
INSTANTIATE_TEST_SUITE_P(
    Table, DirCheckTable,
    ::testing::Values(DirCase{"NoIni", nullptr, false},
                      DirCase{"IniIsADirectory", [](const TempDir& d) { d.MakeDir("update.ini"); }, false},
                      DirCase{"EmptyIni", Ini(""), true}, DirCase{"NoSection", Ini("Game=other\r\n"), true},
                      DirCase{"NoGameKey", Ini("[Setting]\r\nVersion=0.7.178\r\n"), true},
                      DirCase{"EmptyGame", Ini("[Setting]\r\nGame=\r\n"), true},
                      DirCase{"SameGame", Ini("[Setting]\r\nGame=kv\r\n"), true},
                      DirCase{"UpperCase", Ini("[Setting]\r\nGame=KV\r\n"), true},
                      DirCase{"MixedCase", Ini("[Setting]\r\nGame=Kv\r\n"), true},
                      DirCase{"OtherGame", Ini("[Setting]\r\nGame=zz\r\n"), false},
                      DirCase{"StartsWithTheId", Ini("[Setting]\r\nGame=kvx\r\n"), false},
                      DirCase{"PrefixOfTheId", Ini("[Setting]\r\nGame=k\r\n"), false}),
    [](const ::testing::TestParamInfo<DirCase>& info) { return std::string(info.param.name); });

TEST(DirCheck, DirectoryTooLongForTheIniPathIsRefused) {
  TempDir dir;
  dir.Write("update.ini", "");
  std::string long_dir = dir.engine() + "\\";
  // With its terminating null the ini path takes 261 bytes, one over MAX_PATH. The subtraction is
  // unsigned, so the prefix must not exceed 249 bytes.
  long_dir += std::string(249 - long_dir.size(), 'd');  // 249 + "\\update.ini" = 260 bytes
  EXPECT_FALSE(IsGameDirectory(long_dir.c_str(), "kv"));
}

}  // namespace
