// The toolkit's operating-system seam on each target: the output writer's read-back, rewrite and
// commit, and the argument and path text in code page 936.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/os/os.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

struct HoldsCase {
  const char* name;
  size_t written;
  size_t compared;  // the first `compared` bytes of what was written ...
  int64_t flipped;  // ... with this byte changed (-1: none)
  bool holds;
};

void PrintTo(const HoldsCase& c, std::ostream* os) { *os << c.name; }

// The read-back goes by chunks of a MiB: differences before, at and past a chunk's end.
const HoldsCase kHoldsCases[] = {
    {"Equal", 100, 100, -1, true},
    {"EqualOverSeveralChunks", 2 * kMiB + 7, 2 * kMiB + 7, -1, true},
    {"Empty", 0, 0, -1, true},
    {"FirstByteDiffers", 100, 100, 0, false},
    {"LastByteOfAChunkDiffers", kMiB + 7, kMiB + 7, kMiB - 1, false},
    {"ByteInTheLastChunkDiffers", 2 * kMiB + 7, 2 * kMiB + 7, 2 * kMiB + 3, false},
    {"FileIsLonger", 100, 99, -1, false},
    {"FileIsShorter", 99, 100, -1, false},
};

class OutputFileHolds : public ::testing::TestWithParam<HoldsCase> {};

TEST_P(OutputFileHolds, ReadsBackWhatWasWritten) {
  const HoldsCase& c = GetParam();
  TempDir dir;
  const std::string path = JoinNative(dir.native(), "p.bin");
  const std::string written = Pattern(c.written);
  std::string compared = Pattern(c.compared);
  if (c.flipped >= 0) compared[static_cast<size_t>(c.flipped)] ^= 0x01;

  OutputFile out;
  ASSERT_TRUE(out.Create(path)) << out.error();
  ASSERT_TRUE(out.Write(written.data(), written.size())) << out.error();
  EXPECT_EQ(out.Holds(compared.data(), compared.size()), c.holds);
  if (!c.holds) {
    EXPECT_EQ(out.error(), path + " does not read back as written");
    out.Discard();
    EXPECT_FALSE(dir.Exists("p.bin"));
    EXPECT_FALSE(dir.Exists("p.bin.tmp"));
    return;
  }
  ASSERT_TRUE(out.Commit()) << out.error();
  EXPECT_TRUE(dir.Read("p.bin") == written);
  EXPECT_FALSE(dir.Exists("p.bin.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Table, OutputFileHolds, ::testing::ValuesIn(kHoldsCases),
                         [](const ::testing::TestParamInfo<HoldsCase>& info) { return info.param.name; });

// The header is rewritten once the payload is known; what is written after it goes on at the end.
TEST(OutputFile, RewriteInPlaceLeavesTheNextWriteAtTheEnd) {
  TempDir dir;
  dir.Write("p.bin", "an older file");
  OutputFile out;
  ASSERT_TRUE(out.Create(JoinNative(dir.native(), "p.bin"))) << out.error();
  ASSERT_TRUE(out.Write("abcdef", 6));
  ASSERT_TRUE(out.WriteAt(2, "XY", 2));
  ASSERT_TRUE(out.Write("gh", 2));
  EXPECT_TRUE(out.Holds("abXYefgh", 8)) << out.error();
  EXPECT_EQ(dir.Read("p.bin"), "an older file");  // replaced only by Commit
  ASSERT_TRUE(out.Commit()) << out.error();
  EXPECT_EQ(dir.Read("p.bin"), "abXYefgh");
}

struct TextCase {
  const char* name;
  std::string utf8;
  bool has_cp936_form;
  std::string cp936;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

const TextCase kTextCases[] = {
    {"Ascii", "Data\\a.txt", true, "Data\\a.txt"},
    {"Empty", "", true, ""},
    {"Chinese", "\xE8\xA1\xA5\xE4\xB8\x81", true, "\xB2\xB9\xB6\xA1"},  // 补丁
    {"MixedWithSeparators", "D:\\\xE8\xA1\xA5\\b", true, "D:\\\xB2\xB9\\b"},
    {"OutsideThePlaneOfCodePage936", "\xF0\x9F\x98\x80", false, ""},  // an emoji
    {"CutUtf8", "ab\xE8\xA1", false, ""},
    {"NotUtf8", "\xFF", false, ""},
};

class Cp936Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(Cp936Text, HasTheFormThatTheEngineTakes) {
  const TextCase& c = GetParam();
  std::string cp936 = "left over";
  ASSERT_EQ(Utf8ToCp936(c.utf8, &cp936), c.has_cp936_form);
  if (c.has_cp936_form) {
    EXPECT_EQ(cp936, c.cp936);
  }
  // Paths for the engine take the same form here: code page 936 on Linux, the ANSI code page
  // (936 where these tests run) on Windows.
  std::string engine_path;
  ASSERT_EQ(EnginePathOf(c.utf8, &engine_path), c.has_cp936_form);
  if (c.has_cp936_form) {
    EXPECT_EQ(engine_path, c.cp936);
  }
}

// An argument comes as the system hands it: UTF-8 on Linux, the ANSI code page on Windows.
TEST_P(Cp936Text, ArgumentsAreReadInTheSystemsForm) {
  const TextCase& c = GetParam();
#ifdef _WIN32
  if (!c.has_cp936_form) GTEST_SKIP() << "no such argument under Windows";
  const std::string argument = c.cp936;
#else
  const std::string argument = c.utf8;
#endif
  std::string cp936;
  ASSERT_EQ(ArgumentToCp936(argument, &cp936), c.has_cp936_form);
  if (!c.has_cp936_form) return;
  EXPECT_EQ(cp936, c.cp936);
  EXPECT_EQ(ArgumentToUtf8(argument), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Table, Cp936Text, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

}  // namespace
