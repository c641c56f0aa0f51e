// BuildPackage on trees written by the test: the entries it lists and their digests, their
// order, the bytes of the package, and what a failed build leaves behind.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "engine/package_check.h"
#include "engine/package_format.h"
#include "tests/support/engine_run.h"
#include "tests/support/tree_files.h"
#include "tools/os/os.h"
#include "tools/packager/build_package.h"

namespace {

constexpr const char* kOldIni = "[Setting]\r\nGame=kv\r\nVersion=0.7.178\r\n";
constexpr const char* kNewIni = "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n";
constexpr size_t kMiB = 1 << 20;

struct Entry {
  std::string path;
  EntryKind kind;
  Digest old_md5, new_md5;
  uint32_t file_size;
  std::string data;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The entries of a package the build wrote, after checking its header and payload.
std::vector<Entry> EntriesOf(const std::string& package) {
  std::vector<Entry> entries;
  EXPECT_GE(package.size(), kPreambleSize + kHeaderSize);
  if (package.size() < kPreambleSize + kHeaderSize) return entries;
  auto* p = reinterpret_cast<const unsigned char*>(package.data());
  EXPECT_EQ(ReadU32(p), kPackageMagic);
  EXPECT_EQ(ReadU16(p + 6), kHeaderSize);
  PackageHeader h = ReadPackageHeader(p + kPreambleSize);
  std::string payload = package.substr(kPreambleSize + kHeaderSize);
  if (h.flags & kFlagCompressed) {
    std::string out(h.payload_size, '\0');
    unsigned int size = h.payload_size;
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(&out[0], &size, &payload[0], static_cast<unsigned>(payload.size()), 0, 0),
              BZ_OK);
    EXPECT_EQ(size, h.payload_size);
    payload = out;
  }
  EXPECT_EQ(payload.size(), h.payload_size);
  Digest stated;
  std::copy(h.payload_md5, h.payload_md5 + 16, stated.begin());
  EXPECT_EQ(Md5Of(payload), stated);
  auto* q = reinterpret_cast<const unsigned char*>(payload.data());
  EXPECT_EQ(CheckPayload(q, h.payload_size, "C:\\game").fault, PayloadFault::kNone);
  for (uint32_t at = 0; at + kEntryHeadSize <= payload.size();) {
    PatchEntry e = ReadEntry(q + at);
    Entry entry;
    entry.path = e.path;
    entry.kind = KindOf(e);
    std::copy(e.old_md5, e.old_md5 + 16, entry.old_md5.begin());
    std::copy(e.new_md5, e.new_md5 + 16, entry.new_md5.begin());
    entry.file_size = e.file_size;
    entry.data = payload.substr(at + kEntryHeadSize, e.data_size);
    entries.push_back(entry);
    at = NextEntryOffset(at, e);
  }
  return entries;
}

class BuildFixture {
 protected:
  std::string OldDir() const { return TreePath(trees.native(), "old"); }
  std::string NewDir() const { return TreePath(trees.native(), "new"); }
  std::string PackagePath() const { return TreePath(work.native(), "p.bin"); }

  BuildResult Build(const TreeFiles& old_files, const TreeFiles& new_files, BuildOptions options = {}) {
    WriteTree(OldDir(), old_files);
    WriteTree(NewDir(), new_files);
    return BuildPackage(OldDir(), NewDir(), PackagePath(), options);
  }

