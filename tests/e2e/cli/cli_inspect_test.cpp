// `selfpatch inspect` as a process: the report of a good package in text and JSON, each broken
// rule named with exit status 2, warnings, and the bound on the entries shown.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>

#include "tests/e2e/cli/cli_fixture.h"

namespace {

using nlohmann::json;

// "数据\文件.dat" in code page 936.
const std::string kChinesePathCp936 = "\xCA\xFD\xBE\xDD\\\xCE\xC4\xBC\xFE.dat";
// The same path as the constant above in the encoding of the report. The package stores code page
// 936 bytes, so a test that finds this text proves the conversion to UTF-8.
const std::string kChinesePathUtf8 = "数据\\文件.dat";

std::vector<EntrySpec> GoodEntries() {
  // A block's first number counts the old bytes kept since the end of the block before it. Over
  // "0123456789", {2, "XY"} keeps 01 and writes XY at 2 and 3, then {3, "Z"} keeps 456 and writes
  // Z at 7, which gives "01XY456Z89".
  return {InPlaceEntry("data\\main.dat", 10, {{2, "XY"}, {3, "Z"}}, Md5Of("0123456789"), Md5Of("01XY456Z89")),
          SkipEntry("skipped.dat"), WholeFileEntry(kChinesePathCp936, "fresh content"),
          WholeFileEntry("update.ini", kIni)};
}

// The rows of the entry table, split at blanks.
std::vector<std::vector<std::string>> EntryRows(const std::string& report) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(report);
  std::string line;
  bool in_table = false;
  while (std::getline(lines, line)) {
    // The heading row starts the table and is not itself a row. Matching at the start of the line
    // keeps a path that contains "index " from being taken for it.
    if (line.rfind("index ", 0) == 0) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    // An empty line ends the table, so whatever the report prints below it is not parsed as
    // entries.
    if (line.empty()) break;
    std::istringstream words(line);
    std::vector<std::string> row;
    // Any run of blanks separates two cells, so column widths do not matter. A path with a blank
    // in it would fall into several cells, which is why the paths in these packages have none.
    for (std::string w; words >> w;) row.push_back(w);
    rows.push_back(row);
  }
  return rows;
}

