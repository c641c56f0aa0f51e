// `selfpatch verify` as a process: the verdict in text and JSON, each broken rule named with
// its entry, path and block and exit status 2, and the dry run against a game directory with
// its per-file report, its statuses, and the directory left as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

#include "engine/installer_limit.h"
#include "engine/package_format.h"
#include "tests/e2e/cli/cli_fixture.h"

namespace {

using nlohmann::json;

// "数据\文件.dat" in code page 936 and in UTF-8.
const std::string kChinesePathCp936 = "\xCA\xFD\xBE\xDD\\\xCE\xC4\xBC\xFE.dat";
// Entries are built with the code page 936 bytes and the reports are searched for this form, so a
// match shows that the path was converted.
const std::string kChinesePathUtf8 = "数据\\文件.dat";

const std::string kOld = "0123456789";

// kOld after the blocks of data\main.dat: skip 2 and write XY at 2 and 3, skip 3 and write Z at 7,
// keep the last two bytes.
const std::string kNew = "01XY456Z89";

// The order matters: tests look up files 0, 1, 3 and 4 by index and count 2 in-place, 3 whole and
// 1 skip entries. same.dat has no blocks, so its old and new digests are the same.
std::vector<EntrySpec> GoodEntries() {
  return {InPlaceEntry("data\\main.dat", 10, {{2, "XY"}, {3, "Z"}}, Md5Of(kOld), Md5Of(kNew)),
          InPlaceEntry("same.dat", 4, {}, Md5Of("same"), Md5Of("same")),
          SkipEntry("skipped.dat"),
          WholeFileEntry(kChinesePathCp936, "fresh content"),
          WholeFileEntry("readme.txt", "read me"),
          WholeFileEntry("update.ini", "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n")};
}

class VerifyTest : public CliFixture, public ::testing::Test {
 protected:
  // Puts the game into the state the in-place entries of GoodEntries expect, with contents that
  // match their old digests. A test that needs another state overwrites or removes these files
  // after this has run.
  void SetUp() override {
    game.Write("update.ini", kIni);
    game.Write("data/main.dat", kOld);
    game.Write("same.dat", "same");
  }