  TempDir trees;
  TempDir work;
};

// One file's change, judged by the entry it becomes; the changes sit at and across the
// edges of the reads (1 MiB is a multiple of any read size up to it).
struct FileCase {
  const char* name;
  std::string before;  // "" with no_old: the file is new
  std::string after;
  bool no_old;
  EntryKind kind;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string Changed(std::string s, std::vector<size_t> at) {
  for (size_t i : at) s[i] = static_cast<char>(s[i] ^ 0x5A);
  return s;
}

const FileCase kFileCases[] = {
    {"NewFile", "", Pattern(1000, 1), true, EntryKind::kWholeFile},
    {"LastByteOfSecondChunk", Pattern(2 * kMiB + 10, 2), Changed(Pattern(2 * kMiB + 10, 2), {2 * kMiB - 1}), false,
     EntryKind::kInPlace},
    {"AcrossTheChunkEdge", Pattern(kMiB + 100, 3), Changed(Pattern(kMiB + 100, 3), {kMiB - 2, kMiB + 1}), false,
     EntryKind::kInPlace},
    {"Grown", Pattern(kMiB + 5, 4), Changed(Pattern(kMiB + 5, 4), {7}) + Pattern(300, 5), false, EntryKind::kInPlace},
    // Over 4 MiB of old digest left after the first difference: another worker takes it.
    {"LargeWithItsOldDigestHandedOff", Pattern(9 * kMiB, 12), Changed(Pattern(9 * kMiB, 12), {kMiB + 3, 9 * kMiB - 1}),
     false, EntryKind::kInPlace},
    {"Shortened", Pattern(5000, 6), Pattern(4000, 6), false, EntryKind::kWholeFile},
    {"RewrittenWhole", Pattern(3000, 7), Pattern(3000, 8), false, EntryKind::kWholeFile},
    {"EmptiedFile", Pattern(10, 9), "", false, EntryKind::kWholeFile},
};

class BuildFileTest : public BuildFixture, public ::testing::TestWithParam<FileCase> {};

TEST_P(BuildFileTest, ListsTheEntryWithRealDigestsAndAppliesToTheNewContent) {
  const FileCase& c = GetParam();
  TreeFiles old_files = {{"update.ini", kOldIni}};
  if (!c.no_old) old_files.push_back({"f.bin", c.before});
  BuildResult r = Build(old_files, {{"update.ini", kNewIni}, {"f.bin", c.after}});
  ASSERT_EQ(r.status, kBuildOk) << r.error;
  std::vector<Entry> entries = EntriesOf(ReadFile(PackagePath()));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "f.bin");
  EXPECT_EQ(entries[0].kind, c.kind);
  EXPECT_EQ(entries[0].file_size, c.after.size());
  EXPECT_EQ(entries[0].new_md5, Md5Of(c.after));
  if (c.kind == EntryKind::kInPlace) {
    EXPECT_EQ(entries[0].old_md5, Md5Of(c.before));
    EXPECT_LT(entries[0].data.size(), c.after.size());
  } else {
    EXPECT_EQ(entries[0].data, c.after);
  }
  EXPECT_EQ(entries[1].path, "update.ini");
  EXPECT_EQ(entries[1].kind, EntryKind::kWholeFile);