class InspectTest : public CliFixture, public ::testing::Test {
 protected:
  // Writes the bytes to a package file and runs inspect on it. The options come before the path on
  // the command line.
  ProcessResult Inspect(const std::string& bytes, const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = {"inspect"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(WritePackage(bytes));
    return RunCli(args);
  }
};

TEST_F(InspectTest, TextShowsHeaderAndOneRowPerEntry) {
  // Encoded a second time by itself because the header's size and digest describe the unpacked
  // payload, while the package holds it compressed.
  const std::string payload = EncodePayload(GoodEntries());
  ProcessResult r = Inspect(PackageOf(GoodEntries()));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& line : {
           // The plain literals are wrapped in std::string because a braced list in a range-for
           // needs one element type, and the joined lines are std::string already.
           std::string("format version  1\n"),
           std::string("header size     28\n"),
           std::string("base version    0.7.178 (7178)\n"),
           std::string("flags           0x01 (compressed)\n"),
           "payload size    " + std::to_string(payload.size()) + "\n",
           "payload md5     " + DigestHex(Md5Of(payload)) + " (matches)\n",
           std::string("entries         4\n"),
           std::string("well formed\n"),
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
  // index, kind, file size, data size, blocks, old md5, new md5 ("-" when empty), path
  const std::vector<std::vector<std::string>> rows = {
      {"0", "in-place", "10", "19", "2", DigestHex(Md5Of("0123456789")), DigestHex(Md5Of("01XY456Z89")),
       "data\\main.dat"},
      {"1", "skip", "0", "0", "-", "-", "-", "skipped.dat"},
      {"2", "whole", "13", "13", "-", "-", DigestHex(Md5Of("fresh content")), kChinesePathUtf8},
      {"3", "whole", std::to_string(std::strlen(kIni)), std::to_string(std::strlen(kIni)), "-", "-",
       DigestHex(Md5Of(kIni)), "update.ini"},
  };
  // Comparing whole tables also catches a missing, extra or reordered row. The data size 19 of the
  // first entry is 3 bytes of new content (XY and Z) plus 16 bytes that describe its two blocks.
  EXPECT_EQ(EntryRows(r.out), rows) << r.out;
}

TEST_F(InspectTest, JsonHoldsTheSameAsOneDocument) {
  const std::string payload = EncodePayload(GoodEntries());
  ProcessResult r = Inspect(PackageOf(GoodEntries()), {"--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["magic"], "MXUD");
  EXPECT_EQ(doc["format_version"], 1);
  EXPECT_EQ(doc["header_size"], 28);
  EXPECT_EQ(doc["header"]["base_version"], 7178);
  EXPECT_EQ(doc["header"]["base_version_text"], "0.7.178");
  EXPECT_EQ(doc["header"]["compressed"], true);
  EXPECT_EQ(doc["header"]["payload_size"], payload.size());
  EXPECT_EQ(doc["header"]["payload_md5"], DigestHex(Md5Of(payload)));
  EXPECT_EQ(doc["payload"]["digest_matches"], true);
  EXPECT_EQ(doc["entry_count"], 4);
  ASSERT_EQ(doc["entries"].size(), 4u);
  const json& in_place = doc["entries"][0];
  EXPECT_EQ(in_place["kind"], "in-place");
  EXPECT_EQ(in_place["path"], "data\\main.dat");
  EXPECT_EQ(in_place["file_size"], 10);
  EXPECT_EQ(in_place["data_size"], 19);
  EXPECT_EQ(in_place["blocks"], 2);
  EXPECT_EQ(in_place["old_md5"], DigestHex(Md5Of("0123456789")));
  const json& skip = doc["entries"][1];
  EXPECT_EQ(skip["kind"], "skip");
  // What the text report shows as "-" is null in JSON, so a reader can tell an absent digest from
  // a string.
  EXPECT_TRUE(skip["old_md5"].is_null());
  EXPECT_TRUE(skip["new_md5"].is_null());
  const json& whole = doc["entries"][2];
  EXPECT_EQ(whole["kind"], "whole");
  EXPECT_EQ(whole["path"], kChinesePathUtf8);
  // Offsets count from the start of the payload, and each entry has a 300-byte head. Entry 0 takes
  // 300 + 19, entry 1 is a skip with a head and no data, so entry 2 starts at 619.
  EXPECT_EQ(whole["offset"], 300 + 19 + 300);
  EXPECT_TRUE(whole["blocks"].is_null());
  EXPECT_EQ(whole["new_md5"], DigestHex(Md5Of("fresh content")));
  EXPECT_EQ(doc["well_formed"], true);
  EXPECT_TRUE(doc["errors"].empty());
  EXPECT_TRUE(doc["warnings"].empty());
}

// A package that breaks one rule, and the rule inspect must name first.
struct BrokenCase {
  // Becomes the last part of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  // A function and not a finished string, so that the package is built when its test runs and not
  // while static objects are being initialized.
  std::string (*package)();
  const char* rule;
  bool shows_entries;  // the payload could be read, so the entries are listed
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures; without it
// the struct would be dumped as raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// The sound package that the cases below start from, each changing what it needs to break its
// rule. Its only entry is a.txt, the path the tests expect when a single entry is listed.
PackageParts GoodSpec() {
  PackageParts layout;
  layout.base_version = kVersion;
  layout.payload = EncodePayload({WholeFileEntry("a.txt", "a")});
  return layout;
}

// Puts a sound entry before the broken one, so the test can check that the fault in the second
// does not hide the first.
std::string WithOneEntry(const EntrySpec& e) { return PackageOf({WholeFileEntry("first.txt", "1"), e}); }

// Two cases are cut one byte short of a boundary. Short has 7 bytes of the 8-byte preamble and
// passes its length because the literal contains a zero byte; ShortHeader keeps 35 bytes where
// preamble and header need 8 + 28 = 36.
const BrokenCase kBroken[] = {
    {"Short", [] { return std::string("MXUD\x01\x00\x1c", 7); }, "short-package", false},
    {"BadMagic",
     [] {
       PackageParts s = GoodSpec();
       // Differs from "MXUD" read as a little-endian number only in the lowest byte, 0x58 in place
       // of 0x4D.
       s.magic = 0x44555858;
       return EncodePackage(s);
     },
     "bad-magic", false},
    {"FormatVersion2",
     [] {
       PackageParts s = GoodSpec();
       s.format_version = 2;
       return EncodePackage(s);
     },
     "format-version", false},
    {"ShortHeader", [] { return EncodePackage(GoodSpec()).substr(0, 35); }, "short-header", false},
    {"HeaderSizePastEnd",
     [] {
       PackageParts s = GoodSpec();
       s.header_size = 100;  // with 60 bytes after the preamble
       // The 60 bytes left after the preamble are more than the 28 a header needs, so the
       // short-header rule holds and only the declared 100 runs past the end.
       return EncodePackage(s).substr(0, 8 + 60);
     },
     "header-size-past-end", false},
    {"StoredSize",
     [] {
       PackageParts s = GoodSpec();
       s.compressed = false;
       // Without compression the stored bytes are the payload itself, so a single extra byte is an
       // error. After a compressed stream such bytes are only a warning, as BytesAfterTheStream
       // shows.
       s.trailing = "x";
       return EncodePackage(s);
     },
     "stored-size", false},
    {"DamagedStream",
     [] {
       PackageParts s = GoodSpec();
       // Begins with a valid bzip2 signature, so the failure comes from decoding what follows and
       // not from the first bytes.
       s.stored = "BZh9 this is no bzip2 stream";
       return EncodePackage(s);
     },
     "unpack", false},
    {"StreamYieldsOneByteMore",
     [] {
       PackageParts s = GoodSpec();
       // The header claims one byte less than the stream unpacks to; output beyond the claimed
       // size must be an error and not be cut off silently.
       s.payload_size = static_cast<uint32_t>(s.payload.size() - 1);
       return EncodePackage(s);
     },
     "unpack", false},
    {"StreamEndsEarly",
     [] {
       PackageParts s = GoodSpec();
       std::string stream = Compress(s.payload);
       s.stored = stream.substr(0, stream.size() / 2);
       return EncodePackage(s);
     },
     "unpack", false},
    {"HugePayloadSize",  // 4 GiB - 1 claimed: refused without that much memory
     [] {
       PackageParts s = GoodSpec();
       s.payload_size = 0xFFFFFFFF;
       return EncodePackage(s);
     },
     "unpack", false},
    {"Digest",
     [] {
       PackageParts s = GoodSpec();
       // The payload unpacks completely and only its digest is wrong, so the entries are still
       // expected in the report.
       s.payload_md5 = Md5Of("other");
       return EncodePackage(s);
     },
     "digest", true},
    {"EntryHead",
     [] {
       PackageParts s = GoodSpec();
       // One byte short of another 300-byte entry head. The complete a.txt before it must still be
       // listed.
       s.payload += std::string(299, '\0');
       return EncodePackage(s);
     },
     "entry-head", true},
    {"EntryData",
     [] {
       EntrySpec e = WholeFileEntry("b.txt", "b");
       // The second entry's data starts at 300 + 1 + 300 = 601. Adding this size in 32 bits gives
       // 345, which would seem to lie inside the 602-byte payload.
       e.data_size = 0xFFFFFF00;  // wraps the offset if added blindly
       return WithOneEntry(e);
     },
     "entry-data", true},
    {"PathNotTerminated",
     [] {
       EntrySpec e = WholeFileEntry("b.txt", "b");
       e.terminate_path = false;
       return WithOneEntry(e);
     },
     "path-not-terminated", true},
    {"Blocks",
     [] {
       // The digests are of made-up texts, which does no harm because inspect is given no game
       // file to compare them with.
       return WithOneEntry(InPlaceEntry("b.dat", 100, {{0, "xy", 50}}, Md5Of("o"), Md5Of("n")));
     },
     "blocks", true},
    {"PathEscapes", [] { return WithOneEntry(WholeFileEntry("..\\outside.txt", "b")); }, "path-escapes", true},
    {"PathTooLong", [] { return WithOneEntry(WholeFileEntry(std::string(255, 'p'), "b")); }, "path-too-long", true},
    // Accepted by the installer, yet rules of the format that verify holds a package to: inspect
    // gives the same verdict, and still lists what the payload holds.
    {"HeaderSize40",
     [] {
       PackageParts s = GoodSpec();
       // A good header declares 28. Unlike HeaderSizePastEnd, the payload can still be reached, so
       // a.txt is expected in the report.
       s.header_size = 40;
       return EncodePackage(s);
     },
     "header-size", true},
    {"WholeFileSize",
     [] {
       EntrySpec e = WholeFileEntry("a.txt", "a");
       e.file_size = 2;
       // Packed alone and not through WithOneEntry, because the test expects a.txt to be first
       // when one entry is listed.
       return PackageOf({e});
     },
     "whole-file-size", true},
    {"WholeFileDigest",
     [] {
       EntrySpec e = WholeFileEntry("a.txt", "a");
       e.new_md5 = Md5Of("b");
       return PackageOf({e});
     },
     "whole-file-digest", true},
};

// WithParamInterface is used because InspectTest already derives from testing::Test; TestWithParam
// would bring in a second copy of that base.
class InspectBrokenTest : public InspectTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(InspectBrokenTest, NamesTheBrokenRuleAndExits2) {
  const BrokenCase& c = GetParam();
  const std::string package = c.package();

  ProcessResult text = Inspect(package);
  EXPECT_EQ(text.status, 2);
  // The line breaks on both sides make the rule's name match as a whole line. This finds the rule
  // anywhere in the text; that it comes first is checked on the JSON below.
  EXPECT_NE(text.out.find(std::string("\nmalformed: ") + c.rule + "\n"), std::string::npos) << text.out;

  ProcessResult r = Inspect(package, {"--json"});
  EXPECT_EQ(r.status, 2);
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["well_formed"], false);
  ASSERT_FALSE(doc["errors"].empty()) << r.out;
  EXPECT_EQ(doc["errors"][0]["rule"], c.rule) << r.out;
  EXPECT_EQ(doc["package_size"], package.size());
  if (c.shows_entries) {
    EXPECT_FALSE(doc["entries"].empty()) << r.out;
    // The number of listed entries tells how the package was built: two mean WithOneEntry, whose
    // first is first.txt, and one means a.txt alone. A broken second entry must therefore be
    // listed too, or this would look for a.txt and fail.
    EXPECT_EQ(doc["entries"][0]["path"], doc["entries"].size() > 1 ? "first.txt" : "a.txt");
  } else {
    // Null and not 0: the payload could not be read, so the count is unknown, which differs from
    // an empty package.
    EXPECT_TRUE(doc["entry_count"].is_null()) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, InspectBrokenTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// Doubts, accepted and breaking no rule: exit 0 with a warning.
struct WarningCase {
  const char* name;
  std::string (*package)();
  const char* rule;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

const WarningCase kWarnings[] = {
    {"BytesAfterTheStream",
     [] {
       PackageParts s = GoodSpec();
       s.trailing = "tail";
       return EncodePackage(s);
     },
     "trailing-bytes"},
    {"BaseVersionNoVersionText",
     [] {
       PackageParts s = GoodSpec();
       // Has no version text to show, unlike 7178, which reads 0.7.178. The package is still well
       // formed.
       s.base_version = 1000000000;
       return EncodePackage(s);
     },
     "base-version"},
};

class InspectWarningTest : public InspectTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(InspectWarningTest, WarnsAndExits0) {
  const WarningCase& c = GetParam();
  ProcessResult r = Inspect(c.package(), {"--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["well_formed"], true);
  // Exactly one warning, so a case that also raises an unrelated doubt fails here.
  ASSERT_EQ(doc["warnings"].size(), 1u) << r.out;
  EXPECT_EQ(doc["warnings"][0]["rule"], c.rule);
  EXPECT_EQ(doc["entries"][0]["path"], "a.txt");
}

INSTANTIATE_TEST_SUITE_P(Rules, InspectWarningTest, ::testing::ValuesIn(kWarnings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InspectTest, ShowsAtMostMaxEntriesAndCountsTheRest) {
  // The entries share one path, and the run below still exits 0, so repeated skip entries break no
  // rule.
  std::vector<EntrySpec> entries(5, SkipEntry("s"));
  const std::string package = PackageOf(entries);

  ProcessResult r = Inspect(package, {"--json", "--max-entries", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const json doc = json::parse(r.out);
  // The count covers the whole package; only the list is cut to the limit, and entries_truncated
  // says that it was.
  EXPECT_EQ(doc["entry_count"], 5);
  EXPECT_EQ(doc["entries"].size(), 2u);
  EXPECT_EQ(doc["entries_truncated"], true);

  ProcessResult text = Inspect(package, {"--max-entries", "2"});
  EXPECT_NE(text.out.find("(3 more entries not shown"), std::string::npos) << text.out;
}

TEST_F(InspectTest, ControlCharactersInPathsAreEscaped) {
  // Control bytes are no Windows name: the rule is broken, and the path is shown escaped.
  ProcessResult r = Inspect(PackageOf({WholeFileEntry("a\x1b[2Jb\nc", "x")}));
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("[windows-name]"), std::string::npos) << r.out;
  // The escape byte and the line feed appear as the visible texts \x1b and \x0a, so the path stays
  // on one line. The c after 0a is the path's own last letter.
  EXPECT_NE(r.out.find("a\\x1b[2Jb\\x0ac\n"), std::string::npos) << r.out;
  // ESC [2J clears a terminal, so the raw byte must not appear anywhere in the output.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(InspectTest, MissingFileExits1) {
  ProcessResult r = RunCli({"inspect", work.native() + "/absent.bin"});
  // An unreadable file exits 1, apart from the 2 of a malformed package, and prints nothing on
  // stdout.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
}

}  // namespace
