// MakeDirs (directories made along an entry path) and WriteBlocks (the in-place block walker).
#include "engine/file_helpers.h"

#include <gtest/gtest.h>

#include "engine/game_dir.h"
#include "platform/platform.h"
#include "tests/support/engine_run.h"

namespace {

// Each case gives one entry path and the tree expected after it. The last component counts as the
// file name and is not made, so "A\\B\\F" leaves A and A/B but no A/B/F, while "A\\B\\" ends in an
// empty name and makes both levels.
struct MakeDirsCase {
  const char* name;
  std::string path;                 // entry path, backslash separated, CP936
  std::vector<std::string> dirs;    // directories that exist afterwards ('/' separated)
  std::vector<std::string> absent;  // names that must not exist
};

// GoogleTest finds this by argument lookup and shows the case name in failures instead of the
// struct's raw bytes.
void PrintTo(const MakeDirsCase& c, std::ostream* os) { *os << c.name; }

// Whether `rel` (CP936, '/' separated) is a directory below `game`: a file can be made in it.
// Goes through the platform layer, which spells CP936 names as each system wants them.
bool IsDirectory(const TempDir& game, const std::string& rel) {
  // Creating a file inside `rel` fails both when `rel` is missing and when it is a plain file, so
  // one open answers both questions.
  std::string probe = EnginePath(game, rel + "/probe");
  FILE* f = PlatformOpenFile(probe.c_str(), "wb");
  if (f == nullptr) return false;
  std::fclose(f);
  // The probe is removed so that the check leaves the tree as it found it.
  PlatformDeleteFile(probe.c_str());
  return true;
}

class MakeDirsTable : public ::testing::TestWithParam<MakeDirsCase> {};

TEST_P(MakeDirsTable, MakesEveryLevelButTheFileName) {
  const MakeDirsCase& c = GetParam();
  TempDir game;
  // Made for every case, though only ExistingLevelThenNew goes through it: a level that is already
  // there must not stop the next one from being made.
  game.MakeDir("exists");
  MakeDirs(game.engine().c_str(), c.path.c_str());
  for (const std::string& d : c.dirs) EXPECT_TRUE(IsDirectory(game, d)) << d;
  for (const std::string& d : c.absent) EXPECT_FALSE(game.Exists(d)) << d;
}

// "\xD5\x5C" is one double-byte character whose trail byte is a backslash.
INSTANTIATE_TEST_SUITE_P(
    Table, MakeDirsTable,
    ::testing::Values(MakeDirsCase{"FileInGameDir", "file.txt", {}, {"file.txt"}},
                      MakeDirsCase{"EmptyPath", "", {}, {}},
                      MakeDirsCase{"TwoLevels", "A\\B\\F", {"A", "A/B"}, {"A/B/F"}},
                      MakeDirsCase{"TrailingSeparator", "A\\B\\", {"A", "A/B"}, {}},
                      MakeDirsCase{"LeadingSeparator", "\\A\\F", {"A"}, {"A/F"}},
                      MakeDirsCase{"DoubledSeparator", "A\\\\F", {"A"}, {"A/F"}},
                      MakeDirsCase{"ExistingLevelThenNew", "exists\\new\\F", {"exists", "exists/new"}, {}},
                      MakeDirsCase{"DoubleByteNameKeptWhole",
                                   "\xD5\x5C"
                                   "dir\\F",
                                   {"\xD5\x5C"
                                    "dir"},
                                   {"dir"}}),
    [](const ::testing::TestParamInfo<MakeDirsCase>& info) { return std::string(info.param.name); });

TEST(MakeDirs, GameDirWithTrailingSeparator) {
  TempDir game;
  std::string dir = game.engine() + "\\";
  MakeDirs(dir.c_str(), "A\\B\\F");
  EXPECT_TRUE(game.Exists("A/B"));
}

// "F" has no directory level, so there is nothing to make, and a game directory that is missing
// stays missing.
TEST(MakeDirs, NeverMakesTheGameDirItself) {
  TempDir parent;
  std::string dir = parent.engine() + "\\missing";
  MakeDirs(dir.c_str(), "F");
  EXPECT_FALSE(parent.Exists("missing"));
}

// WriteBlocks on a real file opened for update.
struct BlocksCase {
  const char* name;
  std::string before;  // file content before
  // The position at which the walk stops, not the real size of the file: it may be smaller or
  // larger than `before`.
  uint32_t file_size;
  std::string data;  // the entry's data (blocks)
  // 1 when the walk ends normally, 0 when it fails; blocks written before a failure stay in the
  // file.
  int result;
  std::string after;
};

void PrintTo(const BlocksCase& c, std::ostream* os) { *os << c.name; }

// A block's skip counts from the end of the block before it. Over "abcdef", {1, "XY"} writes
// offsets 1 and 2, then {1, "Z"} passes offset 3 and writes 4, giving "aXYdZf".
std::string Blocks(const std::vector<BlockSpec>& b) { return EncodeBlocks(b); }

class WriteBlocksTable : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(WriteBlocksTable, WritesUntilFileSizeOrEndOfData) {
  const BlocksCase& c = GetParam();
  TempDir dir;
  dir.Write("f", c.before);
  FILE* f = std::fopen((dir.native() + "/f").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // Without the rewind SkipZeroContinues would start at offset 3 and give "abc1234" instead of
  // "1234ef".
  std::fseek(f, 3, SEEK_SET);  // the walker rewinds first
  EXPECT_EQ(WriteBlocks(f, c.file_size, reinterpret_cast<const unsigned char*>(c.data.data()),
                        static_cast<uint32_t>(c.data.size())),
            c.result);
  // Closing flushes the buffered writes, so the content must be read back only after it.
  std::fclose(f);
  EXPECT_EQ(dir.Read("f"), c.after);
}

// The position is tested between blocks, not inside one: with file size 2, {1, "XYZ"} is written
// whole to offsets 1 to 3, and the W after it is left out. In SeekFailsAtThirdBlock the position
// is 3 and the skip 0xFFFFFF00 is -256 as a signed 32-bit number, which lands before the start of
// the file. BlockLengthPastData declares 50 bytes but carries two, and neither is written.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteBlocksTable,
    ::testing::Values(BlocksCase{"FileSizeZeroReadsNoData", "abcdef", 0, "garbage that is no block", 1, "abcdef"},
                      BlocksCase{"NoData", "abcdef", 6, "", 1, "abcdef"},
                      BlocksCase{"OverwriteInside", "abcdef", 6, Blocks({{1, "XY"}, {1, "Z"}}), 1, "aXYdZf"},
                      BlocksCase{"SkipZeroContinues", "abcdef", 6, Blocks({{0, "12"}, {0, "34"}}), 1, "1234ef"},
                      BlocksCase{"LengthZeroOnlySeeks", "abcdef", 6, Blocks({{2, ""}, {1, "Q"}}), 1, "abcQef"},
                      BlocksCase{"StopsAtFileSize", "abcdef", 3,
                                 Blocks({{0, "XYZ"}}) + "\xFF\xFF\xFF\xFF"
                                                        "junk",
                                 1, "XYZdef"},
                      BlocksCase{"LastBlockMayPassFileSize", "abcdef", 2, Blocks({{1, "XYZ"}, {0, "W"}}), 1, "aXYZef"},
                      BlocksCase{"DataEndsBelowFileSize", "abcdef", 100, Blocks({{4, "E"}}), 1, "abcdEf"},
                      BlocksCase{"GrowsPastTheEnd", "abc", 8, Blocks({{5, "XYZ"}}), 1, std::string("abc\0\0XYZ", 8)},
                      BlocksCase{"NeverShortens", "abcdefgh", 2, Blocks({{0, "XY"}}), 1, "XYcdefgh"},
                      BlocksCase{"SeekFailsAtThirdBlock", "abcdef", 100,
                                 Blocks({{0, "1"}, {1, "2"}, {0xFFFFFF00u, "3"}, {0, "4"}, {0, "5"}}), 0, "1b2def"},
                      BlocksCase{"TruncatedBlockHead", "abcdef", 6, Blocks({{0, "X"}}) + "\x01\x00", 0, "Xbcdef"},
                      BlocksCase{"BlockLengthPastData", "abcdef", 6, Blocks({{0, "X"}, {0, "YZ", 50}}), 0, "Xbcdef"}),
    [](const ::testing::TestParamInfo<BlocksCase>& info) { return std::string(info.param.name); });

// On Linux /dev/full opens normally and fails each write with a disk-full error.
TEST(WriteBlocks, FailedWriteIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a device that refuses writes";
#else
  FILE* f = std::fopen("/dev/full", "r+b");
  ASSERT_NE(f, nullptr);
  // With a buffer the single byte could be accepted and the error come only at the close, after
  // WriteBlocks has returned.
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::string data = Blocks({{0, "X"}});
  EXPECT_EQ(WriteBlocks(f, 1, reinterpret_cast<const unsigned char*>(data.data()), static_cast<uint32_t>(data.size())),
            0);
  std::fclose(f);
#endif
}

// 200 bytes of directory, one separator and 58 of name make 259; one more byte makes 260, which is
// refused and leaves an empty string rather than a cut path.
TEST(JoinPath, FitsUpTo259Bytes) {
  char out[kPathSize];
  std::string dir(200, 'd');
  EXPECT_TRUE(JoinPath(out, dir.c_str(), std::string(58, 'r').c_str()));
  EXPECT_EQ(std::string(out).size(), 259u);
  EXPECT_FALSE(JoinPath(out, dir.c_str(), std::string(59, 'r').c_str()));
  EXPECT_STREQ(out, "");
}

}  // namespace
