// ApplyPackage up to the entry phase: format checks, version check and log line, payload
// unpacking, digest; and the worker's resource lookup.
#include "engine/apply_package.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/result_codes.h"
#include "engine/texts.h"
#include "tests/support/engine_run.h"

namespace {

// A package whose payload is one whole-file entry, as a starting point for damage.
PackageParts GoodSpec(bool compressed = true) {
  // Base version 7178 is what an update.ini at 0.7.178 reads as, so the package passes the version
  // check unless a case changes it. Each case then alters one aspect, which ties the expected code
  // to that change.
  PackageParts layout;
  layout.base_version = 7178;
  layout.compressed = compressed;
  layout.payload = EncodePayload({WholeFileEntry("new.txt", "fresh content\n")});
  return layout;
}

struct FirstHalfCase {
  const char* name;
  // A function rather than the bytes, so a package is built when its test runs and not while the
  // table is being registered.
  std::function<std::string()> package;
  int code;
  const char* text;  // null: the run passes the first half
  bool progress5;    // progress 5 precedes the error
};

// GoogleTest prints the parameter of a failing test through this, so the case's name appears
// instead of its raw bytes.
void PrintTo(const FirstHalfCase& c, std::ostream* os) { *os << c.name; }

class FirstHalf : public ::testing::TestWithParam<FirstHalfCase> {};

// The events are compared whole, so a second error or a closing Progress(100) would fail the test.
// The entry phase differs: there a failure is followed by Progress(100).
TEST_P(FirstHalf, ReportsItsFailureOnceAndTouchesNothing) {
  const FirstHalfCase& c = GetParam();
  TempDir game;
  MakeGame(game);
  auto before = game.Snapshot();
  RunResult r = RunPackage(game.engine(), c.package());

  EXPECT_EQ(r.code, c.code);
  // Cases without a text check only the code and the stop flag, since the run goes on into the
  // entry phase and changes the directory.
  if (c.text != nullptr) {
    std::vector<Reported> expected;
    if (c.progress5) expected.push_back(Progress(5));
    expected.push_back(Error(c.text));
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(game.Snapshot(), before);
  }
  // Failures before the entry phase leave the flag at 0, while a failing entry sets it to 1.
  EXPECT_EQ(r.stop_flag, 0);
}

std::string Cut(std::string s, size_t n) { return s.substr(0, n); }

// The cases follow the order of the checks: format, size, unpacking, digest. Format errors come
// before any progress report, the others listed after them follow Progress(5), except for the
// version mismatch. The fixed part of a package is 8 bytes and a 28-byte header, 36 in all, so a
// cut at 35 is one byte short.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstHalf,
    ::testing::Values(FirstHalfCase{"SevenBytes", [] { return Cut(EncodePackage(GoodSpec()), 7); }, PATCH_E_FORMAT,
                                    kTextFormat, false},
                      FirstHalfCase{"BadMagic",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      s.magic = 0x4455584E;
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_FORMAT, kTextFormat, false},
                      FirstHalfCase{"FormatVersion2",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      s.format_version = 2;
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_FORMAT, kTextFormat, false},
                      FirstHalfCase{"ThirtyFiveBytes", [] { return Cut(EncodePackage(GoodSpec()), 35); },
                                    PATCH_E_FORMAT, kTextFormat, false},
                      FirstHalfCase{"HeaderSizeBeyondPackage",
                                    [] {
                                      PackageParts s = GoodSpec(false);
                                      // The header would end at 8 + 100 = 108, but the cut leaves
                                      // at most 68 bytes.
                                      s.header_size = 100;
                                      return Cut(EncodePackage(s), 8 + 60);
                                    },
                                    PATCH_E_FORMAT, kTextFormat, false},
                      FirstHalfCase{"StoredOneByteTooLong",
                                    [] {
                                      PackageParts s = GoodSpec(false);
                                      // A payload stored without compression must fill the rest of
                                      // the package exactly, so one extra byte is refused. The
                                      // code is the size one, but the text is the same as for a
                                      // missing resource. After a compressed stream extra bytes
                                      // are accepted, as BytesAfterTheStream shows.
                                      s.trailing = "x";
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_SIZE, kTextResource, true},
                      FirstHalfCase{"StreamYieldsOneByteMore",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      // The declared size is one less than what the stream unpacks
                                      // to. This has to fail as an unpacking error, before any
                                      // digest is compared.
                                      s.payload_size = static_cast<uint32_t>(s.payload.size() - 1);
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_UNPACK, kTextUnpack, true},
                      FirstHalfCase{"StreamYieldsOneByteLess",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      // The opposite case: the stream ends one byte before the
                                      // declared size is reached, which is an unpacking error as
                                      // well.
                                      s.payload_size = static_cast<uint32_t>(s.payload.size() + 1);
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_UNPACK, kTextUnpack, true},
                      FirstHalfCase{"DamagedStream",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      std::string z = Compress(s.payload);
                                      // One bit in the middle of the stream is flipped, with its
                                      // length unchanged, so the size fields still agree and the
                                      // damage has to be met while unpacking.
                                      z[z.size() / 2] ^= 0x40;
                                      s.stored = z;
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_UNPACK, kTextUnpack, true},
                      FirstHalfCase{"NotAStream",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      s.stored = "not bzip2 at all";
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_UNPACK, kTextUnpack, true},
                      FirstHalfCase{"UnallocatablePayload",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      // Declares 4294967295 bytes. Where a buffer that large can
                                      // be had after all, the stream still yields far fewer bytes,
                                      // so the expected code is the same.
                                      s.payload_size = 0xFFFFFFFFu;
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_UNPACK, kTextUnpack, true},
                      FirstHalfCase{"FlippedStoredByte",
                                    [] {
                                      PackageParts s = GoodSpec(false);
                                      std::string p = s.payload;
                                      // Flipping one bit keeps the length, so the size check
                                      // passes and only the digest can notice it.
                                      p[p.size() - 3] ^= 1;
                                      s.stored = p;
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_DIGEST, kTextDigest, true},
                      FirstHalfCase{"FlippedCompressedByte",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      // The stream itself stays whole here. The top bit of the
                                      // last of the 16 expected digest bytes is flipped, so
                                      // unpacking succeeds and the comparison must take in the
                                      // final byte to fail.
                                      s.payload_md5 = Md5Of(s.payload + "");
                                      (*s.payload_md5)[15] ^= 0x80;
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_DIGEST, kTextDigest, true},
                      FirstHalfCase{"VersionMismatch",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      // The game is at 7178. The mismatch is reported before
                                      // Progress(5), so the error is the only event.
                                      s.base_version = 7179;
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_VERSION, kTextVersion, false},
                      // Accepted by the format checks: the runs get past them (and fail later, or succeed).
                      FirstHalfCase{"HeaderSize40",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      // 12 bytes more than the usual 28: the payload's start
                                      // follows from the header size field, at 8 + 40 = 48 instead
                                      // of 36.
                                      s.header_size = 40;
                                      return EncodePackage(s);
                                    },
                                    PATCH_OK, nullptr, false},
                      FirstHalfCase{"HeaderSize0ReadsHeaderAsPayload",
                                    [] {
                                      PackageParts s = GoodSpec(false);
                                      s.header_size = 0;
                                      // With a header size of 0 the payload starts at byte 8, so
                                      // the 28 header bytes count as part of it. Adding 28 to the
                                      // declared size gets the package past the size check, and
                                      // the digest, taken over different bytes, then fails.
                                      s.payload_size = static_cast<uint32_t>(28 + s.payload.size());
                                      return EncodePackage(s);
                                    },
                                    PATCH_E_DIGEST, kTextDigest, true},
                      FirstHalfCase{"OtherFlagBitsStillStored",
                                    [] {
                                      PackageParts s = GoodSpec(false);
                                      // 0xFE sets every bit of the byte but the lowest. The
                                      // payload is still read as stored, so these bits must not be
                                      // taken for the compression flag.
                                      s.extra_flags = 0xFE;
                                      return EncodePackage(s);
                                    },
                                    PATCH_OK, nullptr, false},
                      FirstHalfCase{"BytesAfterTheStream",
                                    [] {
                                      PackageParts s = GoodSpec();
                                      // Whatever follows the end of a compressed stream is
                                      // ignored; the same bytes after an uncompressed payload
                                      // would be a size error.
                                      s.trailing = "trailing garbage";
                                      return EncodePackage(s);
                                    },
                                    PATCH_OK, nullptr, false}),
    [](const ::testing::TestParamInfo<FirstHalfCase>& info) { return std::string(info.param.name); });

// Installed versions that cannot be read are -1; the line is logged before the comparison.
struct VersionCase {
  const char* name;
  // False leaves update.ini out altogether, which is a different case from an empty file; both
  // read as -1.
  bool has_ini;
  std::string ini;
  uint32_t base_version;
  const char* log_line;
  int code;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionCheck : public ::testing::TestWithParam<VersionCase> {};

// MakeGame is not called, so that a case can run without any update.ini. The log line is checked
// for matching and differing versions alike, because it is written before the comparison.
TEST_P(VersionCheck, LogsBothNumbersThenCompares) {
  const VersionCase& c = GetParam();
  TempDir game;
  if (c.has_ini) game.Write("update.ini", c.ini);
  PackageParts s = GoodSpec();
  s.base_version = c.base_version;
  RunResult r = RunPackage(game.engine(), EncodePackage(s));
  EXPECT_EQ(r.code, c.code);
  std::string line = LastLogLine();
  // A '\r' left from a "\r\n" line end is dropped, so the expected lines can be written without
  // it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  EXPECT_EQ(line, c.log_line);
  // A mismatch gives the error and nothing else; a match is shown by Progress(5) coming first, and
  // what follows is left to other tests.
  if (c.code == PATCH_E_VERSION) {
    EXPECT_EQ(r.events, std::vector<Reported>{Error(kTextVersion)});
  } else {
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.front(), Progress(5));
  }
}

// "0.7.178" reads as 7178. A package version with all bits set is logged as -1 and equals an
// unreadable version, so that package applies even without an update.ini. In the last case the 7
// characters of the version and 56 spaces make 63, so the "x" is the 64th and is cut off before
// the value is parsed.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionCheck,
    ::testing::Values(
        VersionCase{"NoIni", false, "", 7178, "ver=-1, newver=7178", PATCH_E_VERSION},
        VersionCase{"EmptyIni", true, "", 7178, "ver=-1, newver=7178", PATCH_E_VERSION},
        VersionCase{"NoSection", true, "Version=0.7.178\r\n", 7178, "ver=-1, newver=7178", PATCH_E_VERSION},
        VersionCase{"NoKey", true, "[Setting]\r\nGame=kv\r\n", 7178, "ver=-1, newver=7178", PATCH_E_VERSION},
        VersionCase{"EmptyValue", true, "[Setting]\r\nVersion=\r\n", 7178, "ver=-1, newver=7178", PATCH_E_VERSION},
        VersionCase{"Matching", true, "[Setting]\r\nVersion=0.7.178\r\n", 7178, "ver=7178, newver=7178", PATCH_OK},
        VersionCase{"Older", true, "[Setting]\r\nVersion=0.7.177\r\n", 7178, "ver=7177, newver=7178", PATCH_E_VERSION},
        VersionCase{"UnreadableEqualsAllBits", false, "", 0xFFFFFFFFu, "ver=-1, newver=-1", PATCH_OK},
        VersionCase{"ValueCutTo63Bytes", true, "[Setting]\r\nVersion=0.7.178" + std::string(56, ' ') + "x\r\n", 7178,
                    "ver=7178, newver=7178", PATCH_OK}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST(VersionCheck, DirectoryTooLongForTheIniPathReadsAsMinusOne) {
  TempDir game;
  MakeGame(game);
  // 250 bytes of directory and "\\update.ini" make 261, more than a path holds.
  std::string long_dir = game.engine() + "\\";
  // Pads the name to exactly 250 characters. The temporary directory's path with its separator
  // must not be longer than that, or the unsigned subtraction wraps round to a huge count.
  long_dir += std::string(250 - long_dir.size(), 'd');
  RunResult r = RunPackage(long_dir, EncodePackage(GoodSpec()));
  EXPECT_EQ(r.code, PATCH_E_VERSION);
  // The expected text is 19 characters long; taking just those leaves out a '\r' at the end of the
  // line.
  EXPECT_EQ(LastLogLine().substr(0, 19), "ver=-1, newver=7178");
}

// The test program carries no package resource, so the worker stops at the lookup, before any
// progress. Reports are cleared first because the comparison is exact and must see this call's
// reports alone.
TEST(PatchWorker, WithoutPackageResourceReportsTheResourceText) {
  ClearReports();
  int stop_flag = 0;
  EXPECT_EQ(static_cast<int>(PatchWorker(&stop_flag)), PATCH_E_RESOURCE);
  EXPECT_EQ(RecordedReports(), std::vector<Reported>{Error(kTextResource)});
}

}  // namespace