  // The package brings a copy of OLD_DIR to NEW_DIR.
  TempDir copy;
  WriteTree(copy.native(), old_files);
  RunResult run = RunPackage(copy.engine(), ReadFile(PackagePath()));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(ReadTree(copy.native()), ReadTree(NewDir()));
}

INSTANTIATE_TEST_SUITE_P(Files, BuildFileTest, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// A compressed package weighs each changed file's candidates (the whole file, in-place blocks
// at several merge gaps) by their compressed size: the package is never larger than with the
// whole file alone or with the in-place blocks of the smallest raw data (the raw choice).
struct WeighCase {
  const char* name;
  std::string before, after;
  EntryKind kind;      // weighed
  EntryKind raw_kind;  // by raw size
  bool wider_gap;      // the weighed blocks are fewer than the raw choice's
};

void PrintTo(const WeighCase& c, std::ostream* os) { *os << c.name; }

// The alphabet over and over: whole, it compresses to almost nothing.
std::string Alphabet(size_t size) {
  std::string s;
  while (s.size() < size) s += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  s.resize(size);
  return s;
}

// `s` with runs of 1 to 30 bytes inverted from `from` on, 9 to 40 bytes apart: many blocks at
// the smallest gap, whose heads compress far worse than the bytes between them.
std::string FlippedRuns(std::string s, size_t from, unsigned seed) {
  std::mt19937 random(seed);
  for (size_t i = from; i < s.size();) {
    size_t run = 1 + random() % 30, gap = 9 + random() % 32;
    for (size_t k = i; k < i + run && k < s.size(); ++k) s[k] = static_cast<char>(~s[k]);
    i += run + gap;
  }
  return s;
}

const WeighCase kWeighCases[] = {
    {"FewChangesInNoise", Pattern(200000, 21), Changed(Pattern(200000, 21), {10, 5000, 150000}), EntryKind::kInPlace,
     EntryKind::kInPlace, false},
    {"RewrittenNoise", Pattern(50000, 22), Pattern(50000, 23), EntryKind::kWholeFile, EntryKind::kWholeFile, false},
    {"WholeWinsAlthoughInPlaceIsRawSmaller", FlippedRuns(Alphabet(60000), 0, 24), Alphabet(60000),
     EntryKind::kWholeFile, EntryKind::kInPlace, false},
    // Noise the change leaves alone keeps the whole file dear; the changed part is cheapest as
    // one block that rewrites its unchanged bytes too.
    {"WiderGapWins", FlippedRuns(Pattern(60000, 25) + Alphabet(60000), 60000, 26), Pattern(60000, 25) + Alphabet(60000),
     EntryKind::kInPlace, EntryKind::kInPlace, true},
};

class WeighTest : public BuildFixture, public ::testing::TestWithParam<WeighCase> {};

TEST_P(WeighTest, PackageIsNoLargerThanWholeAloneOrTheRawChoice) {
  const WeighCase& c = GetParam();
  TreeFiles old_files = {{"update.ini", kOldIni}, {"f.bin", c.before}};
  BuildResult weighed = Build(old_files, {{"update.ini", kNewIni}, {"f.bin", c.after}});
  ASSERT_EQ(weighed.status, kBuildOk) << weighed.error;
  const std::string package = ReadFile(PackagePath());
  std::vector<Entry> entries = EntriesOf(package);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, c.kind);

  BuildOptions raw_options;
  raw_options.raw_choice = true;
  const std::string raw_path = TreePath(work.native(), "raw.bin");
  BuildResult raw = BuildPackage(OldDir(), NewDir(), raw_path, raw_options);
  ASSERT_EQ(raw.status, kBuildOk) << raw.error;
  const std::string raw_package = ReadFile(raw_path);
  EXPECT_EQ(EntriesOf(raw_package)[0].kind, c.raw_kind);
  // The same file as a new one: its whole-file entry alone.
  const std::string bare = TreePath(trees.native(), "bare");
  WriteTree(bare, {{"update.ini", kOldIni}});
  const std::string whole_path = TreePath(work.native(), "whole.bin");
  ASSERT_EQ(BuildPackage(bare, NewDir(), whole_path, {}).status, kBuildOk);

  EXPECT_LE(package.size(), raw_package.size());
  EXPECT_LE(package.size(), ReadFile(whole_path).size());
  if (c.kind != c.raw_kind || c.wider_gap) {
    EXPECT_LT(package.size(), raw_package.size());
  } else {
    EXPECT_EQ(package, raw_package);
  }
  if (c.wider_gap) {
    EXPECT_LT(weighed.summary.blocks, raw.summary.blocks);
  }

  TempDir copy;
  WriteTree(copy.native(), old_files);
  EXPECT_EQ(RunPackage(copy.engine(), package).code, 0);
  EXPECT_EQ(ReadTree(copy.native()), ReadTree(NewDir()));
}

INSTANTIATE_TEST_SUITE_P(Files, WeighTest, ::testing::ValuesIn(kWeighCases),
                         [](const ::testing::TestParamInfo<WeighCase>& info) { return info.param.name; });

class WeighStoredTest : public BuildFixture, public ::testing::Test {};

// With a stored payload, sizes are raw: the weighing would buy nothing, and none is done.
TEST_F(WeighStoredTest, StoredPackageKeepsTheRawChoice) {
  const WeighCase& c = kWeighCases[2];
  BuildOptions stored;
  stored.stored = true;
  BuildResult r =
      Build({{"update.ini", kOldIni}, {"f.bin", c.before}}, {{"update.ini", kNewIni}, {"f.bin", c.after}}, stored);
  ASSERT_EQ(r.status, kBuildOk) << r.error;
  EXPECT_EQ(EntriesOf(ReadFile(PackagePath()))[0].kind, c.raw_kind);
}

// Files laid out to fool a sample of the file, and random ones: whatever the file, the weighed
// package is never larger than the raw choice's or the whole file's. The files are larger than
// what a trial compresses whole, so that the weighing samples them.
struct LayoutCase {
  const char* name;
  std::string before, after;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// `size` bytes of noise with `count` runs of zeros of `run` bytes at even spacing.
std::string NoiseWithZerosEvery(size_t size, unsigned count, size_t run, unsigned seed) {
  std::string s = Pattern(size, seed);
  for (unsigned k = 0; k < count; ++k)
    std::fill_n(s.begin() + static_cast<std::ptrdiff_t>(size / count * k), run, '\0');
  return s;
}

// `s` with `length` bytes of fresh noise written at each of `at`.
std::string Overwritten(std::string s, const std::vector<size_t>& at, size_t length, unsigned seed) {
  for (size_t i = 0; i < at.size(); ++i) s.replace(at[i], length, Pattern(length, seed + static_cast<unsigned>(i)));
  return s;
}

// Words of a small vocabulary: compressible, and quick to sort, unlike the alphabet repeated.
std::string Words(size_t size, unsigned seed) {
  static const char* const kWords[] = {"lump ", "map01 ", "sector ", "thing ", "linedef ", "vertex ", "blockmap "};
  std::mt19937 random(seed);
  std::string s;
  while (s.size() < size) s += kWords[random() % 7];
  s.resize(size);
  return s;
}

// A file of stretches of zeros, words and noise in random order and lengths, and a new
// version with random stretches rewritten in one of those kinds.
LayoutCase RandomLayout(const char* name, unsigned seed) {
  std::mt19937 random(seed);
  auto stretch = [&](size_t length) {
    switch (random() % 3) {
      case 0:
        return std::string(length, '\0');
      case 1:
        return Words(length, static_cast<unsigned>(random()));
      default:
        return Pattern(length, static_cast<unsigned>(random()));
    }
  };
  std::string before;
  while (before.size() < 600000) before += stretch(1000 + random() % 100000);
  std::string after = before;
  for (unsigned k = 1 + random() % 20; k > 0; --k) {
    size_t length = 1 + random() % 40000, at = random() % (after.size() - length);
    after.replace(at, length, stretch(length));
  }
  return {name, before, after};
}

constexpr size_t kLayoutSize = kMiB;  // eighths at multiples of 128 KiB

const LayoutCase kLayoutCases[] = {
    // Zeros at every eighth, where the pieces of a sample start, and noise elsewhere: the whole
    // file looks like nothing to a sample and costs about its size.
    {"ZerosAtTheSamplePoints", NoiseWithZerosEvery(kLayoutSize, 8, 64 << 10, 31),
     Overwritten(NoiseWithZerosEvery(kLayoutSize, 8, 64 << 10, 31), {70000, 200000, 340000, 470000}, 16 << 10, 32)},
    // The same with more changed data than a trial holds, so that the blocks are sampled too.
    {"ZerosAtTheSamplePointsManyChanges", NoiseWithZerosEvery(kLayoutSize, 8, 64 << 10, 33),
     Overwritten(NoiseWithZerosEvery(kLayoutSize, 8, 64 << 10, 33), {65536, 196608, 327680, 458752, 589824, 720896},
                 64 << 10, 34)},
    // One half compresses to nothing, the other not at all; the change is in the cheap half.
    {"HalvesThatCompressDifferently", Words(kLayoutSize / 2, 35) + Pattern(kLayoutSize / 2, 35),
     FlippedRuns(Words(kLayoutSize / 2, 35), 0, 36) + Pattern(kLayoutSize / 2, 35)},
    // Every change inside the first piece of the sample.
    {"AllChangesInOneSample", Words(kLayoutSize, 37),
     FlippedRuns(Words(20000, 37), 0, 38) + Words(kLayoutSize, 37).substr(20000)},
    RandomLayout("Random1", 41),
    RandomLayout("Random2", 42),
    RandomLayout("Random3", 43),
    RandomLayout("Random4", 44),
};

class WeighLayoutTest : public BuildFixture, public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WeighLayoutTest, PackageIsNeverLargerThanTheRawChoiceOrTheWholeFile) {
  const LayoutCase& c = GetParam();
  TreeFiles old_files = {{"update.ini", kOldIni}, {"f.bin", c.before}};
  BuildResult weighed = Build(old_files, {{"update.ini", kNewIni}, {"f.bin", c.after}});
  ASSERT_EQ(weighed.status, kBuildOk) << weighed.error;
  const uint64_t size = ReadFile(PackagePath()).size();

