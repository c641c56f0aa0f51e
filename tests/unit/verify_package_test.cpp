// VerifyPackage: every broken rule named with its entry and block, in the installer's order;
// well-formed packages, doubts, and a payload that claims far more than it yields.
#include "tools/verify/verify_package.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "tests/support/verify_texts.h"
#include "tools/format/package_writer.h"

namespace {

// The largest block obtained with operator new while the flag is set.
std::atomic<bool> track_allocations{false};
// Holds the size of the biggest single request, not a running total, so a test bounds its largest
// buffer and not its overall use. Each test that measures sets it to 0 and raises the flag just
// before the call, then lowers the flag before its checks, whose own strings would otherwise
// count. Memory taken from malloc directly is not seen here.
std::atomic<size_t> largest_allocation{0};

}  // namespace

// The replacements pair malloc with free, every form of them (the sanitizers supply any form left out,
// and their nothrow new would then meet this free); the compiler cannot see that through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  if (track_allocations && size > largest_allocation) largest_allocation = size;
  // A request for 0 bytes must still give a non-null pointer, while malloc(0) may return null,
  // which would be taken here for a lack of memory; hence the 1.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (track_allocations && size > largest_allocation) largest_allocation = size;
  return std::malloc(size == 0 ? 1 : size);
}
// The array forms forward to the single-object forms, so vectors, strings and arrays are measured
// in one place and come from the same malloc that every delete below frees.
void* operator new[](size_t size) { return operator new(size); }
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// The verdict on the payload streamed, which must be the verdict on it held once for the dry run.
PackageVerdict Verify(const std::string& package) {
  // Runs the check twice on the same bytes, without and with a HeldPayload, and compares the two
  // verdicts as text. Each case that goes through this helper thus covers both ways of reading the
  // payload. The streamed verdict is the one returned.
  const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
  const PackageVerdict streamed = VerifyPackage(bytes, package.size());
  HeldPayload held;
  EXPECT_EQ(VerdictText(VerifyPackage(bytes, package.size(), nullptr, &held)), VerdictText(streamed));
  return streamed;
}

// A digest with every byte equal to seed. It stands where the value is not checked against
// content, or where a mismatch is wanted.
Digest D(unsigned char seed) {
  Digest d{};
  d.fill(seed);
  return d;
}

// Leaves the payload's size, its digest and the stored stream unset. Cases that append to the
// payload afterwards still expect to get past the digest check, so EncodePackage has to derive
// these from the final payload unless a case sets them itself.
PackageParts SpecOf(const std::vector<EntrySpec>& entries, bool compressed = true) {
  PackageParts s;
  s.base_version = 7178;
  s.compressed = compressed;
  s.payload = EncodePayload(entries);
  return s;
}

std::string PackageOf(const std::vector<EntrySpec>& entries, bool compressed = true) {
  return EncodePackage(SpecOf(entries, compressed));
}

// A sound entry put ahead of the one under test. The faulty entry then has index 1, so a verdict
// that reports index 0 by default does not pass.
const EntrySpec kFirst = WholeFileEntry("first.txt", "1");

std::string Second(const EntrySpec& e) { return PackageOf({kFirst, e}); }

// The digests are arbitrary because the whole-package check has no old file to apply the blocks
// to. Well-formed cases below use this helper too, so it must not be used where in-place digests
// are compared with real files.
EntrySpec InPlace(const std::string& path, uint32_t file_size, const std::vector<BlockSpec>& blocks) {
  return InPlaceEntry(path, file_size, blocks, D(1), D(2));
}

