// The game a run is for and the file it is read from, as processes: verify --against checks a
// folder against the Game of the update.ini the package writes unless --game-id is given, and
// says why a folder is refused in text and JSON; apply, verify and verify --against take an
// installer .exe (signed or not) and check folders against the installer's own id, as its
// dialog does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/cli/cli_fixture.h"
#include "tests/support/pe_fixture.h"
#include "tools/pe/installer_stamp.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/pe_result.h"

namespace {

using nlohmann::json;

const char kStarHaven[] = "[Setting]\r\nGame=StarHaven\r\nVersion=0.7.178\r\n";
const char kStarHavenNew[] = "[Setting]\r\nGame=StarHaven\r\nVersion=0.7.179\r\n";

std::string StarHavenPackage() {
  return PackageOf({WholeFileEntry("data\\new.dat", "new data"), WholeFileEntry("update.ini", kStarHavenNew)});
}

// An installer carrying `package` with the game id `game_id`; with `signed_image` an 8-byte
// certificate table appended and named by the security directory, as a signing tool leaves it.
std::string Installer(const std::string& package, const std::u16string& game_id, bool signed_image) {
  const Bytes stub = MakePeFixture(InstallerLikeResources());
  const Bytes data(package.begin(), package.end());
  StampValues values;
  values.package = &data;
  values.game_id = game_id;
  Bytes out;
  std::string why;
  EXPECT_EQ(StampInstaller(stub, values, &out, &why), 0) << why;
  if (signed_image) {
    PeImage image;
    EXPECT_EQ(ReadPeImage(out, &image, &why), kPeOk) << why;
    const uint32_t at = static_cast<uint32_t>(out.size());
    const unsigned char certificate[8] = {8, 0, 0, 0, 0, 2, 2, 0};  // length 8, revision 2, PKCS#7
    out.insert(out.end(), certificate, certificate + sizeof certificate);
    const uint32_t entry = image.optional_offset + kOptDirectories + 8 * kDirSecurity;
    for (int i = 0; i < 4; ++i) {
      out[entry + i] = static_cast<unsigned char>(at >> (8 * i));
      out[entry + 4 + i] = static_cast<unsigned char>(8 >> (8 * i));
    }
  }
  return std::string(out.begin(), out.end());
}

// verify --against a folder, without --game-id unless given: status, the reason line and the
// JSON fields.
struct FolderCase {
  const char* name;
  const char* folder_ini;
  std::vector<std::string> options;
  int status;
  const char* source;  // game_id_source
  const char* reason;  // null: accepted
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

const FolderCase kFolderCases[] = {
    {"PackagesGame", kStarHaven, {}, 0, "package", nullptr},
    {"StockIdFolder", kIni, {}, 12, "package", "update.ini has Game=kv, expected StarHaven"},
    {"GivenIdWins", kIni, {"--game-id", "KV"}, 0, "given", nullptr},
    {"NoIni", nullptr, {}, 12, "package", "no update.ini"},
};

class VerifyFolderTest : public CliFixture, public ::testing::TestWithParam<FolderCase> {};

TEST_P(VerifyFolderTest, ChecksTheFolderAgainstThePackagesGame) {
  const FolderCase& c = GetParam();
  if (c.folder_ini) game.Write("update.ini", c.folder_ini);
  std::vector<std::string> args = {"verify", WritePackage(StarHavenPackage()), "--against", game.engine()};
  args.insert(args.end(), c.options.begin(), c.options.end());
  ProcessResult text = RunCli(args);
  EXPECT_EQ(text.status, c.status) << text.out;
  if (c.reason) {
    EXPECT_NE(text.out.find(std::string("why: ") + c.reason), std::string::npos) << text.out;
  }

  args.push_back("--json");
  ProcessResult r = RunCli(args);
  EXPECT_EQ(r.status, c.status) << r.out;
  const json a = json::parse(r.out)["against"];
  EXPECT_EQ(a["game_id_source"], c.source);
  EXPECT_EQ(a["game_dir_accepted"], c.reason == nullptr);
  if (c.reason) {
    EXPECT_NE(a["game_dir_reason"].get<std::string>().find(c.reason), std::string::npos) << a;
    EXPECT_FALSE(a["game_dir_problem"].is_null());
  } else {
    EXPECT_TRUE(a["game_dir_problem"].is_null());
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, VerifyFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An installer as PACKAGE: what each command makes of it, signed and unsigned alike.
struct InstallerCase {
  const char* name;
  std::vector<std::string> command;  // before PACKAGE; "GAME" stands for the game folder
  std::u16string game_id;            // the installer's own
  int status;
};

void PrintTo(const InstallerCase& c, std::ostream* os) { *os << c.name; }

const InstallerCase kInstallerCases[] = {
    {"Verify", {"verify"}, u"StarHaven", 0},
    {"VerifyAgainst", {"verify", "--against", "GAME"}, u"StarHaven", 0},
    // The installer's own id is what its dialog checks, whatever its package writes.
    {"VerifyAgainstWithTheStubsId", {"verify", "--against", "GAME"}, u"kv", 12},
    {"VerifyAgainstGivenId", {"verify", "--against", "GAME", "--game-id", "starhaven"}, u"kv", 0},
    {"Apply", {"apply"}, u"StarHaven", 0},
    {"ApplyWithTheStubsId", {"apply"}, u"kv", 12},
};

class InstallerInputTest : public CliFixture, public ::testing::TestWithParam<std::tuple<InstallerCase, bool>> {};

TEST_P(InstallerInputTest, ReadsThePackageItCarries) {
  const auto& [c, signed_image] = GetParam();
  game.Write("update.ini", kStarHaven);
  const std::string exe = WritePackage(Installer(StarHavenPackage(), c.game_id, signed_image), "game-patch.exe");
  std::vector<std::string> args;
  for (const std::string& a : c.command) args.push_back(a == "GAME" ? game.engine() : a);
  // apply takes PACKAGE GAME_DIR; verify takes its options, then PACKAGE.
  if (c.command[0] == "apply") {
    args.push_back(exe);
    args.push_back(game.engine());
  } else {
    args.push_back(exe);
  }
  ProcessResult r = RunCli(args);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  if (c.command[0] == "apply" && c.status == 0) {
    EXPECT_EQ(game.Read("data/new.dat"), "new data");
  }
  if (c.status == 12) {
    EXPECT_NE((r.out + r.err).find("the installer's own"), std::string::npos) << r.out << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, InstallerInputTest,
                         ::testing::Combine(::testing::ValuesIn(kInstallerCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Signed" : "Unsigned");
                         });

// An executable without a package is no package: verify says so (2), apply reports its
// resource failure (1) with the reason first.
class InstallerWithoutPackage : public CliFixture, public ::testing::Test {};

TEST_F(InstallerWithoutPackage, IsRefusedWithTheReason) {
  game.Write("update.ini", kIni);
  const Bytes stub = MakePeFixture(InstallerLikeResources());
  const std::string exe = WritePackage(std::string(stub.begin(), stub.end()), "stub.exe");
  ProcessResult v = RunCli({"verify", exe});
  EXPECT_EQ(v.status, 2);
  EXPECT_NE(v.err.find("carries no package"), std::string::npos) << v.err;
  ProcessResult a = RunCli({"apply", exe, game.engine()});
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.err.rfind("selfpatch apply: cannot open " + exe + ": an executable that carries no package", 0), 0u)
      << a.err;
}

// One vocabulary for the same facts: build, inspect, verify and make-installer name a package's
// base version as a number with its text, and its entries by kind under entry_counts.
class JsonVocabulary : public CliFixture, public ::testing::Test {
 protected:
  nlohmann::json Json(const std::vector<std::string>& args) const {
    ProcessResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
  std::string At(const std::string& name) const { return work.native() + "/" + name; }
};

TEST_F(JsonVocabulary, EveryCommandNamesTheSameFactsAlike) {
  work.Write("old/update.ini", kIni);
  work.Write("old/same.txt", "same");
  work.Write("old/changed.dat", std::string(4096, 'a'));
  work.Write("new/update.ini", "[Setting]\r\nGame=kv\r\nVersion=0.7.179\r\n");
  work.Write("new/same.txt", "same");
  work.Write("new/changed.dat", std::string(4000, 'a') + std::string(96, 'b'));
  work.Write("new/added.txt", "new");
  const Bytes stub = MakePeFixture(InstallerLikeResources());
  work.Write("stub.exe", std::string(stub.begin(), stub.end()));
  const json build = Json({"build", At("old"), At("new"), "-o", At("p.bin"), "--keep-unchanged", "--json"});
  const json inspect = Json({"inspect", "--json", At("p.bin")});
  const json verify = Json({"verify", "--json", At("p.bin")});
  const json made =
      Json({"make-installer", "--stub", At("stub.exe"), "--package", At("p.bin"), "-o", At("x.exe"), "--json"});
  const json counts = build["entry_counts"];
  EXPECT_EQ(counts["total"], 4) << build;
  EXPECT_EQ(counts["skip"], 0);
  for (const json& other : {inspect["entry_counts"], verify["payload"]["entry_counts"], made["entry_counts"]})
    EXPECT_EQ(other, counts);
  for (const json& doc : {build, inspect["header"], verify["header"], made}) {
    EXPECT_EQ(doc["base_version"], 7178) << doc;
    EXPECT_EQ(doc["base_version_text"], "0.7.178") << doc;
  }
  EXPECT_EQ(build["new_version"], 7179);
  EXPECT_EQ(build["new_version_text"], "0.7.179");
}

}  // namespace
