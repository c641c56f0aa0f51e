// `selfpatch make-installer` and `selfpatch inspect` of an .exe as processes, on stubs built in
// code: what is written and printed, re-stamping, and every refusal leaving no output behind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

#include "engine/installer_limit.h"
#include "tests/e2e/cli/cli_fixture.h"
#include "tests/support/pe_fixture.h"
#include "tools/os/os.h"
#include "tools/pe/elevation.h"
#include "tools/pe/installer_stamp.h"
#include "tools/pe/pe_image.h"

namespace {

using nlohmann::json;

// A text as a terminal passes it: UTF-8 on Linux, the ANSI code page (936) on Windows.
std::string Arg(const std::string& utf8) {
#ifdef _WIN32
  // The process receives its arguments in the ANSI code page on Windows, so passing the UTF-8
  // bytes unchanged would garble the Chinese texts.
  std::string cp936;
  Utf8ToCp936(utf8, &cp936);
  return cp936;
#else
  return utf8;
#endif
}

// One whole entry and one skip, the counts the summaries are checked against. It has no
// update.ini, so the package names no game and the id comes from the stub or from --game-id. Tests
// call this again to compare bytes, so it must give the same result each time.
std::string Package() { return PackageOf({WholeFileEntry("a.txt", "new a"), SkipEntry("b.txt")}); }

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class MakeInstallerTest : public CliFixture, public ::testing::Test {
 protected:
  // Gives the full path that the command line needs, while the work directory's own methods take
  // the bare name.
  std::string Path(const std::string& name) const { return work.native() + "/" + name; }

  // make-installer with the stub and package files of these bytes, writing out.exe.
  ProcessResult Make(const Bytes& stub, const std::string& package, const std::vector<std::string>& options = {},
                     const std::string& out = "out.exe") {
    // Each call writes stub.exe anew, so a test can call Make several times and later find the
    // last stub still in the work directory.
    work.Write("stub.exe", AsText(stub));
    std::vector<std::string> args = {"make-installer",      "--stub", Path("stub.exe"), "--package",
                                     WritePackage(package), "-o",     Path(out)};
    args.insert(args.end(), options.begin(), options.end());
    return RunCli(args);
  }

  // Reads out.exe whatever name was passed to Make, so it is of use only after a run with the
  // default output name.
  Bytes Out() const { return AsBytes(work.Read("out.exe")); }

  InstallerView Carried() const {
    InstallerView view;
    std::string why;
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function must return a
    // view. After a failure the caller goes on with whatever was filled in.
    EXPECT_EQ(ReadInstaller(Out(), &view, &why), 0) << why;
    return view;
  }
};

TEST_F(MakeInstallerTest, WritesTheInstallerAndSaysWhatItCarries) {
  ProcessResult r = Make(MakePeFixture(InstallerLikeResources()), Package(),
                         {"--default-dir", Arg("D:\\游戏\\天空之城"), "--game-id", Arg("天空")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"base version    0.7.178\n", "entries         2: 1 whole, 0 in-place, 1 skip\n",
                           "default dir     D:\\游戏\\天空之城\n", "game id         天空\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  // The size printed is that of the package inside and not of the finished installer.
  EXPECT_NE(r.out.find("(" + std::to_string(Package().size()) + " bytes)"), std::string::npos) << r.out;
  const InstallerView view = Carried();
  // Stops the test before a negative index, which stands for no package, is used on the resources
  // below.
  ASSERT_GE(view.package_index, 0);
  // The package must be carried byte for byte, not unpacked or encoded again.
  EXPECT_EQ(AsText(view.resources[view.package_index].data), Package());
  EXPECT_EQ(view.default_dir, u"D:\\游戏\\天空之城");
  EXPECT_EQ(view.game_id, u"天空");
  // The output is written under a temporary name first; none may remain after success.
  EXPECT_FALSE(work.Exists("out.exe.tmp"));
}

// Windows elevates an installer whose manifest requests no level by its file name alone.
struct NameCase {
  const char* out;      // OUT, below the work directory
  const char* keyword;  // the word that makes Windows elevate it; empty: none
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.out; }

class MakeInstallerNameTest : public MakeInstallerTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(MakeInstallerNameTest, SaysHowWindowsWillRunIt) {
  const NameCase& c = GetParam();
  // Only the case that writes into this folder needs it, since the output's directory must exist.
  // For the others it makes no difference.
  work.MakeDir("setup-files");
  // The fixture's manifest requests no execution level, which leaves the file name as the only
  // thing that decides.
  ProcessResult r = Make(MakePeFixture(InstallerLikeResources()), Package(), {}, Arg(c.out));
  ASSERT_EQ(r.status, 0) << r.err;
  const bool elevated = *c.keyword != '\0';
  const std::string line = elevated
                               ? std::string("elevation       administrator: the name holds \"") + c.keyword + "\"\n"
                               : "elevation       none: Windows runs it with the player's rights\n";
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  // Compares two truth values, so the test fails both when the warning is missing and when it
  // appears for a name that does elevate.
  EXPECT_EQ(r.err.find("warning: ") != std::string::npos, !elevated) << r.err;
  if (!elevated) {
    EXPECT_NE(r.err.find("without administrator rights"), std::string::npos) << r.err;
    // Windows redirects a 32-bit program's writes to protected folders into the user's
    // VirtualStore when it runs without rights and requests no level, so a patch could seem to
    // succeed while the game stays unchanged.
    EXPECT_NE(r.err.find("VirtualStore"), std::string::npos) << r.err;
  }

  ProcessResult j = Make(MakePeFixture(InstallerLikeResources()), Package(), {"--json"}, Arg(c.out));
  ASSERT_EQ(j.status, 0) << j.err;
  const json doc = json::parse(j.out);
  EXPECT_EQ(doc["elevation"], elevated ? "administrator" : "none");
  // A name without a keyword gives an empty string here, not null.
  EXPECT_EQ(doc["elevation_keyword"], c.keyword);
}

// The keyword may stand anywhere in the file name and in either case, as in KV_PATCH. Two of them
// are stems: "instal" is found in Installer and "upgrad" in Upgrade.
const NameCase kNames[] = {
    {"game-1.2.exe", ""},
    {"天空补丁.exe", ""},
    {"setup-files/game.exe", ""},  // the folder's name does not count
    {"game-setup-1.2.exe", "setup"},
    {"KV_PATCH_0.7.179.EXE", "patch"},
    {"Installer.exe", "instal"},
    {"kv-update.exe", "update"},
    {"Upgrade.exe", "upgrad"},
};

INSTANTIATE_TEST_SUITE_P(Names, MakeInstallerNameTest, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           // Test names allow only letters, digits and underscores, so the file
                           // names with their dots, dashes and Chinese characters cannot serve;
                           // the index does.
                           return "n" + std::to_string(info.index);
                         });

TEST_F(MakeInstallerTest, ASummaryThatCannotBeWrittenExits74) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full under Windows";
#else
  work.Write("stub.exe", AsText(MakePeFixture(InstallerLikeResources())));
  const std::string package = WritePackage(Package());
  // Goes through a shell because stdout has to be /dev/full, where each write fails as on a full
  // disk. With exec the program replaces the shell, so the status is its own.
  ProcessResult r = RunProcess({"/bin/sh", "-c",
                                std::string("exec '") + SELFPATCH_CLI + "' make-installer --stub '" + Path("stub.exe") +
                                    "' --package '" + package + "' -o '" + Path("out.exe") + "' >/dev/full"},
                               ProcessOptions());
  EXPECT_EQ(r.status, 74) << r.err;
  EXPECT_NE(r.err.find("cannot write the report"), std::string::npos) << r.err;
  // The installer is finished before the summary is printed, so losing the summary does not take
  // it away.
  EXPECT_TRUE(work.Exists("out.exe"));
#endif
}

TEST_F(MakeInstallerTest, JsonKeepsTheStubsStrings) {
  // Neither option is given and the package has no update.ini, so both strings must come from the
  // stub.
  ProcessResult r = Make(MakePeFixture(InstallerLikeResources(u"C:\\Old", u"old")), Package(), {"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["base_version_text"], "0.7.178");
  // JSON objects compare by content, so the order of the keys does not matter.
  EXPECT_EQ(doc["entries"], json({{"total", 2}, {"whole", 1}, {"in_place", 0}, {"skip", 1}}));
  EXPECT_EQ(doc["package_size"], Package().size());
  EXPECT_EQ(doc["installer_size"], Out().size());
  EXPECT_EQ(doc["default_dir"], "C:\\Old");
  EXPECT_EQ(doc["default_dir_from_stub"], true);
  EXPECT_EQ(doc["game_id"], "old");
}

TEST_F(MakeInstallerTest, RestampingGivesTheSameBytes) {
  const Bytes stub = MakePeFixture(InstallerLikeResources());
  ASSERT_EQ(Make(stub, Package(), {"--game-id", "one"}).status, 0);
  const Bytes once = Out();
  // The installer just made serves as the stub, without options: its id "one" has to be kept and
  // its old package replaced by the same one, which gives the same bytes.
  ASSERT_EQ(Make(once, Package()).status, 0);
  EXPECT_EQ(Out(), once);
  ASSERT_EQ(Make(once, Package(), {"--game-id", "two", "--default-dir", "E:\\g"}).status, 0);
  // Read before the next Make, which overwrites out.exe.
  const Bytes restamped = Out();
  ASSERT_EQ(Make(stub, Package(), {"--game-id", "two", "--default-dir", "E:\\g"}).status, 0);
  // Stamping over an installer equals stamping the bare stub with the same options, so nothing of
  // the earlier id or package stays behind.
  EXPECT_EQ(restamped, Out());
}

// Without --game-id the installer checks folders against the Game of the update.ini its package
// writes: put in over the stock stub's kv, and a stub of another game refused naming both.
struct GameIdCase {
  const char* name;
  std::u16string stub_id;
  // Null and the empty string are different cases: null leaves update.ini out of the package,
  // while "" writes one whose Game= has no value.
  const char* package_game;  // the Game= of the package's update.ini; null: no update.ini entry
  std::vector<std::string> options;
  int status;
  std::u16string carried;  // the installer's id when written
  const char* source;      // game_id_source in --json
};

void PrintTo(const GameIdCase& c, std::ostream* os) { *os << c.name; }

// The first row replaces the stock kv. The second shows that the ids are compared without regard
// to case and that the stub's spelling is kept. With --game-id the stub's id is not compared, so
// Other raises no refusal there.
const GameIdCase kGameIdCases[] = {
    {"StockStubTakesThePackagesGame", u"kv", "StarHaven", {}, 0, u"StarHaven", "package"},
    {"StubOfTheSameGameIsKept", u"STARHAVEN", "StarHaven", {}, 0, u"STARHAVEN", "stub"},
    {"StubOfAnotherGameIsRefused", u"Other", "StarHaven", {}, 5, u"", nullptr},
    {"GivenIdWins", u"Other", "StarHaven", {"--game-id", "Mine"}, 0, u"Mine", "given"},
    {"PackageWithoutGameKeepsTheStubs", u"Other", "", {}, 0, u"Other", "stub"},
    {"PackageWithoutIniKeepsTheStubs", u"kv", nullptr, {}, 0, u"kv", "stub"},
};

class MakeInstallerGameIdTest : public MakeInstallerTest, public ::testing::WithParamInterface<GameIdCase> {};

TEST_P(MakeInstallerGameIdTest, TakesTheGameFromThePackage) {
  const GameIdCase& c = GetParam();
  std::vector<EntrySpec> entries = {WholeFileEntry("a.txt", "new a")};
  if (c.package_game)
    entries.push_back(
        WholeFileEntry("update.ini", std::string("[Setting]\r\nGame=") + c.package_game + "\r\nVersion=0.7.179\r\n"));
  // Copied because the parameter is const and --json has to be added.
  std::vector<std::string> options = c.options;
  options.push_back("--json");
  ProcessResult r = Make(MakePeFixture(InstallerLikeResources(u"D:\\g", c.stub_id)), PackageOf(entries), options);
  ASSERT_EQ(r.status, c.status) << r.err;
  if (c.status != 0) {
    // The names are fixed in this text because one row is refused. Another refused row with other
    // names would need them taken from the case.
    EXPECT_NE(r.err.find("the stub's game id Other differs from the package's update.ini Game=StarHaven"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(work.Exists("out.exe"));
    // A refused run has no installer to read and a null source, so the checks below do not apply.
    return;
  }
  EXPECT_EQ(Carried().game_id, c.carried);
  EXPECT_EQ(json::parse(r.out)["game_id_source"], c.source);
}

INSTANTIATE_TEST_SUITE_P(Stubs, MakeInstallerGameIdTest, ::testing::ValuesIn(kGameIdCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The identifier's limit counts code page 936 bytes: 31 fit, 32 do not.
TEST_F(MakeInstallerTest, IdentifierOf31BytesFits) {
  // One byte for k and two for each of 15 characters make 31. The same text has 46 bytes in UTF-8,
  // so counting those would refuse it. The refusal table has the next step, 16 characters and 32
  // bytes.
  ProcessResult r = Make(MakePeFixture(InstallerLikeResources()), Package(),
                         {"--game-id", Arg("k" + std::string("天空之城天空之城天空之城天空之"))});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Carried().game_id, u"k天空之城天空之城天空之城天空之");
}

struct Refusal {
  const char* name;
  // Called in the test body, so a stub is built only for the case that runs.
  std::function<Bytes()> stub;
  std::function<std::string()> package;
  std::vector<std::string> options;
  int status;
  // A part of the message is enough; the rest may change without breaking the test.
  const char* message;  // in stderr
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

Bytes Fixture() { return MakePeFixture(InstallerLikeResources()); }

// Returns the fixture with one field of its optional header overwritten, `field` being the offset
// from the header's start. Offset 0 is the magic, where 0x20B means PE32+. The other use adds 4 to
// the 8-byte resource directory entry to reach its size, and a size of 0 means no resources.
Bytes Patched(uint32_t field, uint32_t value, int width) {
  Bytes b = Fixture();
  PeImage image;
  std::string why;
  // The result is not checked because the fixture is a valid image; it is parsed only to learn
  // where the optional header starts.
  ReadPeImage(b, &image, &why);
  const uint32_t at = image.optional_offset + field;
  // A width of 2 writes two bytes and any other value writes four.
  if (width == 2)
    Put16(&b, at, static_cast<uint16_t>(value));
  else
    Put32(&b, at, value);
  return b;
}

// The status tells whose fault it is: 3 for the stub, 2 for the package, 64 for the command line.
// The long directory is one byte over its limit, 3 for the drive and backslash plus 257, which
// makes 260.
const Refusal kRefusals[] = {
    {"truncated_stub",
     [] {
       Bytes b = Fixture();
       // Cuts the file in half, so that the headers point to data past its end.
       b.resize(b.size() / 2);
       return b;
     },
     Package,
     {},
     3,
     "ends inside"},
    {"not_pe", [] { return AsBytes("MZ but nothing more of an executable"); }, Package, {}, 3, "cannot be used"},
    {"package_as_stub", [] { return AsBytes(Package()); }, Package, {}, 3, "not a Windows executable"},
    {"pe32_plus", [] { return Patched(0, 0x20B, 2); }, Package, {}, 3, "PE32+"},
    {"no_resources",
     [] { return Patched(kOptDirectories + 8 * kDirResource + 4, 0, 4); },
     Package,
     {},
     3,
     "no resources"},
    {"broken_package",
     Fixture,
     [] {
       std::string p = Package();
       // Flips one bit at byte 20, inside the header, which runs from byte 8 to byte 35. The
       // length stays the same, so only the content is at fault.
       p[20] ^= 1;
       return p;
     },
     {},
     2,
     "breaks a rule"},
    {"dir_over_259_bytes", Fixture, Package, {"--default-dir", "D:\\" + std::string(257, 'd')}, 64, "at most 259"},
    {"id_over_31_bytes", Fixture, Package, {"--game-id", Arg("天空之城天空之城天空之城天空之城")}, 64, "at most 31"},
    {"empty_id", Fixture, Package, {"--game-id", ""}, 64, "empty"},
#ifndef _WIN32  // Linux arguments are UTF-8; this one has no code page 936 form
    {"dir_without_cp936_form", Fixture, Package, {"--default-dir", "D:\\\xF0\x9F\x98\x80"}, 64, "code page 936"},
#endif
};

class MakeInstallerRefusalTest : public MakeInstallerTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MakeInstallerRefusalTest, LeavesNoOutput) {
  const Refusal& c = GetParam();
  // With an earlier file in place the test can tell a refusal that leaves the output alone from
  // one that empties or deletes it.
  work.Write("out.exe", "an earlier installer");
  ProcessResult r = Make(c.stub(), c.package(), c.options);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // The reason goes to stderr alone, so a script that reads stdout gets no partial summary.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(work.Read("out.exe"), "an earlier installer");
  EXPECT_FALSE(work.Exists("out.exe.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Stubs, MakeInstallerRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A package past the largest installer the stub can run (a sparse file: the refusal comes before
// it is read) leaves no installer, and the message says why.
TEST_F(MakeInstallerTest, PackageOverWhatTheInstallerCanRunIsRefused) {
  work.Write("stub.exe", AsText(Fixture()));
  work.Write("big.bin", "");
  // Sets the length without writing data, so the test needs no gigabyte on disk where the file
  // system supports sparse files. One byte over the limit is the smallest package that must be
  // refused.
  std::filesystem::resize_file(Path("big.bin"), kMostInstallerBytes + 1);
  ProcessResult r =
      RunCli({"make-installer", "--stub", Path("stub.exe"), "--package", Path("big.bin"), "-o", Path("out.exe")});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_NE(r.err.find("1073741825 bytes or more, over the 1073741824 (1024 MiB) the installer can run: a 32-bit "
                       "program, its image, the package inside it, is mapped whole"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(work.Exists("out.exe"));
  EXPECT_FALSE(work.Exists("out.exe.tmp"));
}

// --allow-large lets a package past the limit through to the checks that follow (here the sparse
// file's zeros break the format, so nothing is written), and --help says what it does.
TEST_F(MakeInstallerTest, AllowLargeGoesPastTheLimit) {
  ProcessResult help = RunCli({"make-installer", "--help"});
  EXPECT_NE(help.out.find("--allow-large"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("not a measurement"), std::string::npos) << help.out;

  // The name holds "patch", so the elevation warning is not given and stderr can be required to be
  // empty.
  ProcessResult small = Make(Fixture(), Package(), {"--allow-large"}, "game-patch.exe");
  EXPECT_EQ(small.status, 0) << small.err;
  EXPECT_EQ(small.err, "");
#ifndef _WIN32  // the 32-bit CLI cannot hold the gigabyte it would read
  work.Write("stub.exe", AsText(Fixture()));
  work.Write("big.bin", "");
  std::filesystem::resize_file(Path("big.bin"), kMostInstallerBytes + 1);
  ProcessResult r = RunCli({"make-installer", "--stub", Path("stub.exe"), "--package", Path("big.bin"), "-o",
                            Path("out.exe"), "--allow-large"});
  // The same file exits 6 without the option. Status 2 shows that the size check was passed and
  // the content was read and judged.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("breaks a rule"), std::string::npos) << r.err;
  EXPECT_FALSE(work.Exists("out.exe"));
#endif
}

TEST_F(MakeInstallerTest, MissingStubIsUnreadable) {
  // Calls RunCli directly because Make would create the stub.
  ProcessResult r = RunCli(
      {"make-installer", "--stub", Path("absent.exe"), "--package", WritePackage(Package()), "-o", Path("out.exe")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
  EXPECT_FALSE(work.Exists("out.exe"));
}

// inspect of an .exe: its resources, strings and package; 2 without a package, 3 when broken.
// --execution-level: the manifest requests that level, and the summary says how Windows runs
// the installer; without it the stub's manifest stays byte for byte.
TEST_F(MakeInstallerTest, ExecutionLevelIsWrittenIntoTheManifest) {
  const std::vector<std::pair<std::string, std::string>> levels = {
      {"asInvoker", "none"}, {"highestAvailable", "highest-available"}, {"requireAdministrator", "administrator"}};
  for (const auto& [level, elevation] : levels) {
    SCOPED_TRACE(level);
    ProcessResult r = Make(Fixture(), Package(), {"--execution-level", level, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["execution_level"], level);
    EXPECT_EQ(doc["elevation"], elevation);
    // Even asInvoker, which does not elevate, gives no warning: the level was requested
    // explicitly, unlike an out.exe whose manifest is silent.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    std::string manifest;
    // The loop's reference to the resources member keeps the temporary view alive until the loop
    // ends. A function that returned a reference into the view would not do so.
    for (const Resource& res : Carried().resources)
      if (res.type == ResourceKey::Number(kRtManifest)) manifest = AsText(res.data);
    EXPECT_EQ(manifest, ManifestRequesting(level));
    // Spelled out beside the comparison with ManifestRequesting, which by itself would accept a
    // mistake in that function.
    EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>"),
              std::string::npos);
  }
  ProcessResult plain = Make(Fixture(), Package(), {"--json"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(json::parse(plain.out)["execution_level"].is_null());
  for (const Resource& res : Carried().resources)
    if (res.type == ResourceKey::Number(kRtManifest)) {
      EXPECT_EQ(AsText(res.data), "<assembly manifestVersion=\"1.0\">\r\n</assembly>");
    }
  // A level outside the three names is a mistake on the command line and exits 64.
  EXPECT_EQ(Make(Fixture(), Package(), {"--execution-level", "asAdministrator"}).status, 64);
}

TEST_F(MakeInstallerTest, InspectListsTheInstallersResources) {
  ASSERT_EQ(Make(Fixture(), Package(), {"--game-id", "kv2"}).status, 0);
  ProcessResult r = RunCli({"inspect", "--json", Path("out.exe")});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  std::vector<std::string> listed;
  // dump() puts quotes around a string name and none around a number, so PATCH_DATA is expected in
  // quotes and the ids are not.
  for (const json& res : doc["resources"])
    listed.push_back(res["type_name"].get<std::string>() + " " + res["name"].dump() + " " +
                     std::to_string(res["language"].get<int>()) + " " + std::to_string(res["size"].get<size_t>()));
  // The resources are listed by ascending type number. A string block holds 16 strings, each after
  // a two-byte length, which makes 32 bytes; 17 + 3 UTF-16 units add 40, the 3 being those of
  // "kv2". Another id in this test changes that size.
  const std::vector<std::string> expected = {"ICON 1 2052 4264",
                                             "DIALOG 101 2052 352",
                                             "STRING 1 2052 " + std::to_string(32 + 2 * (17 + 3)),
                                             "RCDATA \"PATCH_DATA\" 0 " + std::to_string(Package().size()),
                                             "GROUP_ICON 103 2052 20",
                                             "MANIFEST 1 1033 45"};
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(doc["game_id"], "kv2");
  EXPECT_EQ(doc["package"]["well_formed"], true);
  EXPECT_EQ(doc["package"]["entry_count"], 2);

  // Make left the bare stub behind. It is a readable executable without a package, so the report
  // is still printed and the status is 2.
  r = RunCli({"inspect", Path("stub.exe")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("package         none"), std::string::npos) << r.out;

  // The first 300 bytes still look like an executable but end too early, so inspect exits 3, the
  // status make-installer gives for such a stub.
  work.Write("broken.exe", AsText(Fixture()).substr(0, 300));
  r = RunCli({"inspect", Path("broken.exe")});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("ends inside"), std::string::npos) << r.err;
}

}  // namespace
