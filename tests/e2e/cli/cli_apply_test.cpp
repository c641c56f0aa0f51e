// `selfpatch apply` as a process: a full run, each failure class with its exit status, stdout
// and stderr, the directory check, and the update log.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/package_format.h"
#include "tests/e2e/cli/cli_fixture.h"
#include "tests/support/large_package.h"
#include "tests/support/links.h"

namespace {

const std::string kOldMain = "0123456789";
const std::string kNewMain = "01XY456Z89";
const std::string kNewIni = "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n";

// An in-place update, a skip entry, a new file in new directories, and update.ini last.
std::string FullPackage() {
  return PackageOf({InPlaceEntry("data\\main.dat", 10, {{2, "XY"}, {3, "Z"}}, Md5Of(kOldMain), Md5Of(kNewMain)),
                    SkipEntry("skipped.dat", "not written"), WholeFileEntry("new\\sub\\added.txt", "fresh content"),
                    WholeFileEntry("update.ini", kNewIni)});
}

class ApplyTest : public CliFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    game.Write("update.ini", kIni);
    game.Write("data/main.dat", kOldMain);
  }

  // A package of one whole file of `size` bytes (zeros with bytes of its own near the end) applied:
  // the file byte for byte, the run's reports those of any run of one entry.
  void AppliesLargeFileExactly(uint64_t size) {
    LargeFile f;
    f.path = "data\\large.bin";
    f.size = size;
    f.tail = "bytes of its own near the end";
    f.tail_at = size - 4096;
    ProcessResult r = Apply(LargeFilePackage(f));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ProgressLines({5, 10, 20, 100, 100}) + "done\n");
    EXPECT_TRUE(HoldsLargeFile(game.native() + "/data/large.bin", f));
    EXPECT_FALSE(game.Exists("data/large.bin.tmp"));
    std::remove((game.native() + "/data/large.bin").c_str());
  }
};

TEST_F(ApplyTest, AppliesEveryEntryAndReportsEachStep) {
  ProcessResult r = Apply(FullPackage());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ProgressLines({5, 10, 20, 40, 60, 80, 100, 100}) + "done\n");
  EXPECT_EQ(r.err, Utf8Text("kTextSuccess") + "\n");
  using Files = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(game.Snapshot(), (Files{{"data", "<dir>"},
                                    {"data/main.dat", kNewMain},
                                    {"new", "<dir>"},
                                    {"new/sub", "<dir>"},
                                    {"new/sub/added.txt", "fresh content"},
                                    {"update.ini", kNewIni}}));
  EXPECT_EQ(work.Read("update.log"), std::string("ver=7178, newver=7178") + kLogLineEnd);
}

// A payload too large to hold whole (1 GiB; under AddressSanitizer, which slows every byte,
// 300 MiB, still over what is held): decoded twice, the file byte for byte, the run's reports
// those of any run of one entry.
TEST_F(ApplyTest, PayloadTooLargeToHoldIsAppliedByteForByte) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr uint64_t kSize = uint64_t{300} << 20;
#else
  constexpr uint64_t kSize = uint64_t{1} << 30;
#endif
  AppliesLargeFileExactly(kSize);
}

#ifdef _WIN32
// 3 GiB, past what the 32-bit CLI could hold at all (its whole address space is 2 GiB): only the
// Windows build runs it, where that bound is real.
TEST_F(ApplyTest, PayloadLargerThanTheAddressSpaceIsAppliedByteForByte) { AppliesLargeFileExactly(uint64_t{3} << 30); }
#endif

TEST_F(ApplyTest, SecondRunOfTheSamePackageFailsTheVersionCheck) {
  const std::string package = FullPackage();
  ASSERT_EQ(Apply(package).status, 0);
  ProcessResult r = Apply(package);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Utf8Text("kTextVersion") + "\n");
  EXPECT_EQ(work.Read("update.log"), std::string("ver=7179, newver=7178") + kLogLineEnd);
}