  BuildOptions raw_options;
  raw_options.raw_choice = true;
  const std::string raw_path = TreePath(work.native(), "raw.bin");
  ASSERT_EQ(BuildPackage(OldDir(), NewDir(), raw_path, raw_options).status, kBuildOk);
  const std::string bare = TreePath(trees.native(), "bare");
  WriteTree(bare, {{"update.ini", kOldIni}});
  const std::string whole_path = TreePath(work.native(), "whole.bin");
  ASSERT_EQ(BuildPackage(bare, NewDir(), whole_path, {}).status, kBuildOk);
  // The choice is made on the entry's data alone; in the payload, the head and update.ini's entry
  // beside it move the figure by a few bytes either way.
  constexpr uint64_t kFraming = 64;
  EXPECT_LE(size, ReadFile(raw_path).size() + kFraming);
  EXPECT_LE(size, ReadFile(whole_path).size() + kFraming);
}

INSTANTIATE_TEST_SUITE_P(Files, WeighLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

class BuildTest : public BuildFixture, public ::testing::Test {};

TEST_F(BuildTest, SortsByCodePage936BytesWithUpdateIniLast) {
  TreeFiles files = {{"update.ini", kNewIni}, {"b.txt", "b"}, {"C.txt", "C"},
                     {"a/z.txt", "z"},        {"a.txt", "a"}, {"\xE4\xB8\xAD.txt", "zh"},
                     {"zz/update.ini", "x"}};
  BuildResult r = Build({{"update.ini", kOldIni}}, files);
  ASSERT_EQ(r.status, kBuildOk) << r.error;
  std::vector<std::string> paths;
  for (const Entry& e : EntriesOf(ReadFile(PackagePath()))) paths.push_back(e.path);
  // 'C' (0x43) < 'a' (0x61); '.' (0x2E) < '\\' (0x5C); 'z' < 0xD6, the lead byte of 中
  EXPECT_EQ(paths, (std::vector<std::string>{"C.txt", "a.txt", "a\\z.txt", "b.txt", "zz\\update.ini", "\xD6\xD0.txt",
                                             "update.ini"}));
}

TEST_F(BuildTest, KeptUnchangedFilesAreInPlaceEntriesWithEqualDigestsAndNoData) {
  const std::string same = Pattern(kMiB + 3, 11);
  BuildOptions options;
  options.keep_unchanged = true;
  BuildResult r =
      Build({{"update.ini", kOldIni}, {"same.bin", same}}, {{"update.ini", kNewIni}, {"same.bin", same}}, options);
  ASSERT_EQ(r.status, kBuildOk) << r.error;
  std::vector<Entry> entries = EntriesOf(ReadFile(PackagePath()));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, EntryKind::kInPlace);
  EXPECT_EQ(entries[0].old_md5, Md5Of(same));
  EXPECT_EQ(entries[0].new_md5, Md5Of(same));
  EXPECT_EQ(entries[0].data, "");
  EXPECT_EQ(r.summary.unchanged, 1u);
}

TEST_F(BuildTest, SameTreesGiveTheSameBytesForAnyNumberOfJobs) {
  TreeFiles old_files = {{"update.ini", kOldIni}};
  TreeFiles new_files = {{"update.ini", kNewIni}};
  old_files.push_back({"large.pak", Pattern(6 * kMiB, 77)});
  new_files.push_back({"large.pak", Changed(Pattern(6 * kMiB, 77), {100, 5 * kMiB})});
  for (int i = 0; i < 30; ++i) {
    std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin";
    old_files.push_back({name, Pattern(1000 + 997 * i, i)});
    new_files.push_back({name, Changed(Pattern(1000 + 997 * i, i), {static_cast<size_t>(i * 31)})});
  }
  BuildOptions one;
  one.jobs = 1;
  ASSERT_EQ(Build(old_files, new_files, one).status, kBuildOk);
  const std::string first = ReadFile(PackagePath());
  for (unsigned jobs : {1u, 3u, 16u}) {
    BuildOptions many;
    many.jobs = jobs;
    ASSERT_EQ(BuildPackage(OldDir(), NewDir(), PackagePath(), many).status, kBuildOk);
    EXPECT_EQ(ReadFile(PackagePath()), first) << jobs << " jobs";
  }
}

TEST_F(BuildTest, StoredPayloadIsThePayloadItself) {
  BuildOptions options;
  options.stored = true;
  BuildResult r = Build({{"update.ini", kOldIni}}, {{"update.ini", kNewIni}, {"n.txt", "new"}}, options);
  ASSERT_EQ(r.status, kBuildOk) << r.error;
  const std::string package = ReadFile(PackagePath());
  EXPECT_EQ(static_cast<unsigned char>(package[12]) & kFlagCompressed, 0);
  EXPECT_EQ(package.size(), kPreambleSize + kHeaderSize + r.summary.payload_size);
  EXPECT_EQ(EntriesOf(package).size(), 2u);
  EXPECT_EQ(r.summary.package_size, package.size());
}

// A file that changes between the two reads fails the build, and neither the package nor
// its temporary file is left; a package that was there before stays as it was.
TEST_F(BuildTest, AFileChangedDuringTheBuildFailsItAndLeavesNothingBehind) {
  WriteTree(work.native(), {{"p.bin", "previous"}});
  BuildOptions options;
  options.jobs = 2;
  options.progress = [this](const BuildProgress& p) {
    if (p.phase == BuildProgress::Phase::kWrite && p.bytes_done == 0)
      WriteTree(NewDir(), {{"a.bin", Pattern(5000, 99)}});
  };
  BuildResult r = Build({{"update.ini", kOldIni}}, {{"update.ini", kNewIni}, {"a.bin", Pattern(4000, 1)}}, options);
  EXPECT_EQ(r.status, kBuildUnreadable);
  EXPECT_EQ(r.error, "a.bin changed while the package was being built");
  EXPECT_EQ(ReadTree(work.native()), (TreeFiles{{"p.bin", "previous"}}));
}

// The installer writes a whole file through "<path>.tmp" and deletes it: a file of that name is
// written again after it, even unchanged, and one only in OLD_DIR is reported as going away.
TEST_F(BuildTest, AFileNamedLikeAWholeFilesTemporaryFileIsWrittenAfterIt) {
  TreeFiles old_files = {{"update.ini", kOldIni}, {"a.bin", "old a"}, {"a.bin.tmp", "kept"}, {"b.txt.tmp", "old"}};
  TreeFiles new_files = {{"update.ini", kNewIni}, {"a.bin", "new a"}, {"a.bin.tmp", "kept"}, {"b.txt", "b"}};
  BuildResult r = Build(old_files, new_files);
  ASSERT_EQ(r.status, kBuildOk) << r.error;
  std::vector<std::string> paths;
  for (const Entry& e : EntriesOf(ReadFile(PackagePath()))) {
    paths.push_back(e.path);
    EXPECT_EQ(e.kind, EntryKind::kWholeFile) << e.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"a.bin", "a.bin.tmp", "b.txt", "update.ini"}));
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0].message,
            "only in OLD_DIR, and removed by the installer, which writes b.txt through it: b.txt.tmp");
  TempDir copy;
  WriteTree(copy.native(), old_files);
  EXPECT_EQ(RunPackage(copy.engine(), ReadFile(PackagePath())).code, 0);
  TreeFiles expected = ReadTree(NewDir());
  EXPECT_EQ(ReadTree(copy.native()), expected);
}

// What an interrupted build's signal handler calls.
TEST(OutputFile, RemoveUnfinishedOutputTakesTheTemporaryFileAway) {
  TempDir dir;
  OutputFile out;
  ASSERT_TRUE(out.Create(TreePath(dir.native(), "p.bin")));
  ASSERT_TRUE(out.Write("abc", 3));
  // Unnamed on Linux where the file system allows it; "p.bin.tmp" otherwise.
  ASSERT_LE(ReadTree(dir.native()).size(), 1u);
  RemoveUnfinishedOutput();
  EXPECT_EQ(ReadTree(dir.native()), TreeFiles{});
  out.Discard();
  EXPECT_EQ(ReadTree(dir.native()), TreeFiles{});
}

}  // namespace