// The package is a function so that it is built when its test runs, not while the table is
// initialised. An empty path means that the path is not compared, not that it is expected to be
// empty.
struct BrokenCase {
  const char* name;
  std::function<std::string()> package;
  PayloadFault fault;
  int entry = -1;  // -1: no entry
  int block = -1;  // -1: no block
  const char* path = "";
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Applies the change before encoding, so a case can break one field and leave the rest of a
// one-entry package consistent with it.
std::string WithSpec(const std::function<void(PackageParts*)>& change) {
  PackageParts s = SpecOf({kFirst});
  change(&s);
  return EncodePackage(s);
}

// Rows go roughly in the order of the checks: fixed header, stream, digest, entry heads, paths,
// then blocks and whole-file data. Each package should break its own rule without tripping an
// earlier one, since the first fault found is the one reported.
const BrokenCase kBroken[] = {
    {"SevenBytes", [] { return std::string("MXUD\x01\x00\x1c", 7); }, PayloadFault::kShortPackage},
    {"BadMagic", [] { return WithSpec([](PackageParts* s) { s->magic = 0x44555858; }); }, PayloadFault::kBadMagic},
    {"FormatVersion2", [] { return WithSpec([](PackageParts* s) { s->format_version = 2; }); },
     PayloadFault::kFormatVersion},
    {"ThirtyFiveBytes", [] { return PackageOf({kFirst}).substr(0, 35); }, PayloadFault::kShortHeader},
    {"HeaderSizePastEnd", [] { return WithSpec([](PackageParts* s) { s->header_size = 100; }).substr(0, 8 + 60); },
     PayloadFault::kHeaderSizePastEnd},
    {"HeaderSize40", [] { return WithSpec([](PackageParts* s) { s->header_size = 40; }); }, PayloadFault::kHeaderSize},
    {"HeaderSize0", [] { return WithSpec([](PackageParts* s) { s->header_size = 0; }); }, PayloadFault::kHeaderSize},
    {"StoredOneByteLonger",
     [] {
       // Uncompressed, the stored bytes must match the payload size exactly, so one extra byte is
       // a fault. Behind a compressed stream the same kind of tail is just a warning, as
       // DoubtsAreWarningsOfAWellFormedPackage shows.
       return WithSpec([](PackageParts* s) {
         s->compressed = false;
         s->trailing = "x";
       });
     },
     PayloadFault::kStoredSize},
    {"NotBzip2", [] { return WithSpec([](PackageParts* s) { s->stored = "this is no bzip2 stream"; }); },
     PayloadFault::kUnpack},
    {"DamagedStream",
     [] {
       return WithSpec([](PackageParts* s) {
         std::string stream = Compress(s->payload);
         stream[stream.size() / 2] ^= 0x55;
         s->stored = stream;
       });
     },
     PayloadFault::kUnpack},
    {"StreamYieldsOneByteMore",
     [] { return WithSpec([](PackageParts* s) { s->payload_size = static_cast<uint32_t>(s->payload.size() - 1); }); },
     PayloadFault::kUnpack},
    {"StreamYieldsOneByteLess",
     [] { return WithSpec([](PackageParts* s) { s->payload_size = static_cast<uint32_t>(s->payload.size() + 1); }); },
     PayloadFault::kUnpack},
    {"StreamEndsEarly",
     [] {
       // A bzip2 stream closes with a 48-bit end marker and a 32-bit checksum, 10 bytes before
       // padding. Cutting 8 bytes takes the checksum and part of the marker, so the stream never
       // reports its end even if all the data came out.
       return WithSpec([](PackageParts* s) {
         std::string stream = Compress(s->payload);
         s->stored = stream.substr(0, stream.size() - 8);
       });
     },
     PayloadFault::kUnpack},
    {"Digest", [] { return WithSpec([](PackageParts* s) { s->payload_md5 = D(9); }); }, PayloadFault::kDigest},
    {"DigestBeforeEntryFault",  // the payload's digest is checked before its entries
     [] {
       // The ten zeros are too few for an entry head and would give kEntryHead if the entries were
       // walked first. The wrong digest must win.
       PackageParts s = SpecOf({kFirst});
       s.payload += std::string(10, '\0');
       s.payload_md5 = D(9);
       return EncodePackage(s);
     },
     PayloadFault::kDigest},
    {"EntryHead", [] { return WithSpec([](PackageParts* s) { s->payload += std::string(299, '\0'); }); },
     PayloadFault::kEntryHead, 1},
    {"EntryData",
     [] {
       // The head itself is complete, so the verdict can still name the path even though the data
       // it claims is not there.
       EntrySpec e = SkipEntry("b.txt", "b");
       e.data_size = 0xFFFFFF00;  // wraps the offset if added blindly
       return Second(e);
     },
     PayloadFault::kEntryData, 1, -1, "b.txt"},
    {"PathNotTerminated",
     [] {
       EntrySpec e = WholeFileEntry("b.txt", "b");
       e.terminate_path = false;
       return Second(e);
     },
     PayloadFault::kPathNotTerminated, 1},
    {"PathNotTerminatedInAHeadWithoutZeros",  // the head is read without a NUL to stop at
     [] {
       // The path, both sizes and both digests contain no zero byte, so a string read on the path
       // would run through the whole head. The payload claim of 0x7F7F7F7F leaves room for the
       // claimed 0x01010101 bytes of data. The stream falls short of that claim, so the expected
       // fault is kUnpack, with no entry named.
       EntrySpec e = InPlaceEntry(std::string(260, 'p'), 0x01010101, {}, D(1), D(2));
       e.terminate_path = false;
       e.data_size = 0x01010101;
       PackageParts s = SpecOf({e});
       s.payload_size = 0x7F7F7F7F;  // claimed; the stream yields only the head
       return EncodePackage(s);
     },
     PayloadFault::kUnpack},
    {"PathEscapes", [] { return Second(WholeFileEntry("data\\..\\..\\outside.txt", "b")); }, PayloadFault::kPathEscapes,
     1, -1, "data\\..\\..\\outside.txt"},
    {"DriveInPath", [] { return Second(WholeFileEntry("C:\\outside.txt", "b")); }, PayloadFault::kPathEscapes, 1, -1,
     "C:\\outside.txt"},
    {"WholeFilePathTooLong",  // 1 + 255 bytes joined: no room for ".tmp"
     [] { return Second(WholeFileEntry(std::string(255, 'p'), "b")); }, PayloadFault::kPathTooLong, 1},
    {"NameOver255",
     [] {
       // This path is 2 + 256 = 258 bytes, the same length as the in-place path accepted in
       // LongestJoinedPaths. The joined length is therefore within bounds and the 256-byte name
       // alone breaks the rule.
       return Second(InPlace("d\\" + std::string(256, 'n'), 1, {{0, "x"}}));
     },
     PayloadFault::kPathTooLong, 1},
    {"BlockLengthPastData",
     [] {
       // The second block claims 50 bytes but carries one, so the fault lies at block 1, after a
       // sound block 0.
       return Second(InPlace("b.dat", 100, {{0, "xy"}, {0, "z", 50}}));
     },
     PayloadFault::kBlocks, 1, 1, "b.dat"},
    {"PartialBlockHead",
     [] {
       // A block head takes 8 bytes, so 5 left over cannot form one. The fault is given the index
       // the incomplete block would have had.
       EntrySpec e = InPlace("b.dat", 100, {{0, "xy"}});
       e.data += std::string(5, '\0');
       return Second(e);
     },
     PayloadFault::kBlocks, 1, 1, "b.dat"},
    {"PositionPassesFileSize",
     [] {
       // Offsets count from the end of the previous block: 0 + 2 + 2 = 4, then 4 + 5 + 3 = 12,
       // which passes the file size of 10.
       return Second(InPlace("b.dat", 10, {{2, "ab"}, {5, "cde"}}));
     },
     PayloadFault::kBlocksPastFileSize, 1, 1, "b.dat"},
    {"BlockAfterFileSizeReached",  // the writer stops at file_size: the third block is never read
     [] {
       // The first two blocks end at 2 + 2 = 4 and 4 + 3 + 3 = 10, exactly the file size. The
       // fault is thus the mere presence of block 2, wherever it would write.
       return Second(InPlace("b.dat", 10, {{2, "ab"}, {3, "cde"}, {0, "f"}}));
     },
     PayloadFault::kBlocksPastFileSize, 1, 2, "b.dat"},
    {"FileSizeZeroWithBytes",
     [] {
       return Second(InPlace("b.dat", 0, {{0, "x"}}));
     },
     PayloadFault::kBlocksPastFileSize, 1, 0, "b.dat"},
    {"FileSizeZeroWithAPartialBlockHead",  // never read by the writer, so not refused by the installer
     [] {
       // The same sort of fragment as in PartialBlockHead gets a different fault: the file size of
       // 0 is reached before the first block, so the size rule applies before the head is looked
       // at.
       EntrySpec e = InPlace("b.dat", 0, {});
       e.data = std::string(4, '\0');
       return Second(e);
     },
     PayloadFault::kBlocksPastFileSize, 1, 0, "b.dat"},
    {"SeekPast2GiB",
     [] {
       // The first block ends at 2, and the next step of 0x80000000 leads past 0x7FFFFFFF, the
       // highest signed 32-bit offset. The file size is the 32-bit maximum so that
       // kBlocksPastFileSize does not come first.
       return Second(InPlace("big.dat", 0xFFFFFFFF, {{1, "a"}, {0x80000000u, "b"}}));
     },
     PayloadFault::kSeekRange, 1, 1, "big.dat"},
    {"WholeFileSize",
     [] {
       EntrySpec e = WholeFileEntry("b.txt", "abc");
       e.file_size = 4;
       return Second(e);
     },
     PayloadFault::kWholeFileSize, 1, -1, "b.txt"},
    {"WholeFileDigest",
     [] {
       // The digest is of other text with the same length, so the size rule holds and the digest
       // rule is the one broken.
       EntrySpec e = WholeFileEntry("b.txt", "abc");
       e.new_md5 = Md5Of("abd");
       return Second(e);
     },
     PayloadFault::kWholeFileDigest, 1, -1, "b.txt"},
    {"FirstOfTwoFaults",  // entry 1 breaks a rule the engine trusts, entry 2 one it checks
     [] {
       // Entries are judged one after the other, each by all its rules. A check that made one pass
       // per kind of rule could name the escaping path of entry 2 first.
       EntrySpec bad_size = WholeFileEntry("b.txt", "abc");
       bad_size.file_size = 9;
       return PackageOf({kFirst, bad_size, WholeFileEntry("..\\c.txt", "c")});
     },
     PayloadFault::kWholeFileSize, 1, -1, "b.txt"},
};

class BrokenTable : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenTable, NamesTheFirstBrokenRuleAndWhere) {
  // Fault ids are compared as text so that a failure prints names. The entry and block flags are
  // checked in both directions: a fault of the header or the stream must not carry a site.
  const BrokenCase& c = GetParam();
  const PackageVerdict v = Verify(c.package());
  EXPECT_FALSE(v.well_formed());
  EXPECT_STREQ(FaultId(v.fault.fault), FaultId(c.fault)) << v.fault.detail;
  EXPECT_EQ(v.fault.site.has_entry, c.entry >= 0);
  if (c.entry >= 0) {
    EXPECT_EQ(v.fault.site.entry_index, static_cast<uint32_t>(c.entry));
  }
  EXPECT_EQ(v.fault.site.has_block, c.block >= 0);
  if (c.block >= 0) {
    EXPECT_EQ(v.fault.site.block_index, static_cast<uint32_t>(c.block));
  }
  if (*c.path) {
    EXPECT_EQ(v.fault.site.path, c.path);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, BrokenTable, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

struct GoodCase {
  const char* name;
  std::function<std::string()> package;
  uint32_t entries;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

const GoodCase kGood[] = {
    {"EveryKind",
     [] {
       // Covers in-place entries with and without blocks, a skip entry, an empty whole file and a
       // path with bytes outside ASCII. The blocks end at 2 + 2 = 4 and 4 + 3 + 1 = 8, within the
       // 10 bytes.
       return PackageOf({InPlaceEntry("a.dat", 10, {{2, "XY"}, {3, "Z"}}, Md5Of("0123456789"), Md5Of("01XY456Z89")),
                         SkipEntry("skipped.dat", "data of a skip entry is never read"),
                         InPlaceEntry("same.dat", 5, {}, Md5Of("same."), Md5Of("same.")),
                         WholeFileEntry("\xCA\xFD\xBE\xDD\\new.dat", ""), WholeFileEntry("update.ini", "[Setting]")});
     },
     5},
    {"Stored",
     [] {
       return PackageOf({kFirst, InPlace("b.dat", 4, {{0, "abcd"}})}, false);
     },
     2},
    {"EmptyPayload", [] { return PackageOf({}); }, 0},
    {"EmptyStoredPayload", [] { return PackageOf({}, false); }, 0},
    {"LastBlockEndsAtFileSize",
     [] {
       // The blocks end at 0, 4 and 4 + 4 + 2 = 10. Reaching the file size is allowed when no
       // block follows, and an empty block is allowed as well.
       return PackageOf({InPlace("b.dat", 10, {{0, ""}, {2, "ab"}, {4, "cd"}})});
     },
     1},
    {"BlocksBelowFileSize",
     [] {
       // Blocks need not reach the file size: this one ends at 2 of 100.
       return PackageOf({InPlace("b.dat", 100, {{0, "ab"}})});
     },
     1},
    {"LongestJoinedPaths",  // 1 + 258 bytes in place, 1 + 254 whole
     [] {
       // The paths are 3 + 255 = 258 and 2 + 252 = 254 bytes. With the joining byte, and ".tmp"
       // for the whole file, both come to 259, so one byte more on the second gives the refused
       // WholeFilePathTooLong.
       return PackageOf({InPlace("dd\\" + std::string(255, 'n'), 1, {{0, "x"}}),
                         WholeFileEntry("d\\" + std::string(252, 'w'), "w")});
     },
     2},
};

class GoodTable : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodTable, IsWellFormed) {
  // An empty warning list is part of the contract here: a sound package must raise no doubts
  // either.
  const PackageVerdict v = Verify(GetParam().package());
  EXPECT_TRUE(v.well_formed()) << FaultId(v.fault.fault) << ": " << v.fault.detail;
  EXPECT_TRUE(v.has_payload);
  EXPECT_EQ(v.entry_count, GetParam().entries);
  EXPECT_TRUE(v.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Packages, GoodTable, ::testing::ValuesIn(kGood),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VerifyPackage, CountsEntriesByKindAndDigestsThePayload) {
  PackageParts s = SpecOf({kFirst, SkipEntry("s"), InPlace("b.dat", 1, {{0, "b"}}), WholeFileEntry("c", "c")});
  // The encoded string is a temporary that lives until the end of this full expression, so the
  // pointer stays valid throughout the call.
  const PackageVerdict v =
      VerifyPackage(reinterpret_cast<const unsigned char*>(EncodePackage(s).data()), EncodePackage(s).size());
  ASSERT_TRUE(v.well_formed());
  EXPECT_EQ(v.header.base_version, 7178u);
  EXPECT_EQ(v.header.payload_size, s.payload.size());
  // The digest covers the decoded payload, not the compressed bytes in the package.
  EXPECT_EQ(v.computed_md5, Md5Of(s.payload));
  EXPECT_EQ(v.whole_entries, 2u);
  EXPECT_EQ(v.skip_entries, 1u);
  EXPECT_EQ(v.in_place_entries, 1u);
}

TEST(VerifyPackage, DoubtsAreWarningsOfAWellFormedPackage) {
  // Both doubts are put in one package to fix their order too: the header's version comes before
  // the bytes behind the stream.
  PackageParts s = SpecOf({kFirst});
  s.trailing = "tail";
  s.base_version = 1000000000;
  const PackageVerdict v = Verify(EncodePackage(s));
  EXPECT_TRUE(v.well_formed());
  ASSERT_EQ(v.warnings.size(), 2u);
  EXPECT_EQ(v.warnings[0].fault, PayloadFault::kBaseVersion);
  EXPECT_EQ(v.warnings[1].fault, PayloadFault::kTrailingBytes);
}

TEST(VerifyPackage, EntriesOnTheSameFileAreMarkedForTheDryRun) {
  const PackageVerdict v =
      Verify(PackageOf({WholeFileEntry("a\\b.dat", "1"), SkipEntry("a\\b.dat"), WholeFileEntry("c.dat", "2"),
                        InPlace("a/b.dat", 1, {{0, "3"}}), InPlace("a\\\\b.dat", 1, {{0, "4"}})}));
  ASSERT_TRUE(v.well_formed());
  // An entry is listed when a later entry writes the same file, with '/', a backslash and doubled
  // separators treated alike. Entry 0 is followed by 3, and 3 by 4. Entry 4 has no successor, and
  // the skip entry at 1 neither counts nor is marked.
  EXPECT_EQ(v.retouched, (std::vector<uint32_t>{0, 3}));
}

TEST(VerifyPackage, PackagesOver4GiBAreRefusedUnread) {
  // Just one byte exists behind the pointer, so the size must be refused before anything is read.
  // 0x100000000 is the first size that does not fit in 32 bits.
  const unsigned char byte = 0;
  const PackageVerdict v = VerifyPackage(&byte, 0x100000000ull);
  EXPECT_EQ(v.fault.fault, PayloadFault::kPackageTooLarge);
}

// A small stream that yields 64 MiB of zeros under a header that claims 4 GiB - 1: refused
// as it ends, and nothing near either size is allocated on the way.
TEST(VerifyPackage, AClaimOf4GiBCostsNoMemory) {
  PackageParts s = SpecOf({});
  s.stored = Compress(std::string(64u << 20, '\0'));
  s.payload_size = 0xFFFFFFFF;
  // Built before tracking starts, because the 64 MiB source string would otherwise be the largest
  // allocation. Verify then runs inside the tracked span, so the bound of 4 MiB covers both the
  // streamed and the held reading.
  const std::string package = EncodePackage(s);
  largest_allocation = 0;
  track_allocations = true;
  const PackageVerdict v = Verify(package);
  track_allocations = false;
  EXPECT_EQ(v.fault.fault, PayloadFault::kUnpack);
  EXPECT_NE(v.fault.detail.find("yields 67108864 bytes"), std::string::npos) << v.fault.detail;
  EXPECT_LT(largest_allocation.load(), size_t{4} << 20);
}

// The payload is held for the dry run only when it reads to its end within the bound, and then
// as the bytes the package carries, with the digest of every whole file's data by its entry.
struct HoldCase {
  // Gives the parts rather than the encoded package, because the test compares the held bytes with
  // the payload that went in.
  const char* name;
  std::function<PackageParts()> parts;
  bool held;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

// The in-place entry sits between two whole files so that the digest of the second must be filed
// under an offset that counts block data, and so that an entry without a whole-file digest is
// passed over.
const std::vector<EntrySpec> kHoldEntries = {WholeFileEntry("a.txt", "first"), InPlace("b.dat", 1, {{0, "b"}}),
                                             WholeFileEntry("c.txt", "")};

const HoldCase kHold[] = {
    {"Compressed", [] { return SpecOf(kHoldEntries); }, true},
    {"Stored", [] { return SpecOf(kHoldEntries, false); }, true},
    {"WrongDigest",  // read to its end: the verdict names the digest, the bytes are there
     [] {
       PackageParts s = SpecOf(kHoldEntries);
       s.payload_md5 = D(1);
       return s;
     },
     true},
    {"StreamEndsEarly",
     [] {
       PackageParts s = SpecOf(kHoldEntries);
       s.payload_size = static_cast<uint32_t>(s.payload.size() + 1);
       return s;
     },
     false},
    {"StreamYieldsMore",
     [] {
       PackageParts s = SpecOf(kHoldEntries);
       s.payload_size = static_cast<uint32_t>(s.payload.size() - 1);
       return s;
     },
     false},
    {"ClaimOverTheBound",
     [] {
       // The stream yields just 1 MiB, but the claim is one byte over the bound, and the claim
       // decides whether memory is set aside for holding.
       PackageParts s = SpecOf({});
       s.stored = Compress(std::string(1 << 20, '\0'));
       s.payload_size = kMaxHeldPayload + 1;
       return s;
     },
     false},
};

class HoldTable : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldTable, HoldsThePayloadOnlyWhenItReadsToItsEnd) {
  const PackageParts parts = GetParam().parts();
  const std::string package = EncodePackage(parts);
  const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
  HeldPayload held;
  // Measures the call with the HeldPayload alone. The comparison run without one comes after
  // tracking has stopped.
  largest_allocation = 0;
  track_allocations = true;
  const PackageVerdict v = VerifyPackage(bytes, package.size(), nullptr, &held);
  track_allocations = false;
  EXPECT_EQ(VerdictText(v), VerdictText(VerifyPackage(bytes, package.size())));
  // Must stop the test on a mismatch, since the code below reads held.data, which is meaningful
  // only when the payload is held.
  ASSERT_EQ(held.held(), GetParam().held);
  if (!held.held()) {
    EXPECT_EQ(held.decoded, nullptr);
    EXPECT_LT(largest_allocation.load(), size_t{4} << 20);  // a claim over the bound is not allocated
    return;
  }
  ASSERT_EQ(held.size, parts.payload.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(held.data), held.size), parts.payload);
  // A stored payload is read where it lies; a compressed one is decoded into memory of its own.
  EXPECT_EQ(held.data >= bytes && held.data < bytes + package.size(), !parts.compressed);
  // Whole-file digests are keyed by the offset of the entry's head in the payload. Before the
  // third entry lie two heads, the 5 bytes of "first", and an 8-byte block head with its 1 byte of
  // data. The empty file still gets a digest.
  const uint32_t second_whole = 2 * kEntryHeadSize + 5 + 8 + 1;
  EXPECT_EQ(held.whole_digests, (WholeFileDigests{{0, Md5Of("first")}, {second_whole, Md5Of("")}}));
}

INSTANTIATE_TEST_SUITE_P(Payloads, HoldTable, ::testing::ValuesIn(kHold),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