// One failure class: how the game directory is prepared and the package made, and what the
// run must show. `text` is a name from engine/texts.h; `path` the entry path it names.
struct FailureCase {
  const char* name;
  std::optional<std::string> (*setup)(const TempDir& game);  // the package; none: no file
  int status;
  std::vector<int> progress;
  const char* text;
  const char* path;  // inserted as game_dir\path; null: a text without a path
  bool touches_game;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

PackageParts GoodSpec() {
  PackageParts layout;
  layout.base_version = kVersion;
  layout.payload = EncodePayload({WholeFileEntry("a.txt", "a")});
  return layout;
}

const FailureCase kFailures[] = {
    {"MissingPackage",
     [](const TempDir&) -> std::optional<std::string> { return std::nullopt; },
     1,
     {},
     "kTextResource",
     nullptr,
     false},
    {"EmptyPackage",
     [](const TempDir&) -> std::optional<std::string> { return std::string(); },
     1,
     {},
     "kTextResource",
     nullptr,
     false},
    {"BadMagic",
     [](const TempDir&) -> std::optional<std::string> {
       PackageParts layout = GoodSpec();
       layout.magic = 0x44555858;
       return EncodePackage(layout);
     },
     2,
     {},
     "kTextFormat",
     nullptr,
     false},
    {"EntryPastPayload",  // digest matches; the engine's entry check refuses it before any change
     [](const TempDir&) -> std::optional<std::string> {
       EntrySpec e = WholeFileEntry("a.txt", "a");
       e.data_size = 1000;
       return PackageOf({e});
     },
     2,
     {5, 10},
     "kTextFormat",
     nullptr,
     false},
    {"DigestMismatch",
     [](const TempDir&) -> std::optional<std::string> {
       PackageParts layout = GoodSpec();
       layout.payload_md5 = Md5Of("something else");
       return EncodePackage(layout);
     },
     3,
     {5},
     "kTextDigest",
     nullptr,
     false},
    {"DamagedStream",
     [](const TempDir&) -> std::optional<std::string> {
       PackageParts layout = GoodSpec();
       layout.stored = "BZh9 this is no bzip2 stream";
       return EncodePackage(layout);
     },
     4,
     {5},
     "kTextUnpack",
     nullptr,
     false},
    {"StoredSizeMismatch",
     [](const TempDir&) -> std::optional<std::string> {
       PackageParts layout = GoodSpec();
       layout.compressed = false;
       layout.payload_size = static_cast<uint32_t>(layout.payload.size() + 1);
       return EncodePackage(layout);
     },
     5,
     {5},
     "kTextResource",
     nullptr,
     false},
    {"VersionMismatch",
     [](const TempDir&) -> std::optional<std::string> {
       PackageParts layout = GoodSpec();
       layout.base_version = 7179;
       return EncodePackage(layout);
     },
     10,
     {},
     "kTextVersion",
     nullptr,
     false},
    {"InPlaceTargetMissing",  // refused before the entry in front of it is written
     [](const TempDir&) -> std::optional<std::string> {
       return PackageOf(
           {WholeFileEntry("first.txt", "1"), InPlaceEntry("missing.dat", 1, {{0, "x"}}, Md5Of("old"), Md5Of("x"))});
     },
     7,
     {5, 10, 20, 100},
     "kTextOpenFile",
     "missing.dat",
     false},
    {"TemporaryFileCannotBeCreated",
     [](const TempDir& game) -> std::optional<std::string> {
       game.MakeDir("new.txt.tmp");
       return PackageOf({WholeFileEntry("new.txt", "content")});
     },
     7,
     {5, 10, 20, 100},
     "kTextCreateFile",
     "new.txt.tmp",
     true},
    {"BlocksCannotBeWritten",  // a skip of 2^31 seeks before the start of the file: refused before it
     [](const TempDir& game) -> std::optional<std::string> {
       game.Write("main.dat", "0123");
       return PackageOf({InPlaceEntry("main.dat", 0xFFFFFFFF, {{0x80000000u, ""}}, Md5Of("0123"), Md5Of("x"))});
     },
     8,
     {5, 10, 20, 100},
     "kTextUpdateFile",
     "main.dat",
     false},
    {"TargetCannotBeReplaced",  // a directory in the way: three copy tries, a second apart
     [](const TempDir& game) -> std::optional<std::string> {
       game.MakeDir("taken");
       return PackageOf({WholeFileEntry("taken", "content")});
     },
     11,
     {5, 10, 20, 100},
     "kTextReplaceFile",
     "taken",
     true},
};

class ApplyFailureTest : public CliFixture, public ::testing::TestWithParam<FailureCase> {};

TEST_P(ApplyFailureTest, ShowsTheTextAndExitsWithTheResultCode) {
  const FailureCase& c = GetParam();
  game.Write("update.ini", kIni);
  std::optional<std::string> package = c.setup(game);
  const auto before = game.Snapshot();
  std::string package_path = package ? WritePackage(*package) : work.native() + "/absent.bin";

  ProcessResult r = RunCli({"apply", package_path, game.engine()});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, ProgressLines(c.progress));
  // The installer's text as its last line; before it at most the toolkit's one line of why.
  const std::string text = Utf8Text(c.text, c.path ? EngineJoin(game.engine(), c.path) : "") + "\n";
  ASSERT_GE(r.err.size(), text.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - text.size()), text);
  const std::string lead = r.err.substr(0, r.err.size() - text.size());
  EXPECT_TRUE(lead.empty() || (lead.rfind("selfpatch apply: ", 0) == 0 && lead.find('\n') == lead.size() - 1)) << lead;
  if (!c.touches_game) {
    EXPECT_EQ(game.Snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, ApplyFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The directory check: update.ini's [Setting] Game against --game-id (default "kv").
struct DirCase {
  const char* name;
  const char* ini;      // null: no update.ini
  const char* game_id;  // null: no --game-id
  int status;           // 0 accepted and applied, 10 accepted without a version, 12 rejected
  const char* reason;   // with 12: why, as the toolkit's line before the installer's text says
};

void PrintTo(const DirCase& c, std::ostream* os) { *os << c.name; }

const DirCase kDirCases[] = {
    {"NoIni", nullptr, nullptr, 12, "no update.ini"},
    {"SameId", "[Setting]\nGame=kv\nVersion=0.7.178\n", nullptr, 0, nullptr},
    {"UpperCaseId", "[Setting]\nGame=KV\nVersion=0.7.178\n", nullptr, 0, nullptr},
    {"MixedCaseId", "[Setting]\nGame=Kv\nVersion=0.7.178\n", nullptr, 0, nullptr},
    {"EmptyId", "[Setting]\nGame=\nVersion=0.7.178\n", nullptr, 0, nullptr},
    {"NoGameKey", "[Setting]\nVersion=0.7.178\n", nullptr, 0, nullptr},
    {"NoSettingSection", "[Other]\nGame=zz\n", nullptr, 10, nullptr},
    {"OtherGame", "[Setting]\nGame=zz\nVersion=0.7.178\n", nullptr, 12,
     "update.ini has Game=zz, expected kv (the stock installer's: the package's update.ini names no game)"},
    {"IdWithSuffix", "[Setting]\nGame=kvx\nVersion=0.7.178\n", nullptr, 12,
     "update.ini has Game=kvx, expected kv (the stock installer's: the package's update.ini names no game)"},
    {"GivenIdIgnoringCase", "[Setting]\nGame=ZZ\nVersion=0.7.178\n", "zZ", 0, nullptr},
    {"GivenIdOtherGame", "[Setting]\nGame=kv\nVersion=0.7.178\n", "zz", 12,
     "update.ini has Game=kv, expected zz (given by --game-id)"},
    {"EmptyGivenIdNeedsEmptyGame", "[Setting]\nGame=kv\nVersion=0.7.178\n", "", 12,
     "update.ini has Game=kv, expected an empty Game (given by --game-id)"},
};

class ApplyDirectoryTest : public CliFixture, public ::testing::TestWithParam<DirCase> {};

TEST_P(ApplyDirectoryTest, AcceptsOnlyThisGamesDirectories) {
  const DirCase& c = GetParam();
  if (c.ini) game.Write("update.ini", c.ini);
  const auto before = game.Snapshot();
  std::vector<std::string> options;
  if (c.game_id) options = {"--game-id", c.game_id};

  ProcessResult r = Apply(PackageOf({WholeFileEntry("a.txt", "a")}), options);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.status == 12) {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "selfpatch apply: " + game.engine() + " is not a game directory: " + c.reason + "\n" +
                         Utf8Text("kTextNotGameDir") + "\n");
    EXPECT_EQ(game.Snapshot(), before);
    EXPECT_FALSE(work.Exists("update.log"));
  } else {
    EXPECT_TRUE(work.Exists("update.log"));
  }
}