  ProcessResult Verify(const std::string& bytes, const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = {"verify"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(WritePackage(bytes));
    return RunCli(args);
  }

  // options is taken by value because --against and the directory are appended to it; with --json
  // the run becomes verify --json --against DIR PKG.
  ProcessResult Against(const std::string& bytes, std::vector<std::string> options = {}) const {
    options.push_back("--against");
    options.push_back(game.engine());
    return Verify(bytes, options);
  }
};

TEST_F(VerifyTest, AWellFormedPackageExits0) {
  ProcessResult r = Verify(PackageOf(GoodEntries()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("base version    0.7.178 (7178)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("entries         6: 2 in-place, 3 whole, 1 skip\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nwell formed\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");

  ProcessResult j = Verify(PackageOf(GoodEntries()), {"--json"});
  EXPECT_EQ(j.status, 0);
  const json doc = json::parse(j.out);
  EXPECT_EQ(doc["well_formed"], true);
  EXPECT_TRUE(doc["fault"].is_null());
  EXPECT_EQ(doc["installer"]["verdict"], "applies");
  EXPECT_EQ(doc["header"]["base_version"], 7178);
  EXPECT_EQ(doc["payload"]["entry_count"], 6);
  // The key has to be present with a null value: operator[] on a const json does not add a missing
  // key and must not be given one.
  EXPECT_TRUE(doc["against"].is_null());
}

// A package that breaks one rule, and where.
struct BrokenCase {
  const char* name;
  // A function, so the package is built when the test runs and not while the static table is
  // initialised.
  std::function<std::string()> package;
  const char* id;
  int entry;  // -1: none
  int block;  // -1: none
  const char* path_utf8;
  const char* installer;  // what verify says the installer does: applies, refuses, stops-at-entry
  int apply_status;       // what `selfpatch apply` then exits with on the test's game; -1: not run
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Puts the broken entry at index 1, so a report that names entry 0 whatever the fault would not
// pass.
std::string Second(const EntrySpec& e) { return PackageOf({WholeFileEntry("first.txt", "1"), e}); }

// A good package with its header_size field set to `size`: the installer looks for the payload
// `size` bytes after the preamble, where it does not begin.
std::string WithHeaderSize(uint16_t size) {
  // header_size lies in bytes 6 and 7, low byte first: 20 becomes 0x14 0x00. The bytes are changed
  // after encoding, so nothing else in the package moves with the field.
  std::string package = PackageOf({WholeFileEntry("a.txt", "a")});
  package[6] = static_cast<char>(size & 0xFF);
  package[7] = static_cast<char>(size >> 8);
  return package;
}

// A good payload whose first entry's data_size is doubled: its blocks, read on into the next
// entry's head (whose path makes a block of skip 0x7A7A7A7A and length 1), run past file_size
// before they run past the data.
std::string FirstDataSizeDoubled() {
  // The first two blocks end at position 2 + 2 + 3 + 1 = 8, within the file size of 10. The third
  // is read from the bytes zzzz and skips far past it, which is why the table expects block 2.
  std::string payload =
      EncodePayload({InPlaceEntry("data\\main.dat", 10, {{2, "XY"}, {3, "Z"}}, Md5Of(kOld), Md5Of("01XY456Z89")),
                     SkipEntry("zzzz\x01"), WholeFileEntry("b.txt", std::string(100, 'b'))});
  const uint32_t doubled = 2 * ReadU32(reinterpret_cast<const unsigned char*>(payload.data()) + 296);
  for (int i = 0; i < 4; ++i) payload[296 + i] = static_cast<char>(doubled >> (8 * i));
  // The digest must be taken over the edited payload, or the digest rule would be broken as well
  // as the one for blocks. payload_md5 is therefore left unset here.
  PackageParts s;
  s.base_version = kVersion;
  s.payload = payload;
  return EncodePackage(s);
}

// Rows expect the first rule verify reports, then what the installer makes of the same package;
// the two can differ. The path pointer taken from kChinesePathUtf8 stays valid because that string
// is defined earlier in the file, and so initialised first, and is never changed.
const BrokenCase kBroken[] = {
    {"BadMagic",
     [] {
       PackageParts s;
       s.magic = 0x44555858;
       return EncodePackage(s);
     },
     "bad-magic", -1, -1, "", "refuses", 2},
    {"HeaderSize40",
     [] {
       // header_size is set before encoding here, and apply is expected to exit 0. In the three
       // rows below only the field is changed in a finished package, and apply exits 4.
       PackageParts s;
       s.base_version = kVersion;
       s.header_size = 40;
       return EncodePackage(s);
     },
     "header-size", -1, -1, "", "applies", 0},
    // The installer reads past header_size to where it finds no payload: the unpack text.
    {"HeaderSize0", [] { return WithHeaderSize(0); }, "header-size", -1, -1, "", "refuses", 4},
    {"HeaderSize1", [] { return WithHeaderSize(1); }, "header-size", -1, -1, "", "refuses", 4},
    {"HeaderSize20", [] { return WithHeaderSize(20); }, "header-size", -1, -1, "", "refuses", 4},
    {"Digest",
     [] {
       PackageParts s;
       s.base_version = kVersion;
       s.payload = EncodePayload({WholeFileEntry("a.txt", "a")});
       // The payload is well formed and only the digest stated for it is wrong, so the fault
       // belongs to the package and names no entry.
       s.payload_md5 = Md5Of("other");
       return EncodePackage(s);
     },
     "digest", -1, -1, "", "refuses", 3},
    {"BlocksPastFileSize",
     [] {
       // Block 0 ends at 2 + 2 = 4; block 1 starts at 4 + 5 = 9 and ends at 12, past the file size
       // of 10, so the fault is at block 1.
       return Second(InPlaceEntry(kChinesePathCp936, 10, {{2, "ab"}, {5, "cde"}}, Md5Of("o"), Md5Of("n")));
     },
     "blocks-past-file-size", 1, 1, kChinesePathUtf8.c_str(), "refuses", -1},
    {"BlocksRunningPastFileSize",
     [] {
       // The block runs from 1 to 7 in a file of size 3. Both digests fit, the old one to the
       // game's same.dat and the new one to the patched text sabcdef, so only the file size is
       // wrong.
       return Second(InPlaceEntry("same.dat", 3, {{1, "abcdef"}}, Md5Of("same"), Md5Of("sabcdef")));
     },
     "blocks-past-file-size", 1, 0, "same.dat", "refuses", 8},
    {"WholeFileDigest",
     [] {
       EntrySpec e = WholeFileEntry("b.txt", "abc");
       e.new_md5 = Md5Of("abd");
       return Second(e);
     },
     "whole-file-digest", 1, -1, "b.txt", "applies", 0},
    {"WholeFileSize",
     [] {
       EntrySpec e = WholeFileEntry("b.txt", "abc");
       e.file_size = 7;
       return Second(e);
     },
     "whole-file-size", 1, -1, "b.txt", "applies", 0},
    // The first rule broken is the build tool's own; the installer refuses at a later entry's path.
    {"WholeFileSizeThenPathEscapes",
     [] {
       EntrySpec e = WholeFileEntry("b.txt", "abc");
       e.file_size = 7;
       return PackageOf({e, WholeFileEntry("..\\evil.txt", "x")});
     },
     "whole-file-size", 0, -1, "b.txt", "refuses", 2},
    // The first rule broken is a position past file_size; the installer refuses at the blocks'
    // bounds, in its whole-package check, before any target is looked at.
    {"FirstDataSizeDoubled", FirstDataSizeDoubled, "blocks-past-file-size", 0, 2, "data\\main.dat", "refuses", 2},
    {"PathEscapes", [] { return Second(WholeFileEntry("..\\outside.txt", "b")); }, "path-escapes", 1, -1,
     "..\\outside.txt", "refuses", 2},
    {"WindowsName", [] { return Second(WholeFileEntry("sub\\nul.txt", "b")); }, "windows-name", 1, -1, "sub\\nul.txt",
     "refuses", 7},
    {"ConsoleName", [] { return Second(WholeFileEntry("CONOUT$", "b")); }, "windows-name", 1, -1, "CONOUT$", "refuses",
     7},
    // A whole file named by a folder's path: nothing the copy could replace.
    {"NoFileName", [] { return Second(WholeFileEntry("newdir\\", "b")); }, "windows-name", 1, -1, "newdir\\", "refuses",
     7},
    // A skip the block writer's signed 32-bit seek takes as a step back before the file's start.
    {"SeekRange",
     [] {
       // Taken as a signed 32-bit number the skip 0x80000000 is -2147483648. The file size is one
       // more than the skip, so the one-byte block fits and only the seek range is broken.
       return Second(InPlaceEntry("data\\main.dat", 0x80000001u, {{0x80000000u, "x"}}, Md5Of(kOld), Md5Of("n")));
     },
     "seek-range", 1, 0, "data\\main.dat", "stops-at-entry", 8},
};

// VerifyTest is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class VerifyBrokenTest : public VerifyTest, public ::testing::WithParamInterface<BrokenCase> {};

// Runs verify as text and as JSON, then apply where the row gives a status, then verify against
// the game, on the same package bytes, so the reports and the real outcome are held to one row.
TEST_P(VerifyBrokenTest, NamesTheRuleAndWhereAndExits2) {
  const BrokenCase& c = GetParam();
  const std::string package = c.package();

  ProcessResult text = Verify(package);
  EXPECT_EQ(text.status, 2) << text.out << text.err;
  EXPECT_NE(text.out.find(std::string("\nmalformed [") + c.id + "]: "), std::string::npos) << text.out;
  if (c.entry >= 0) {
    EXPECT_NE(text.out.find("  entry " + std::to_string(c.entry) + " at payload offset "), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(std::string(": ") + c.path_utf8 + "\n"), std::string::npos) << text.out;
  }
  if (c.block >= 0) {
    EXPECT_NE(text.out.find("  block " + std::to_string(c.block) + "\n"), std::string::npos) << text.out;
  }

  ProcessResult r = Verify(package, {"--json"});
  EXPECT_EQ(r.status, 2);
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["well_formed"], false);
  EXPECT_EQ(doc["fault"]["id"], c.id);
  EXPECT_EQ(doc["fault"]["entry_index"], c.entry >= 0 ? json(c.entry) : json(nullptr));
  EXPECT_EQ(doc["fault"]["block_index"], c.block >= 0 ? json(c.block) : json(nullptr));
  if (c.entry >= 0) {
    EXPECT_EQ(doc["fault"]["path"], c.path_utf8);
  }

  // The installer's verdict beside the format's, in text and JSON, and what apply then does.
  EXPECT_NE(text.out.find(std::string("  installer: ") + (std::string(c.installer) == "applies"   ? "applies it anyway"
                                                          : std::string(c.installer) == "refuses" ? "refuses it at "
                                                                                                  : "stops at ")),
            std::string::npos)
      << text.out;
  EXPECT_EQ(doc["installer"]["verdict"], c.installer);
  EXPECT_EQ(doc["fault"]["installer"], doc["installer"]);
  if (std::string(c.installer) != "applies" && c.apply_status >= 0) {
    // The code is the exit status negated: apply exiting with 4 goes with code -4. Rows with -1
    // are left out, as negating that would ask for code 1.
    EXPECT_EQ(doc["installer"]["code"], -c.apply_status);
  }
  if (c.apply_status >= 0) {
    ProcessResult applied = Apply(package);
    EXPECT_EQ(applied.status, c.apply_status) << applied.err;
  }

  // A malformed package is not dry-run: the installer would refuse it whole.
  ProcessResult a = Against(package, {"--json"});
  EXPECT_EQ(a.status, 2);
  EXPECT_TRUE(json::parse(a.out)["against"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Rules, VerifyBrokenTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyTest, ControlCharactersInTheFaultsPathAreEscaped) {
  EntrySpec e = WholeFileEntry("a\x1b[2Jb", "abc");
  // A size that does not fit the three bytes makes the package malformed, which is what gets the
  // path printed.
  e.file_size = 2;
  ProcessResult r = Verify(PackageOf({e}));
  EXPECT_EQ(r.status, 2);
  // The doubled backslash looks for the four characters \x1b as text; the check after it makes
  // sure the raw escape byte is gone.
  EXPECT_NE(r.out.find(": a\\x1b[2Jb\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

#ifndef _WIN32  // the 32-bit CLI cannot map the gigabyte
// A package past what an installer can carry (a good one padded, sparse, with zeros after its
// stream) is named with the limit and its size, in text and in --json.
TEST_F(VerifyTest, APackageOverWhatAnInstallerCanCarryIsAWarning) {
  const std::string path = WritePackage(PackageOf(GoodEntries()));
  // One byte past the limit, 1073741824 + 1, is the smallest size that must give the warning; the
  // added bytes read as zeros.
  std::filesystem::resize_file(path, kMostInstallerBytes + 1);
  ProcessResult r = RunCli({"verify", path});
  EXPECT_NE(r.out.find("warning [over-installer-limit]: the package is larger than an installer can carry\n"
                       "  the package's 1073741825 bytes are over the 1073741824 (1024 MiB) an installer can carry"),
            std::string::npos)
      << r.out << r.err;
  ProcessResult j = RunCli({"verify", "--json", path});
  const json doc = json::parse(j.out);
  bool named = false;
  for (const json& w : doc["warnings"]) named = named || w["id"] == "over-installer-limit";
  EXPECT_TRUE(named) << j.out;
}
#endif

TEST_F(VerifyTest, AMissingPackageExits1) {
  ProcessResult r = RunCli({"verify", work.native() + "/absent.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
}

TEST_F(VerifyTest, ADryRunThatWouldApplyExits0AndChangesNothing) {
  const auto before = game.Snapshot();
  ProcessResult r = Against(PackageOf(GoodEntries()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("): accepted\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("version         installed 0.7.178 (7178), base_version 0.7.178: matches\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ok          whole     " + kChinesePathUtf8 + "\n"), std::string::npos) << r.out;
  // The skip entry counts as ok although the game has no skipped.dat, and whole files count as ok
  // without being there beforehand: 2 + 1 + 3 = 6.
  EXPECT_NE(r.out.find("files           6: 6 ok, 0 missing, 0 differs, 0 would fail\nwould apply\n"), std::string::npos)
      << r.out;

  ProcessResult j = Against(PackageOf(GoodEntries()), {"--json"});
  EXPECT_EQ(j.status, 0);
  const json doc = json::parse(j.out);
  const json& a = doc["against"];
  EXPECT_EQ(a["game_dir_accepted"], true);
  EXPECT_EQ(a["installed_version"], 7178);
  EXPECT_EQ(a["version_matches"], true);
  EXPECT_EQ(a["would_apply"], true);
  ASSERT_EQ(a["files"].size(), 6u);
  EXPECT_EQ(a["files"][0]["path"], "data\\main.dat");
  EXPECT_EQ(a["files"][0]["status"], "ok");
  EXPECT_EQ(a["files"][0]["result_md5"], DigestHex(Md5Of(kNew)));
  EXPECT_EQ(a["files"][3]["path"], kChinesePathUtf8);

  EXPECT_EQ(game.Snapshot(), before);
  EXPECT_FALSE(work.Exists("update.log"));
}

TEST_F(VerifyTest, ATamperedCopyIsReportedFileByFileAndExits13) {
  // Ten bytes, as many as kOld, so the size gives nothing away and the digest has to show the
  // change.
  game.Write("data/main.dat", "tampered!!");
  std::filesystem::remove(game.native() + "/same.dat");
  // A directory stands where the whole file should go, which gives would-fail. The skip entry, the
  // Chinese path and update.ini are left as the 3 ok.
  game.MakeDir("readme.txt");
  const auto before = game.Snapshot();

  ProcessResult r = Against(PackageOf(GoodEntries()));
  EXPECT_EQ(r.status, 13) << r.out << r.err;
  EXPECT_NE(r.out.find("differs     in-place  data\\main.dat\n            old-digest: its digest is "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("missing     in-place  same.dat\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("would-fail  whole     readme.txt\n            not-a-file: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("files           6: 3 ok, 1 missing, 1 differs, 1 would fail\nwould not apply\n"),
            std::string::npos)
      << r.out;

  ProcessResult j = Against(PackageOf(GoodEntries()), {"--json"});
  EXPECT_EQ(j.status, 13);
  const json a = json::parse(j.out)["against"];
  EXPECT_EQ(a["files"][0]["status"], "differs");
  EXPECT_EQ(a["files"][0]["found_md5"], DigestHex(Md5Of("tampered!!")));
  EXPECT_EQ(a["files"][1]["status"], "missing");
  EXPECT_EQ(a["files"][4]["status"], "would-fail");
  EXPECT_EQ(a["files"][4]["problem"], "not-a-file");
  EXPECT_EQ(a["counts"]["ok"], 3);
  EXPECT_EQ(a["would_apply"], false);

  EXPECT_EQ(game.Snapshot(), before);
  EXPECT_FALSE(work.Exists("update.log"));
}

TEST_F(VerifyTest, AnotherGameExits12AndItsIdCanBeGiven) {
  game.Write("update.ini", "[Setting]\r\nGame=other\r\nVersion=0.7.178\r\n");
  ProcessResult r = Against(PackageOf(GoodEntries()));
  EXPECT_EQ(r.status, 12) << r.out;
  EXPECT_NE(r.out.find("(game id kv): not a game directory\n"), std::string::npos) << r.out;
  EXPECT_EQ(json::parse(Against(PackageOf(GoodEntries()), {"--json"}).out)["against"]["game_dir_accepted"], false);

  // OTHER matches Game=other, so case does not count, and with the version still 0.7.178 the dry
  // run goes through.
  EXPECT_EQ(Against(PackageOf(GoodEntries()), {"--game-id", "OTHER"}).status, 0);
}

TEST_F(VerifyTest, ANonexistentDirectoryExits12) {
  PackageParts s;
  s.base_version = kVersion;
  ProcessResult r = RunCli({"verify", WritePackage(EncodePackage(s)), "--against", game.engine() + "-absent"});
  EXPECT_EQ(r.status, 12) << r.out;
}

TEST_F(VerifyTest, ABarOnATerminalBesideTheReport) {
#ifdef _WIN32
  GTEST_SKIP() << "no pseudo-terminal under Windows";
#else
  ProcessResult r = RunCli({"verify", WritePackage(PackageOf(GoodEntries())), "--against", game.engine()}, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("verify  ["), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dry run ["), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("] 100%"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("would apply"), std::string::npos) << r.out;
#endif
}

TEST_F(VerifyTest, AReportThatCannotBeWrittenExits74) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full under Windows";
#else
  const std::string package = WritePackage(PackageOf(GoodEntries()));
  // /dev/full opens normally and fails writes as if the disk were full. exec puts the CLI in the
  // shell's place, so the status is the CLI's own, and the single quotes keep paths with spaces
  // whole.
  ProcessResult r = RunProcess({"/bin/sh", "-c",
                                std::string("exec '") + SELFPATCH_CLI + "' verify --against '" + game.engine() + "' '" +
                                    package + "' >/dev/full"},
                               ProcessOptions());
  EXPECT_EQ(r.status, 74) << r.err;
  EXPECT_NE(r.err.find("could not be written"), std::string::npos) << r.err;
#endif
}

TEST_F(VerifyTest, AnotherInstalledVersionExits10) {
  // update.ini is a whole entry in the package, so its changed text is no file difference; the
  // version alone decides the status.
  game.Write("update.ini", "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n");
  ProcessResult r = Against(PackageOf(GoodEntries()));
  EXPECT_EQ(r.status, 10) << r.out;
  EXPECT_NE(r.out.find("version         installed 0.7.179 (7179), base_version 0.7.178: differs\n"), std::string::npos)
      << r.out;
  const json a = json::parse(Against(PackageOf(GoodEntries()), {"--json"}).out)["against"];
  EXPECT_EQ(a["installed_version"], 7179);
  EXPECT_EQ(a["version_matches"], false);
}

}  // namespace
