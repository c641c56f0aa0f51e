// `selfpatch build` as a process: round trips over generated tree pairs (build, apply to a
// copy of OLD_DIR, compare with NEW_DIR, apply again), each refusal with its message and
// status, the options, and the same bytes for the same trees.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/package_format.h"
#include "tests/e2e/cli/cli_fixture.h"
#include "tests/support/tree_files.h"

namespace {

// Runs the command-line program as a child process on pairs of directory trees and judges it by
// its exit status, its two output streams and the files it leaves. BuildCli holds the paths and
// the wrappers for build, verify and apply; the suites on top of it either walk a table of cases
// or set up their own trees. Data goes from the old and new trees into a package in `work`, and
// from there into a copy of the old tree. A test must create that copy itself before it verifies
// against it or applies to it.
const std::string kOldIni = kIni;
const std::string kNewIni = "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n";

// Bytes that neither compress away nor repeat, so in-place and whole entries both occur.
std::string Noise(size_t size, unsigned seed) {
  // The seed is scrambled into the start state, and each step keeps only the low byte of the
  // 32-bit state. The same seed gives the same bytes on every run. A state of zero would stay zero
  // and fill the string with zero bytes; the seeds used here (1 to 5 and 9) do not lead to it.
  std::string s(size, '\0');
  uint32_t x = seed * 747796405u + 2891336453u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Inverting all bits makes a byte that surely differs from the old one, whatever it was. Offsets
// must be below the size, as nothing checks them, and an offset listed twice would restore its
// byte. The string is taken by value, so kBig itself stays as it is.
std::string Flip(std::string s, std::initializer_list<size_t> at) {
  for (size_t i : at) s[i] = static_cast<char>(~s[i]);
  return s;
}

// Does not derive from ::testing::Test, so a suite can combine it with either Test or
// TestWithParam without inheriting Test twice.
class BuildCli : public CliFixture {
 protected:
  std::string Old() const { return TreePath(trees.native(), "old"); }
  std::string New() const { return TreePath(trees.native(), "new"); }
  // Only a path: the folder exists once a test has called CopyTree or WriteTree on it.
  std::string Copy() const { return TreePath(trees.native(), "copy"); }
  std::string Package(const std::string& name = "p.bin") const { return TreePath(work.native(), name); }

  // Options go after the positional arguments and -o. The package name is relative to `work` and
  // may include a folder, which is not created here.
  ProcessResult Build(std::vector<std::string> options = {}, const std::string& package = "p.bin") const {
    std::vector<std::string> args = {"build", Old(), New(), "-o", Package(package)};
    args.insert(args.end(), options.begin(), options.end());
    return RunCli(args);
  }

  ProcessResult VerifyCopy(const std::string& package = "p.bin") const {
    return RunCli({"verify", "--against", Copy(), Package(package)});
  }

  // The log is sent to `work` by an explicit path, so that Copy() holds nothing but tree files
  // when it is compared with an expected tree.
  ProcessResult ApplyToCopy(const std::string& package = "p.bin") const {
    return RunCli({"apply", "--log", TreePath(work.native(), "update.log"), Package(package), Copy()});
  }

  std::string PackageBytes(const std::string& name = "p.bin") const { return work.Read(name); }

  // Kept apart from `work`, because the refusal tests expect `work` to be entirely empty after a
  // failed build; trees stored there would break that comparison.
  TempDir trees;
};

// A tree pair; `only_in_old` are the files the copy keeps although NEW_DIR lacks them.
struct TreeCase {
  // Becomes part of the gtest test name, so it must be unique in its table and use only letters,
  // digits and underscores.
  const char* name;
  TreeFiles old_files;
  TreeFiles new_files;
  // Paths with forward slashes, spelled as the build's warning prints them. An empty list also
  // means that the build must print nothing at all on stderr.
  std::vector<std::string> only_in_old;
};

// gtest calls this to describe a parameter; without it a failure would dump the raw bytes of the
// struct.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

// The strings above and these two must stay defined before the tables: objects in one source file
// are initialized in order of definition, and the tables copy them.
const std::string kBig = Noise(300000, 1);
const std::string kText = "The quick brown fox jumps over the lazy dog.\n";

// Every pair goes from 0.7.178 to 0.7.179, which the round trip looks for in the output, so a new
// case needs both update.ini files. The offsets in ScatteredChanges include the edges: 0 is the
// first byte and 299999 the last of the 300000. ShortenedFiles covers a cut from 300000 to 200000
// bytes as well as a cut to nothing.
const TreeCase kTrees[] = {
    {"NewFiles",
     {{"update.ini", kOldIni}, {"game.exe", kText}},
     {{"update.ini", kNewIni}, {"game.exe", kText}, {"added.dat", Noise(5000, 2)}, {"readme.txt", kText}},
     {}},
    {"NewNestedFolders",
     {{"update.ini", kOldIni}},
     {{"update.ini", kNewIni}, {"maps/east/far/deep.map", Noise(700, 3)}, {"maps/west/a.map", kText}},
     {}},
    {"GrownFiles",
     {{"update.ini", kOldIni}, {"big.pak", kBig}, {"log.txt", kText}},
     {{"update.ini", kNewIni}, {"big.pak", kBig + Noise(1000, 4)}, {"log.txt", kText + kText}},
     {}},
    {"ScatteredChanges",
     {{"update.ini", kOldIni}, {"big.pak", kBig}},
     {{"update.ini", kNewIni}, {"big.pak", Flip(kBig, {0, 1, 5, 17, 4096, 4100, 150000, 299999})}},
     {}},
    {"ShortenedFiles",
     {{"update.ini", kOldIni}, {"big.pak", kBig}, {"gone-empty.txt", kText}},
     {{"update.ini", kNewIni}, {"big.pak", kBig.substr(0, 200000)}, {"gone-empty.txt", ""}},
     {}},
    {"UnchangedFiles",
     {{"update.ini", kOldIni}, {"big.pak", kBig}, {"a/same.txt", kText}},
     {{"update.ini", kNewIni}, {"big.pak", Flip(kBig, {1000})}, {"a/same.txt", kText}},
     {}},
    {"Cp936Names",
     {{"update.ini", kOldIni}, {"\xE5\x9C\xB0\xE5\x9B\xBE/\xE6\x97\xA7.map", kBig}},
     {{"update.ini", kNewIni},
      {"\xE5\x9C\xB0\xE5\x9B\xBE/\xE6\x97\xA7.map", Flip(kBig, {77})},
      {"\xE5\x9C\xB0\xE5\x9B\xBE/\xE6\x96\xB0\xE5\x8C\xBA\xE5\x9F\x9F.map", kText},
      {"\xE8\xAA\xA0/x.txt", kText}},
     {}},
    {"FilesOnlyInOld",
     {{"update.ini", kOldIni}, {"old.dat", kText}, {"retired/a.txt", kText}, {"keep.txt", kText}},
     {{"update.ini", kNewIni}, {"keep.txt", kText + "!"}},
     {"old.dat", "retired/a.txt"}},
    // The installer writes a.bin through a.bin.tmp and deletes it: the package writes it again.
    {"FileNamedLikeATemporaryFile",
     {{"update.ini", kOldIni}, {"a.bin", kText}, {"a.bin.tmp", kText}},
     {{"update.ini", kNewIni}, {"a.bin", Noise(100, 5)}, {"a.bin.tmp", kText}},
     {}},
    {"EmptyChange", {{"update.ini", kOldIni}, {"a.txt", kText}}, {{"update.ini", kNewIni}, {"a.txt", kText}}, {}},
};

class BuildRoundTrip : public BuildCli, public ::testing::TestWithParam<TreeCase> {};

// The whole path for one tree pair: build, dry run, apply, compare, apply again. The build and the
// first apply are asserted, because the later steps mean nothing without their results.
TEST_P(BuildRoundTrip, ApplyingThePackageToACopyOfOldGivesNew) {
  const TreeCase& c = GetParam();
  WriteTree(Old(), c.old_files);
  WriteTree(New(), c.new_files);
  ProcessResult built = Build();
  ASSERT_EQ(built.status, 0) << built.err;
  for (const std::string& path : c.only_in_old)
    EXPECT_NE(built.err.find("warning: only in OLD_DIR, left in place (a package cannot delete): " + path),
              std::string::npos)
        << built.err;
  // With nothing left behind there is nothing to warn about, so stderr has to be empty and not
  // merely free of this one warning.
  if (c.only_in_old.empty()) {
    EXPECT_EQ(built.err, "");
  }
  EXPECT_NE(built.out.find("version: 0.7.178 -> 0.7.179"), std::string::npos) << built.out;

  CopyTree(Old(), Copy());
  ProcessResult verified = VerifyCopy();
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  // The dry run must leave the copy as it was; a verify that wrote anything would show up here,
  // before the real apply hides it.
  EXPECT_EQ(ReadTree(Copy()), ReadTree(Old()));
  ProcessResult applied = ApplyToCopy();
  ASSERT_EQ(applied.status, 0) << applied.err;
  // A package cannot delete, so the expected result is the new tree plus what only the old one
  // had. The prefix test also keeps the folders of such files: for "retired/a.txt" a listed path
  // "retired" matches, because the first 8 characters are "retired/".
  TreeFiles expected = ReadTree(New());
  for (const auto& [path, content] : ReadTree(Old()))
    for (const std::string& kept : c.only_in_old)
      if (path == kept || kept.compare(0, path.size() + 1, path + "/") == 0) expected.push_back({path, content});
  // A folder can be added once for each kept file in it, or already be in the new tree.
  // std::unique drops only neighbouring duplicates, so the sort has to come first; it also gives
  // the order in which ReadTree's result is compared.
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(ReadTree(Copy()), expected);

  // update.ini came last and changed the version: the package refuses a second run.
  EXPECT_EQ(ApplyToCopy().status, 10);
}

INSTANTIATE_TEST_SUITE_P(Trees, BuildRoundTrip, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

// A refusal: the trees, the status and the whole of stderr.
struct RefusalCase {
  const char* name;
  TreeFiles old_files;
  TreeFiles new_files;
  // The exit status differs by kind of refusal: 2 for an update.ini that is missing or has no
  // valid version, 3 for equal versions, 4 for another game, 5 for names or paths the package
  // cannot carry, 6 for a file that meets a folder.
  int status;
  // Compared exactly, with the prefix and one line end added by the test, so a second message or a
  // changed word fails the case.
  std::string message;  // after "selfpatch build: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// A path ending in "update.ini/x" turns update.ini into a folder, which must be refused like a
// missing file. The path that is too long has 200 + 1 + 54 = 255 bytes, two over the limit of 253;
// its letters are ASCII, so its length is the same in UTF-8 and code page 936. The pairs that
// differ only in case need a file system that keeps both names, hence the platform condition.
const RefusalCase kRefusals[] = {
    {"OldWithoutUpdateIni", {{"a.txt", "a"}}, {{"update.ini", kNewIni}}, 2, "OLD_DIR has no readable update.ini"},
    {"NewWithoutUpdateIni", {{"update.ini", kOldIni}}, {{"a.txt", "a"}}, 2, "NEW_DIR has no readable update.ini"},
    {"UpdateIniIsAFolder", {{"update.ini", kOldIni}}, {{"update.ini/x", "a"}}, 2, "NEW_DIR has no readable update.ini"},
    {"OldVersionMalformed",
     {{"update.ini", "[Setting]\r\nVersion=0.7\r\n"}},
     {{"update.ini", kNewIni}},
     2,
     "OLD_DIR's update.ini has no valid [Setting] Version (a.b.c, each 0 to 999): \"0.7\""},
    {"NewVersionMissing",
     {{"update.ini", kOldIni}},
     {{"update.ini", "[Setting]\r\nGame=kv\r\n"}},
     2,
     "NEW_DIR's update.ini has no valid [Setting] Version (a.b.c, each 0 to 999): \"\""},
    {"SameVersion",
     {{"update.ini", kOldIni}},
     {{"update.ini", kOldIni + "; same version\r\n"}},
     3,
     "NEW_DIR's version 0.7.178 equals OLD_DIR's: the package would pass its own version check again after it is "
     "applied"},
    {"OtherGame",
     {{"update.ini", kOldIni}},
     {{"update.ini", "[Setting]\r\nGame=other\r\nVersion=0.7.179\r\n"}},
     4,
     "NEW_DIR's [Setting] Game \"other\" differs from OLD_DIR's \"kv\""},
    {"NameWithoutCp936Form",
     {{"update.ini", kOldIni}},
     {{"update.ini", kNewIni}, {"d/\xF0\x9F\x98\x80.txt", "x"}},
     5,
     "d/\xF0\x9F\x98\x80.txt: a name has no code page 936 form"},
    {"WholeFilePathTooLong",
     {{"update.ini", kOldIni}},
     {{"update.ini", kNewIni}, {std::string(200, 'a') + "/" + std::string(54, 'b'), "x"}},
     5,
     std::string(200, 'a') + "/" + std::string(54, 'b') +
         ": the path is longer than 253 bytes in code page 936, too long for a whole-file entry (which also needs "
         "\".tmp\")"},
#ifndef _WIN32  // one file there
    {"NamesDifferingOnlyInCase",
     {{"update.ini", kOldIni}},
     {{"update.ini", kNewIni}, {"Data/Map.bin", "x"}, {"data/map.BIN", "y"}},
     5,
     "Data/Map.bin and data/map.BIN differ only in case, and Windows takes them for one file"},
    {"GreekLettersDifferingOnlyInCase",
     {{"update.ini", kOldIni}},
     {{"update.ini", kNewIni}, {"\xCE\xA3.txt", "x"}, {"\xCF\x83.txt", "y"}},
     5,
     "\xCE\xA3.txt and \xCF\x83.txt differ only in case, and Windows takes them for one file"},
    {"CyrillicLettersDifferingOnlyInCase",
     {{"update.ini", kOldIni}},
     {{"update.ini", kNewIni}, {"\xD0\x94", "x"}, {"\xD0\xB4", "y"}},
     5,
     "\xD0\x94 and \xD0\xB4 differ only in case, and Windows takes them for one file"},
    {"FullwidthLettersDifferingOnlyInCase",
     {{"update.ini", kOldIni}},
     {{"update.ini", kNewIni}, {"\xEF\xBC\xA1", "x"}, {"\xEF\xBD\x81", "y"}},
     5,
     "\xEF\xBC\xA1 and \xEF\xBD\x81 differ only in case, and Windows takes them for one file"},
    {"FoldersDifferingOnlyInCase",
     {{"update.ini", kOldIni}},
     {{"update.ini", kNewIni}, {"\xCE\xA9/a.txt", "x"}, {"\xCF\x89/b.txt", "y"}},
     5,
     "the folder \xCE\xA9 and the folder \xCF\x89 differ only in case, and Windows takes them for one"},
    {"FileAndFolderDifferingOnlyInCase",
     {{"update.ini", kOldIni}},
     {{"update.ini", kNewIni}, {"\xD0\x96", "x"}, {"\xD0\xB6/b.txt", "y"}},
     5,
     "the file \xD0\x96 and the folder \xD0\xB6 differ only in case, and Windows takes them for one"},
#endif
    {"FileInNewFolderInOld",
     {{"update.ini", kOldIni}, {"data/x.txt", "x"}},
     {{"update.ini", kNewIni}, {"data", "x"}},
     6,
     "data is a file in NEW_DIR and a folder in OLD_DIR"},
    {"FolderInNewFileInOld",
     {{"update.ini", kOldIni}, {"data", "x"}},
     {{"update.ini", kNewIni}, {"data/x.txt", "x"}},
     6,
     "data is a folder in NEW_DIR and a file in OLD_DIR"},
};

class BuildRefusal : public BuildCli, public ::testing::TestWithParam<RefusalCase> {};

// A refusal must leave no trace: nothing on stdout, and neither a package nor a temporary file in
// `work`.
TEST_P(BuildRefusal, NamesTheProblemAndWritesNothing) {
  const RefusalCase& c = GetParam();
  WriteTree(Old(), c.old_files);
  WriteTree(New(), c.new_files);
  ProcessResult r = Build();
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "selfpatch build: " + c.message + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadTree(work.native()), TreeFiles{});
}

INSTANTIATE_TEST_SUITE_P(Trees, BuildRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

class BuildOptionsTest : public BuildCli, public ::testing::Test {
 protected:
  // One file for each way a file can be handled: big.pak changes in two distant bytes, same.txt
  // does not change, d/a.txt becomes shorter, d/new.bin is new. The JSON test counts exactly these
  // files, so a change here changes its numbers. Tests may add to the trees, as WriteTree leaves
  // the other files in place.
  void SetUp() override {
    WriteTree(Old(), {{"update.ini", kOldIni}, {"big.pak", kBig}, {"same.txt", kText}, {"d/a.txt", kText}});
    WriteTree(New(), {{"update.ini", kNewIni},
                      {"big.pak", Flip(kBig, {10, 20000})},
                      {"same.txt", kText},
                      {"d/a.txt", "changed"},
                      {"d/new.bin", Noise(100000, 9)}});
  }
};

// The dry run catches an install that is not what OLD_DIR was: one in-place target changed,
// another missing.
TEST_F(BuildOptionsTest, VerifyAgainstATamperedCopyFails) {
  WriteTree(Old(), {{"second.pak", kBig}});
  WriteTree(New(), {{"second.pak", Flip(kBig, {5})}});
  ASSERT_EQ(Build().status, 0);
  CopyTree(Old(), Copy());
  // The package changes bytes 10 and 20000 of big.pak, while the copy is altered at byte 7. The
  // mismatch must be found although the build never changed that byte.
  WriteTree(Copy(), {{"big.pak", Flip(kBig, {7})}});
  std::remove(TreePath(Copy(), "second.pak").c_str());
  ProcessResult r = VerifyCopy();
  EXPECT_EQ(r.status, 13) << r.out << r.err;
  // Both problems are counted in one run, so the check goes on after the first bad file.
  EXPECT_NE(r.out.find("1 missing, 1 differs"), std::string::npos) << r.out;
}

// A lower NEW_DIR version (the trees swapped, as a rule) is refused, leaving no package; asked
// for, it is built with a warning.
TEST_F(BuildOptionsTest, LowerNewVersionIsRefusedUnlessAskedFor) {
  // Versions compare by number: the last part 1 is below 178. The game is written "KV" here and
  // "kv" in the old tree, yet neither a refusal nor a warning about the game follows, so that
  // comparison ignores case.
  WriteTree(New(), {{"update.ini", "[Setting]\r\nGame=KV\r\nVersion=0.7.1\r\n"}});
  ProcessResult refused = Build();
  EXPECT_EQ(refused.status, 8) << refused.err;
  EXPECT_NE(refused.err.find("NEW_DIR's version 0.7.1 is lower than OLD_DIR's 0.7.178"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(work.Exists("p.bin"));
  ProcessResult r = Build({"--allow-downgrade"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compares the whole of stderr, so the downgrade warning must be the only one.
  EXPECT_EQ(r.err, "selfpatch build: warning: NEW_DIR's version 0.7.1 is lower than OLD_DIR's 0.7.178\n");
}

TEST_F(BuildOptionsTest, StoredPackageAppliesAndIsNotCompressed) {
  ProcessResult r = Build({"--stored"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The byte at offset 12 of the package must be zero when the payload is stored without
  // compression.
  EXPECT_EQ(PackageBytes()[12], '\0');
  CopyTree(Old(), Copy());
  EXPECT_EQ(ApplyToCopy().status, 0);
  EXPECT_EQ(ReadTree(Copy()), ReadTree(New()));
}

// An unchanged file kept as an entry makes the installer insist on it.
TEST_F(BuildOptionsTest, KeepUnchangedListsUnchangedFilesThatMustBePresent) {
  ProcessResult r = Build({"--keep-unchanged", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  // The summary reports 1 without the option too, as the JSON test shows. What proves the option
  // is the apply below, which has to refuse a copy that lacks same.txt.
  EXPECT_EQ(doc["entries"]["unchanged"], 1);
  CopyTree(Old(), Copy());
  std::remove(TreePath(Copy(), "same.txt").c_str());
  EXPECT_EQ(ApplyToCopy().status, 7);
}

TEST_F(BuildOptionsTest, JsonSummaryCountsEntriesByKind) {
  ProcessResult r = Build({"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["status"], 0);
  // The number packs the three parts in thousands: 0.7.178 becomes 7 * 1000 + 178 = 7178.
  EXPECT_EQ(doc["base_version"], 7178);
  EXPECT_EQ(doc["base_version_text"], "0.7.178");
  EXPECT_EQ(doc["new_version"], 7179);
  EXPECT_EQ(doc["new_version_text"], "0.7.179");
  EXPECT_EQ(doc["entries"]["whole_new"], 1);
  EXPECT_EQ(doc["entries"]["whole_changed"], 2);  // d/a.txt (smaller whole) and update.ini
  // This is big.pak: two changed bytes in 300000 are cheaper to write in place than as a whole
  // file.
  EXPECT_EQ(doc["entries"]["in_place"], 1);
  EXPECT_EQ(doc["entries"]["unchanged"], 1);
  // The changes at offsets 10 and 20000 are too far apart to share a block, so each gets its own.
  EXPECT_EQ(doc["blocks"], 2);
  EXPECT_EQ(doc["package_size"], PackageBytes().size());
  EXPECT_EQ(doc["warnings"], nlohmann::json::array());
}

// The work may be split among any number of jobs, but the output must not depend on it. Comparing
// both other packages with the one from a single job covers all three.
TEST_F(BuildOptionsTest, SameTreesGiveTheSameBytesForAnyJobs) {
  ASSERT_EQ(Build({"--jobs", "1"}, "one.bin").status, 0);
  ASSERT_EQ(Build({"--jobs", "8"}, "eight.bin").status, 0);
  ASSERT_EQ(Build({}, "all.bin").status, 0);
  EXPECT_EQ(PackageBytes("one.bin"), PackageBytes("eight.bin"));
  EXPECT_EQ(PackageBytes("one.bin"), PackageBytes("all.bin"));
}

// The folder "missing" is never created, so the build fails on opening its output. The error names
// p.bin.tmp, the name the package is first written under, and the last check shows that no folder
// was made on the way.
TEST_F(BuildOptionsTest, PackageInAMissingFolderFailsWithoutOutput) {
  ProcessResult r = Build({}, "missing/p.bin");
  EXPECT_EQ(r.status, 1);
  // The file and the system's reason, not a placeholder.
  EXPECT_EQ(r.err.find("selfpatch build: cannot create "), 0u) << r.err;
  EXPECT_NE(r.err.find("p.bin.tmp: "), std::string::npos) << r.err;
#ifndef _WIN32
  EXPECT_NE(r.err.find(TreePath(work.native(), "missing")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
#endif
  EXPECT_EQ(ReadTree(work.native()), TreeFiles{});
}

TEST_F(BuildOptionsTest, PackageInsideATreeIsRefused) {
  const TreeFiles before = ReadTree(New());
  for (const auto& [tree, name] : {std::make_pair(New(), "NEW_DIR"), std::make_pair(Old(), "OLD_DIR")}) {
    // Calls RunCli directly, because Build always places the package in `work`. The target big.pak
    // exists in both trees, so a build that went ahead would overwrite a game file.
    ProcessResult r = RunCli({"build", Old(), New(), "-o", TreePath(tree, "big.pak")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("selfpatch build: PACKAGE lies inside ") + name +
                         ": it would replace a game file or become one\n");
  }
  EXPECT_EQ(ReadTree(New()), before);
}

TEST_F(BuildOptionsTest, ProgressBarOnlyOnATerminal) {
  ProcessResult off = Build();
  ASSERT_EQ(off.status, 0);
  // The bar redraws its line with a carriage return, so none may appear when stderr is not a
  // terminal.
  EXPECT_EQ(off.err.find('\r'), std::string::npos);
#ifndef _WIN32
  // Build has no way to ask for a terminal, so the command is spelled out here with RunCli's
  // second argument set.
  ProcessResult on = RunCli({"build", Old(), New(), "-o", Package("t.bin")}, true);
  ASSERT_EQ(on.status, 0);
  EXPECT_NE(on.err.find("\rwriting [########################################] 100%"), std::string::npos) << on.err;
#endif
}

#ifdef _WIN32
// Windows finds update.ini whatever the case of its name; it is still the last entry.
TEST_F(BuildOptionsTest, UpdateIniInAnyCaseComesLast) {
  // The old name must go first: on Windows, writing "Update.INI" over the existing update.ini
  // would keep the old spelling, and the test would no longer cover another case.
  std::remove(TreePath(New(), "update.ini").c_str());
  // The name zzz.txt sorts after update.ini, so plain order by name would not put update.ini last.
  WriteTree(New(), {{"Update.INI", kNewIni}, {"zzz.txt", "last by name"}});
  ASSERT_EQ(Build().status, 0);
  CopyTree(Old(), Copy());
  ASSERT_EQ(ApplyToCopy().status, 0);
  EXPECT_EQ(ApplyToCopy().status, 10);
}
#endif

#ifndef _WIN32
// What the format cannot express is reported; symbolic links and special files exist here.
TEST_F(BuildOptionsTest, LinksSpecialFilesAndEmptyFoldersAreReported) {
  WriteTree(New(), {{"empty", kFolderMark}});
  // The link target is relative and resolves to the real big.pak beside it, so the build must
  // report the link itself and not follow it to a file it could package.
  ASSERT_EQ(symlink("big.pak", TreePath(New(), "link").c_str()), 0);
  // Opening a pipe that has no writer blocks, so a build that tried to read this entry would hang
  // instead of failing.
  ASSERT_EQ(mkfifo(TreePath(New(), "fifo").c_str(), 0600), 0);
  ProcessResult r = Build();
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared as a whole, so the order of the three warnings matters as well as their text.
  EXPECT_EQ(r.err,
            "selfpatch build: warning: empty folder not packaged (the package can only hold files): empty\n"
            "selfpatch build: warning: special file not packaged: fifo\n"
            "selfpatch build: warning: symbolic link not packaged: link\n");
}
#endif

// Files with more than one name are named, in either tree, with what the package does with each
// name: the package knows names only, and an install linked as OLD_DIR is would otherwise see a
// change reach names the package leaves alone.
class HardLinkTest : public BuildCli, public ::testing::Test {
 protected:
  // `from` must exist and `to` must not, or create_hard_link throws. Write the tree first, then
  // link, and leave the linked name out of the tree's list.
  void Link(const std::string& tree, const std::string& from, const std::string& to) const {
    std::filesystem::create_hard_link(TreePath(tree, from), TreePath(tree, to));
  }
};

TEST_F(HardLinkTest, EveryLinkedNameIsNamedWithWhatThePackageDoesWithIt) {
  WriteTree(Old(), {{"update.ini", kOldIni}, {"a.txt", kText}, {"c.pak", kBig}, {"solo.txt", kText}});
  Link(Old(), "a.txt", "b.txt");
  Link(Old(), "c.pak", "d.pak");
  // In this tree a.txt and b.txt are separate files, as are c.pak and d.pak, so one name of each
  // old pair changes while the other keeps its content. That gives both wordings, changed and left
  // alone, for each pair.
  WriteTree(New(), {{"update.ini", kNewIni},
                    {"a.txt", "changed"},
                    {"b.txt", kText},
                    {"c.pak", Flip(kBig, {10})},
                    {"d.pak", kBig},
                    {"solo.txt", kText},
                    {"x.bin", "one file, two names"}});
  Link(New(), "x.bin", "y.bin");
  ProcessResult r = Build();
  ASSERT_EQ(r.status, 0) << r.err;
  // Shared end of the two warnings about changed names; it starts with a space because it
  // continues their sentence.
  const std::string installer_rule =
      " by this name alone, and the installer never writes through a file with more than one name: on an install "
      "linked the same way it refuses the file before the first write or replaces this name alone\n";
  // The explicit std::string around some items is needed: a braced list in a range-for must have a
  // single element type, and the other items are strings already.
  for (const std::string& line :
       {"hard link in OLD_DIR: a.txt has 2 names: also b.txt; the package replaces it whole" + installer_rule,
        std::string("hard link in OLD_DIR: b.txt has 2 names: also a.txt; the package leaves it alone (unchanged)\n"),
        "hard link in OLD_DIR: c.pak has 2 names: also d.pak; the package writes its changes into it" + installer_rule,
        std::string("hard link in OLD_DIR: d.pak has 2 names: also c.pak; the package leaves it alone (unchanged)\n"),
        std::string("hard link in NEW_DIR: x.bin has 2 names: also y.bin; the package holds each name as a file of "
                    "its own, so an install gets separate copies\n"),
        std::string("hard link in NEW_DIR: y.bin has 2 names: also x.bin; the package holds each name as a file of "
                    "its own, so an install gets separate copies\n")})
    EXPECT_NE(r.err.find("selfpatch build: warning: " + line), std::string::npos) << line << r.err;
  // The control: a file with one name must not be mentioned.
  EXPECT_EQ(r.err.find("solo.txt"), std::string::npos) << r.err;

  ProcessResult j = Build({"--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  const nlohmann::json doc = nlohmann::json::parse(j.out);
  int links = 0;
  // Counts by kind, so warnings of other kinds would not disturb the total. Three linked pairs
  // with a warning for each name make 6.
  for (const auto& note : doc["warnings"]) links += note["kind"] == "hard-link" ? 1 : 0;
  EXPECT_EQ(links, 6) << j.out;
}

}  // namespace

namespace {

// Files larger than 2 GiB, made sparse so they cost no disk: the installer's seeks cannot pass
// 2 GiB - 1, so a change past it must come as a block that starts below; built, verified and
// applied by this build's CLI (the Windows one under Wine in the Windows build).
struct LargeCase {
  const char* name;
  uint64_t size;
  // The test relies on more than the values: the list must not be empty, must be in ascending
  // order, and must hold offsets above 0 and below `size` with no two adjacent, because it reads
  // the byte before each one and uses the last entry.
  std::vector<uint64_t> changed;  // offsets of NEW_DIR's file that hold 'x' (OLD_DIR's are zero)
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

// Must be a 64-bit constant: 4 * kGiB is 4294967296, which does not fit in 32 bits.
constexpr uint64_t kGiB = 1ull << 30;

// The folder must exist already. An ASSERT needs a function returning void, and a failure in it
// leaves only this helper, not the test that called it.
void MakeSparse(const std::string& path, uint64_t size, const std::vector<uint64_t>& marks) {
  { std::ofstream create(path, std::ios::binary); }
  // resize_file needs an existing file, which the stream above creates and closes. The added range
  // reads as zeros without being written.
  std::filesystem::resize_file(path, size);
  // Opened for reading and writing together, because an output stream alone would truncate the
  // file to nothing.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  for (uint64_t at : marks) {
    file.seekp(static_cast<std::streamoff>(at));
    file.put('x');
  }
  ASSERT_TRUE(file.good()) << path;
}

// Reads one byte, so gigabytes are never loaded. Past the end it returns EOF cast to char, which
// matches neither 'x' nor the zero byte the test expects.
char ByteAt(const std::string& path, uint64_t at) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(at));
  return static_cast<char>(file.get());
}

class LargeFile : public BuildCli, public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeFile, ChangesPastTwoGibibytesApply) {
  const LargeCase& c = GetParam();
  // These calls also create the three folders that MakeSparse needs. The copy is made by
  // MakeSparse too, so that it is sparse like the originals.
  WriteTree(Old(), {{"update.ini", kOldIni}});
  WriteTree(New(), {{"update.ini", kNewIni}});
  WriteTree(Copy(), {{"update.ini", kOldIni}});
  MakeSparse(TreePath(Old(), "big.bin"), c.size, {});
  MakeSparse(TreePath(New(), "big.bin"), c.size, c.changed);
  MakeSparse(TreePath(Copy(), "big.bin"), c.size, {});

  ProcessResult built = Build({"--json"});
  ASSERT_EQ(built.status, 0) << built.err;
  // The large file must be an in-place entry; as a whole-file entry the seek limit would not be
  // exercised.
  EXPECT_EQ(nlohmann::json::parse(built.out)["entries"]["in_place"], 1) << built.out;
  ProcessResult verified = RunCli({"verify", Package()});
  EXPECT_EQ(verified.status, 0) << verified.out;
  ProcessResult applied = ApplyToCopy();
  ASSERT_EQ(applied.status, 0) << applied.err;

  const std::string big = TreePath(Copy(), "big.bin");
  EXPECT_EQ(std::filesystem::file_size(big), c.size);
  // The byte before each change must still be zero, which catches data written one place too late
  // or too early.
  for (uint64_t at : c.changed) {
    EXPECT_EQ(ByteAt(big, at), 'x') << at;
    EXPECT_EQ(ByteAt(big, at - 1), '\0') << at - 1;
  }
  // The highest offset at which a block can start. A change at 2 GiB + 1000 needs a block from 2
  // GiB - 1 or lower, thus at least 1002 bytes long, and the unchanged bytes it carries must come
  // out as they were.
  EXPECT_EQ(ByteAt(big, kMaxBlockStart), '\0');
  // Catches a wrong write at the end of the file; the expected value depends on whether the case
  // changes the last byte.
  EXPECT_EQ(ByteAt(big, c.size - 1), c.changed.back() == c.size - 1 ? 'x' : '\0');
}

// Under the sanitizers the file just past the limit alone: the one of 4 GiB - 1 runs the same code
// over twice the bytes, and the native and Windows runs take it.
std::vector<LargeCase> LargeCases() {
  std::vector<LargeCase> cases = {{"JustOverTwoGiB", 2 * kGiB + 65536, {1000, 2 * kGiB + 1000}}};
#ifndef SELFPATCH_SMALL_INPUTS
  cases.push_back({"FourGiBLessOne", 4 * kGiB - 1, {kGiB, 2 * kGiB + 4096, 2 * kGiB + 70000}});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sparse, LargeFile, ::testing::ValuesIn(LargeCases()),
                         [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

}  // namespace