INSTANTIATE_TEST_SUITE_P(GameId, ApplyDirectoryTest, ::testing::ValuesIn(kDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The id a folder is checked against without --game-id: the Game of the update.ini the package
// writes as its last entry; and the toolkit's line naming the folder and why it is refused.
struct PackageGameCase {
  const char* name;
  const char* folder_ini;   // the folder's update.ini; null: none
  const char* package_ini;  // the update.ini the package writes last; null: no such entry
  std::vector<std::string> options;
  int status;
  const char* reason;  // with 12: the toolkit's reason; otherwise null
};

void PrintTo(const PackageGameCase& c, std::ostream* os) { *os << c.name; }

const char kStarHaven[] = "[Setting]\r\nGame=StarHaven\r\nVersion=0.7.178\r\n";
const char kStarHavenNew[] = "[Setting]\r\nGame=StarHaven\r\nVersion=0.7.179\r\n";

const PackageGameCase kPackageGameCases[] = {
    {"PackagesGameAccepted", kStarHaven, kStarHavenNew, {}, 0, nullptr},
    {"PackagesGameIgnoringCase", "[Setting]\nGame=STARHAVEN\nVersion=0.7.178\n", kStarHavenNew, {}, 0, nullptr},
    {"StockIdRefusedForThePackagesGame",
     kIni,
     kStarHavenNew,
     {},
     12,
     "update.ini has Game=kv, expected StarHaven (from the package's update.ini)"},
    {"GivenIdWins", kIni, kStarHavenNew, {"--game-id", "kv"}, 0, nullptr},
    {"GivenIdWinsAgainstThePackagesGame",
     kStarHaven,
     kStarHavenNew,
     {"--game-id", "kv"},
     12,
     "update.ini has Game=StarHaven, expected kv (given by --game-id)"},
    {"PackageIniWithoutGame", kIni, "[Setting]\r\nVersion=0.7.179\r\n", {}, 0, nullptr},
    {"NoFolder", nullptr, kStarHavenNew, {}, 12, "no such folder"},
};

class ApplyPackageGameTest : public CliFixture, public ::testing::TestWithParam<PackageGameCase> {};

TEST_P(ApplyPackageGameTest, ChecksTheFolderAgainstThePackagesGame) {
  const PackageGameCase& c = GetParam();
  std::vector<EntrySpec> entries = {WholeFileEntry("a.txt", "a")};
  if (c.package_ini) entries.push_back(WholeFileEntry("update.ini", c.package_ini));
  std::string dir = game.engine();
  if (c.folder_ini)
    game.Write("update.ini", c.folder_ini);
  else
    dir += "/absent";
  std::vector<std::string> args = {"apply", WritePackage(PackageOf(entries)), dir};
  args.insert(args.end(), c.options.begin(), c.options.end());
  ProcessResult r = RunCli(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.reason)
    EXPECT_EQ(r.err, "selfpatch apply: " + dir + " is not a game directory: " + c.reason + "\n" +
                         Utf8Text("kTextNotGameDir") + "\n");
  else
    EXPECT_EQ(game.Read("a.txt"), "a");
}

INSTANTIATE_TEST_SUITE_P(Folders, ApplyPackageGameTest, ::testing::ValuesIn(kPackageGameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A package that cannot be read names no game: the folder of any game passes the check, and
// the package's failure is the one reported, with the path and the system's reason.
TEST_F(ApplyTest, UnreadablePackageIsReportedWhateverTheFoldersGame) {
  game.Write("update.ini", kStarHaven);
  ProcessResult r = RunCli({"apply", work.native() + "/x.bin", game.engine()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "selfpatch apply: cannot open " + work.native() + "/x.bin: No such file or directory\n" +
                       Utf8Text("kTextResource") + "\n");
}

// GAME_DIR lengths around the limit: its update.ini path must fit 259 bytes, and a longer one
// must be refused without touching the 260-byte game_dir.
class ApplyDirectoryLengthTest : public CliFixture, public ::testing::TestWithParam<std::pair<size_t, int>> {};

TEST_P(ApplyDirectoryLengthTest, RefusesDirectoriesWhoseIniPathDoesNotFit) {
  const auto [length, status] = GetParam();
  // A directory below `game` whose engine path has exactly `length` bytes, in names of <= 200.
  std::string rel;
  size_t have = game.engine().size();
  ASSERT_LT(have + 2, length);
  while (have + 1 < length) {
    size_t name = std::min<size_t>(200, length - have - 1);
    if (length - have - 1 - name == 1) --name;  // leave no room for a name of zero bytes
    rel += (rel.empty() ? "" : "/") + std::string(name, 'd');
    have += 1 + name;
  }
  std::string dir = game.engine() + "/" + rel;
#ifdef _WIN32
  for (char& ch : dir)
    if (ch == '/') ch = '\\';
#endif
  ASSERT_EQ(dir.size(), length);
  try {
    game.Write(rel + "/update.ini", kIni);
  } catch (const std::exception&) {
    GTEST_SKIP() << "the file system takes no path of " << length << " bytes";
  }

  ProcessResult r = RunCli({"apply", WritePackage(PackageOf({})), dir});
  EXPECT_EQ(r.status, status) << r.err;
  if (status == 12) {
    EXPECT_EQ(r.err, "selfpatch apply: " + dir +
                         " is not a game directory: the path of its update.ini would take more than 259 bytes\n" +
                         Utf8Text("kTextNotGameDir") + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, ApplyDirectoryLengthTest,
                         ::testing::Values(std::make_pair(248, 0), std::make_pair(249, 12), std::make_pair(300, 12)),
                         [](const auto& info) { return "Length" + std::to_string(info.param.first); });

// The update log: emptied and written by a run that gets as far as the version check, left as
// it was by a refused directory.
struct LogCase {
  const char* name;
  const char* ini;
  std::optional<std::string> (*package)();  // none: no package file
  const char* log;                          // the expected line, without its line end; "": empty
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

const LogCase kLogCases[] = {
    {"Success", kIni, []() -> std::optional<std::string> { return PackageOf({}); }, "ver=7178, newver=7178"},
    {"VersionMismatch", kIni,
     []() -> std::optional<std::string> {
       PackageParts layout;
       layout.base_version = 7179;
       return EncodePackage(layout);
     },
     "ver=7178, newver=7179"},
    {"BadVersionText", "[Setting]\nVersion=0.7\n", []() -> std::optional<std::string> { return PackageOf({}); },
     "ver=-1, newver=7178"},
    {"BadMagic", kIni,
     []() -> std::optional<std::string> {
       PackageParts layout;
       layout.magic = 0;
       return EncodePackage(layout);
     },
     ""},
    {"MissingPackage", kIni, []() -> std::optional<std::string> { return std::nullopt; }, ""},
};

class ApplyLogTest : public CliFixture, public ::testing::TestWithParam<LogCase> {};

TEST_P(ApplyLogTest, WritesTheVersionLineOfTheRun) {
  const LogCase& c = GetParam();
  game.Write("update.ini", c.ini);
  work.Write("update.log", "an earlier run\n");
  std::optional<std::string> package = c.package();
  RunCli({"apply", package ? WritePackage(*package) : work.native() + "/absent.bin", game.engine()});
  EXPECT_EQ(work.Read("update.log"), *c.log ? c.log + std::string(kLogLineEnd) : "");
}

INSTANTIATE_TEST_SUITE_P(Runs, ApplyLogTest, ::testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The package as a regular file (mapped) and through a pipe (read, having no size to map),
// stored and compressed: the same run and the same files.
struct InputCase {
  const char* name;
  bool compressed;
  bool through_pipe;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class ApplyInputTest : public CliFixture, public ::testing::TestWithParam<InputCase> {
 protected:
  void SetUp() override {
    game.Write("update.ini", kIni);
    game.Write("data/main.dat", kOldMain);
  }
};

TEST_P(ApplyInputTest, AppliesTheSameFromEitherSource) {
  const InputCase& c = GetParam();
  // Large enough that a pipe hands it over in many pieces.
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  const std::string package =
      PackageOf({InPlaceEntry("data\\main.dat", 10, {{2, "XY"}, {3, "Z"}}, Md5Of(kOldMain), Md5Of(kNewMain)),
                 WholeFileEntry("big.bin", big), WholeFileEntry("update.ini", kNewIni)},
                c.compressed);
  ProcessResult r;
  if (!c.through_pipe) {
    r = RunCli({"apply", WritePackage(package), game.engine()});
  } else {
#ifdef _WIN32
    GTEST_SKIP() << "no named pipes in the file system under Windows";
#else
    const std::string fifo = work.native() + "/patch.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      // Opening blocks until selfpatch opens the other end.
      if (FILE* f = std::fopen(fifo.c_str(), "wb")) {
        std::fwrite(package.data(), 1, package.size(), f);
        std::fclose(f);
      }
    });
    r = RunCli({"apply", fifo, game.engine()});
    writer.join();
#endif
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(game.Read("data/main.dat"), kNewMain);
  EXPECT_TRUE(game.Read("big.bin") == big);
  EXPECT_EQ(game.Read("update.ini"), kNewIni);
}

INSTANTIATE_TEST_SUITE_P(Sources, ApplyInputTest,
                         ::testing::Values(InputCase{"MappedStored", false, false},
                                           InputCase{"MappedCompressed", true, false},
                                           InputCase{"PipeStored", false, true},
                                           InputCase{"PipeCompressed", true, true}),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

class ApplyOptionTest : public CliFixture, public ::testing::Test {
 protected:
  void SetUp() override { game.Write("update.ini", kIni); }
};

TEST_F(ApplyOptionTest, LogOptionNamesTheLogFile) {
  work.MakeDir("logs");
  ProcessResult r = Apply(PackageOf({}), {"--log", work.native() + "/logs/run.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(work.Read("logs/run.log"), std::string("ver=7178, newver=7178") + kLogLineEnd);
  EXPECT_FALSE(work.Exists("update.log"));
}

// A link or another name of an outside file at the log's name, by default and with --log: the
// outside file keeps its content and a dangling link makes none; the run goes on. A file there
// is removed and the log made anew, as is a symbolic link on Linux; on Windows a symbolic link
// means no log.
class ApplyLogLinkTest : public CliFixture, public ::testing::TestWithParam<LinkAtName> {
 protected:
  void SetUp() override { game.Write("update.ini", kIni); }
};

TEST_P(ApplyLogLinkTest, IsNotWrittenThrough) {
  const LinkAtName& c = GetParam();
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "--log" : "./update.log");
    TempDir outside;
    // A dangling link is made to a file removed afterwards: Wine lists no dangling link.
    outside.Write("victim", "precious");
    const std::string log = work.native() + (named ? "/run.log" : "/update.log");
    ASSERT_TRUE(c.make(log, outside.native() + "/victim"));
    if (!c.victim_exists) {
      ASSERT_EQ(std::remove((outside.native() + "/victim").c_str()), 0);
    }
    ProcessResult r = named ? Apply(PackageOf({}), {"--log", log}) : Apply(PackageOf({}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outside.Exists("victim"), c.victim_exists);
    if (c.victim_exists) {
      EXPECT_EQ(outside.Read("victim"), "precious");
    }
    if (MadeAnewAtName(c)) {
      EXPECT_EQ(work.Read(named ? "run.log" : "update.log"), std::string("ver=7178, newver=7178") + kLogLineEnd);
    }
    std::remove(log.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ApplyLogLinkTest, ::testing::ValuesIn(kLinksAtName),
                         [](const ::testing::TestParamInfo<LinkAtName>& info) { return std::string(info.param.name); });

// An update.log that is a FIFO nobody reads is never waited on: the run goes on without a
// log, silently for the default name as the installer's log is, with a warning for --log.
TEST_F(ApplyOptionTest, LogThatIsAFifoWithoutReaderIsNotWaitedOn) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in the file system under Windows";
#else
  game.Write("new.txt", "old");
  const std::string package = PackageOf({WholeFileEntry("new.txt", "new")});
  for (const bool named : {false, true}) {
    const std::string fifo = work.native() + (named ? "/run.fifo" : "/update.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ProcessResult r = named ? Apply(package, {"--log", fifo}) : Apply(package);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(game.Read("new.txt"), "new");
    EXPECT_EQ(r.err.find("cannot open the log file") != std::string::npos, named) << r.err;
    game.Write("new.txt", "old");
  }
#endif
}

// A stored package inside GAME_DIR that names its own file as a target is refused before the
// first write: its payload is applied where it lies in the package's view, which the entry
// would rewrite. The same entries in a package kept elsewhere apply.
struct SelfTargetCase {
  const char* name;
  bool in_place;   // the entry patching the package's file is in-place (else a whole file)
  bool elsewhere;  // the package lies outside GAME_DIR
  int status;
};

void PrintTo(const SelfTargetCase& c, std::ostream* os) { *os << c.name; }

class ApplySelfTargetTest : public CliFixture, public ::testing::TestWithParam<SelfTargetCase> {};

TEST_P(ApplySelfTargetTest, RefusesAStoredPackageThatRewritesItself) {
  const SelfTargetCase& c = GetParam();
  game.Write("update.ini", kIni);
  const std::string old_bytes(400, 'o');
  std::string new_bytes = old_bytes;
  new_bytes.replace(10, 2, "XY");
  const EntrySpec self = c.in_place ? InPlaceEntry("patch.bin", 400, {{10, "XY"}}, Md5Of(old_bytes), Md5Of(new_bytes))
                                    : WholeFileEntry("patch.bin", "replaced");
  const std::string package = PackageOf({WholeFileEntry("first.txt", "1"), self}, false);
  std::string path;
  if (c.elsewhere) {
    path = WritePackage(package);
    game.Write("patch.bin", old_bytes);
  } else {
    game.Write("patch.bin", package);
    path = game.native() + "/patch.bin";
  }
  ProcessResult r = RunCli({"apply", path, game.engine()});
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.status == 1) {
    EXPECT_NE(r.err.find("is the target of its own entry 1"), std::string::npos) << r.err;
    EXPECT_EQ(game.Read("patch.bin"), package);
    EXPECT_FALSE(game.Exists("first.txt"));
  } else {
    EXPECT_EQ(game.Read("first.txt"), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ApplySelfTargetTest,
                         ::testing::Values(SelfTargetCase{"WholeFile", false, false, 1},
                                           SelfTargetCase{"InPlace", true, false, 1},
                                           SelfTargetCase{"WholeFileElsewhere", false, true, 0},
                                           SelfTargetCase{"InPlaceElsewhere", true, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stored package in GAME_DIR with an entry named for a device: the check for an entry that
// targets the package opens no device (the console, here), and the run ends as the
// installer's does, with the entry's own text before anything is written.
TEST_F(ApplyOptionTest, DeviceNamedEntryOfAStoredPackageGetsTheInstallersText) {
  const std::string package = PackageOf({WholeFileEntry("first.txt", "1"), WholeFileEntry("CON", "x")}, false);
  game.Write("patch.bin", package);
  ProcessResult r = RunCli({"apply", game.native() + "/patch.bin", game.engine()});
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find(Utf8Text("kTextCreateFile", EngineJoin(game.engine(), "CON.tmp"))), std::string::npos) << r.err;
  EXPECT_FALSE(game.Exists("first.txt"));
}

// A folder of the game that is a link to another: refused before the first write (exit 7, the
// entry phase's open-failure text), or with --follow-links written where it points.
TEST_F(ApplyOptionTest, LinkedFolderIsRefusedUnlessLinksAreFollowed) {
  work.MakeDir("elsewhere");
  ASSERT_TRUE(MakeSymlink(game.native() + "/maps", work.native() + "/elsewhere"));
  const std::string package = PackageOf({WholeFileEntry("maps\\new.map", "map")});
  ProcessResult refused = Apply(package);
  EXPECT_EQ(refused.status, 7) << refused.err;
  EXPECT_NE(refused.err.find("maps"), std::string::npos) << refused.err;
  EXPECT_FALSE(work.Exists("elsewhere/new.map"));
  EXPECT_FALSE(work.Exists("elsewhere/new.map.tmp"));

  ProcessResult followed = Apply(package, {"--follow-links"});
  EXPECT_EQ(followed.status, 0) << followed.err;
  EXPECT_EQ(work.Read("elsewhere/new.map"), "map");
}

TEST_F(ApplyOptionTest, PackageThatIsADirectoryIsUnreadable) {
  work.MakeDir("patch.dir");
  ProcessResult r = RunCli({"apply", work.native() + "/patch.dir", game.engine()});
  EXPECT_EQ(r.status, 1);
  // The reason is the system's: "it is a directory" on Linux, "Permission denied" on Windows.
  const std::string lead = "selfpatch apply: cannot open " + work.native() + "/patch.dir: ";
  const std::string text = Utf8Text("kTextResource") + "\n";
  EXPECT_EQ(r.err.rfind(lead, 0), 0u) << r.err;
  ASSERT_GT(r.err.size(), lead.size() + text.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - text.size()), text);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - text.size() - 1) << r.err;
}

TEST_F(ApplyOptionTest, LogThatCannotBeOpenedDoesNotStopTheRun) {
  ProcessResult r = Apply(PackageOf({WholeFileEntry("a.txt", "a")}), {"--log", work.native() + "/no/such/dir/x.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(game.Read("a.txt"), "a");
  EXPECT_NE(r.err.find("cannot open the log file"), std::string::npos) << r.err;
}

TEST_F(ApplyOptionTest, ProgressBarOnATerminalInsteadOfLines) {
#ifdef _WIN32
  GTEST_SKIP() << "no pseudo-terminal under Windows";
#else
  ProcessResult r = RunCli({"apply", WritePackage(PackageOf({WholeFileEntry("a.txt", "a")})), game.engine()}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("] 100%"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("progress"), std::string::npos) << r.err;
  const std::string success = Utf8Text("kTextSuccess") + "\n";
  ASSERT_GE(r.err.size(), success.size());
  EXPECT_EQ(r.err.substr(r.err.size() - success.size()), success);
#endif
}

// On Linux arguments are UTF-8, the engine's paths code page 936: both ways must convert.
TEST_F(ApplyOptionTest, GameDirectoryWithChineseName) {
#ifdef _WIN32
  GTEST_SKIP() << "arguments are already code page 936 under Windows";
#else
  const std::string name = "游戏目录";
  game.Write(name + "/update.ini", kIni);
  const std::string dir = game.engine() + "/" + name;
  ProcessResult ok = RunCli({"apply", WritePackage(PackageOf({WholeFileEntry("a.txt", "a")})), dir});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(game.Read(name + "/a.txt"), "a");

  const std::string missing = PackageOf({InPlaceEntry("gone.dat", 1, {{0, "x"}}, Md5Of("o"), Md5Of("n"))});
  ProcessResult failed = RunCli({"apply", WritePackage(missing), dir});
  EXPECT_EQ(failed.status, 7);
  EXPECT_EQ(failed.err, Utf8Text("kTextOpenFile", EngineJoin(dir, "gone.dat")) + "\n");
#endif
}

}  // namespace
