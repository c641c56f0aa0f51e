// The PE resource reader and writer and the installer stamp: round trips of every resource,
// the stamp's changes and nothing else, re-stamping, moving what follows the resources, and
// the stubs that are refused. Runs on built-in fixtures everywhere, and in the Windows build
// also on the real installer stubs (with and without a package) and through Windows' own
// resource loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pe_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/pe/installer_stamp.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/pe_result.h"
#include "tools/pe/section_rewrite.h"
#include "tools/pe/string_block.h"
#include "tools/pe/utf16.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Returns an empty buffer when the file cannot be opened, and StubTest::SetUp turns that into a
// failure. A read error ends the loop just as the end of the file does. The only callers stand
// under SELFPATCH_STUB_PLAIN, so without the attribute other builds could warn about an unused
// function.
[[maybe_unused]] Bytes ReadFile(const std::string& path) {
  Bytes bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

// Repeatable test data. The term i >> 8 shifts the pattern by one for each 256 bytes, because i *
// 31 alone repeats after 256 and would hide a block copied from the wrong place. With seed 3, byte
// 0 is 3, byte 1 is 34 and byte 256 is 4.
Bytes Filled(size_t size, unsigned char seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(seed + i * 31 + (i >> 8));
  return b;
}

struct Stub {
  // Becomes part of the test's name, where googletest accepts letters, digits and underscores.
  std::string name;
  // A function rather than the bytes, so the stub is built or read when a test runs and not while
  // the test parameters are listed.
  std::function<Bytes()> bytes;
};

// Googletest finds this by argument-dependent lookup and prints the name in messages instead of a
// dump of the object's bytes.
void PrintTo(const Stub& s, std::ostream* os) { *os << s.name; }

// The fixture is in every build. The real installers join it only when SELFPATCH_STUB_PLAIN is
// defined, and SELFPATCH_STUB_PACKAGED must then be defined as well.
std::vector<Stub> Stubs() {
  std::vector<Stub> stubs = {{"fixture", [] { return MakePeFixture(InstallerLikeResources()); }}};
#ifdef SELFPATCH_STUB_PLAIN
  stubs.push_back({"installer_no_package", [] { return ReadFile(SELFPATCH_STUB_PLAIN); }});
  stubs.push_back({"installer_demo", [] { return ReadFile(SELFPATCH_STUB_PACKAGED); }});
#endif
  return stubs;
}

struct Parsed {
  PeImage image;
  // Index into image.sections of the section that holds the resources.
  size_t section = 0;
  ResourceList resources;
};

// The three steps build on each other: the section is looked up in the image, and the resources
// are read from that section. EXPECT is used because googletest's ASSERT macros need a function
// that returns void.
Parsed Parse(const Bytes& file) {
  Parsed p;
  std::string why;
  EXPECT_EQ(ReadPeImage(file, &p.image, &why), kPeOk) << why;
  EXPECT_EQ(FindResourceSection(p.image, &p.section, &why), kPeOk) << why;
  EXPECT_EQ(ReadResources(file, p.image.sections[p.section], &p.resources, &why), kPeOk) << why;
  return p;
}

// A value left as nullopt keeps the string the stub already has; the re-stamping test relies on
// this when it stamps `once` again without a directory or id.
Bytes Stamp(const Bytes& stub, const Bytes& package, std::optional<std::u16string> dir = std::nullopt,
            std::optional<std::u16string> id = std::nullopt) {
  StampValues values;
  values.package = &package;
  values.default_dir = dir;
  values.game_id = id;
  Bytes out;
  std::string why;
  EXPECT_EQ(StampInstaller(stub, values, &out, &why), kPeOk) << why;
  return out;
}

// Goes by the type alone, so any RCDATA resource counts as the package, whatever its name or
// language.
bool IsPackage(const Resource& r) { return r.type == ResourceKey::Number(kRtRcData); }
bool IsStrings(const Resource& r) { return r.type == ResourceKey::Number(kRtString); }

// The section as stored in the file, padding included. The header must come from a parse of the
// same file, as its offsets are used unchecked.
Bytes SectionBytes(const Bytes& file, const PeSection& s) {
  return Bytes(file.begin() + s.raw_offset, file.begin() + s.raw_offset + s.raw_size);
}

class StubTest : public ::testing::TestWithParam<Stub> {
 protected:
  void SetUp() override {
    stub = GetParam().bytes();
    // A fatal failure here makes googletest skip the test body, so the tests can rely on a stub
    // with content.
    ASSERT_FALSE(stub.empty()) << "stub not readable";
    parsed = Parse(stub);
  }
  Bytes stub;
  // Describes `stub` only. Output of a stamp has to be parsed again, because offsets behind the
  // resources can differ.
  Parsed parsed;
};

TEST_P(StubTest, RebuiltSectionReadsBackEveryResource) {
  const PeSection& rs = parsed.image.sections[parsed.section];
  Bytes out;
  std::string why;
  // The writer needs the section's address because the data entries of PE resources hold addresses
  // relative to the image, not to the section.
  ASSERT_EQ(ReplaceResourceSection(stub, parsed.image, parsed.section,
                                   WriteResources(parsed.resources, rs.virtual_address), &out, &why),
            kPeOk)
      << why;
  const Parsed again = Parse(out);
  EXPECT_EQ(again.resources, parsed.resources);
  // The headers are left out because sizes and the checksum in them may change. Both ranges use
  // the stub's offsets, so this also shows that nothing before the resources has moved.
  EXPECT_EQ(Bytes(out.begin() + parsed.image.size_of_headers, out.begin() + rs.raw_offset),
            Bytes(stub.begin() + parsed.image.size_of_headers, stub.begin() + rs.raw_offset))
      << "sections before the resources";
  // Later sections may move, so each side is located through its own section header.
  for (size_t i = parsed.section + 1; i < parsed.image.sections.size(); ++i)
    EXPECT_EQ(SectionBytes(out, again.image.sections[i]), SectionBytes(stub, parsed.image.sections[i]))
        << parsed.image.sections[i].name;
  // The checksum is computed with its own field left out, which is why the function needs the
  // field's offset.
  EXPECT_EQ(Get32(out, again.image.optional_offset + kOptCheckSum),
            PeChecksum(out, again.image.optional_offset + kOptCheckSum));
}

TEST_P(StubTest, StampChangesOnlyThePackageAndTheStrings) {
  // 10014 is not a multiple of four, so the comparison below also shows that the exact size is
  // read back and not one rounded up.
  const Bytes package = Filled(10014, 3);
  const Bytes out = Stamp(stub, package, u"D:\\游戏\\天空之城", u"天空");
  InstallerView view;
  std::string why;
  ASSERT_EQ(ReadInstaller(out, &view, &why), kPeOk) << why;
  // The index is signed and must be checked before it is used to reach into the list.
  ASSERT_GE(view.package_index, 0);
  EXPECT_EQ(view.resources[view.package_index].data, package);
  EXPECT_TRUE(view.has_strings);
  EXPECT_EQ(view.default_dir, u"D:\\游戏\\天空之城");
  EXPECT_EQ(view.game_id, u"天空");

  // Everything else in its order, byte for byte; strings 2 to 15 as they were.
  ResourceList before, after;
  // The package is dropped on both sides, so the same comparison serves stubs with and without
  // one.
  for (const Resource& r : parsed.resources)
    if (!IsPackage(r)) before.push_back(r);
  for (const Resource& r : view.resources)
    if (!IsPackage(r)) after.push_back(r);
  // Fatal on a mismatch, since the loop indexes `after` by the size of `before`.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (!IsStrings(before[i])) {
      EXPECT_EQ(after[i], before[i]) << ResourceLabel(before[i]);
      continue;
    }
    // Strings 0 and 1 hold the directory and the id, which the stamp has just changed, so the
    // comparison starts at 2.
    for (unsigned k = 2; k < kStringsPerBlock; ++k) {
      std::u16string was, now;
      EXPECT_TRUE(BlockString(before[i].data, k, &was) && BlockString(after[i].data, k, &now));
      EXPECT_EQ(now, was) << "string " << k;
    }
  }
  // The package's place: RCDATA between the string table and the icon group.
  ASSERT_EQ(view.resources.size(), before.size() + 1);
  // Resources are ordered by type number: strings are 6, RCDATA 10 and icon groups 14. The package
  // therefore has a neighbour on both sides, and the indexes stay in range.
  EXPECT_EQ(view.resources[view.package_index - 1].type, ResourceKey::Number(kRtString));
  EXPECT_EQ(view.resources[view.package_index + 1].type, ResourceKey::Number(kRtGroupIcon));
}

TEST_P(StubTest, StampingAStampedInstallerEqualsStampingTheStub) {
  const Bytes first = Filled(5000, 1), second = Filled(70000, 2);
  const Bytes once = Stamp(stub, first, u"C:\\Games\\One", u"one");
  // Stamping the same package with no strings given must reproduce the file exactly, the earlier
  // strings included.
  EXPECT_EQ(Stamp(once, first), once);
  // The package grows from 5000 to 70000 bytes here; the result must not depend on what was
  // stamped before.
  EXPECT_EQ(Stamp(once, second, u"D:\\游戏", u"two"), Stamp(stub, second, u"D:\\游戏", u"two"));
  // The opposite direction: going from 70000 back to 5000 bytes must leave no trace of the larger
  // package.
  EXPECT_EQ(Stamp(Stamp(stub, second), first, u"C:\\Games\\One", u"one"), once);
}

// A package that grows the section by whole pages moves the sections after it (the base
// relocations) in memory and in the file, with their bytes unchanged.
TEST_P(StubTest, LargePackageMovesWhatFollows) {
  const Bytes out = Stamp(stub, Filled(300000, 9));
  const Parsed after = Parse(out);
  const PeSection& rs = after.image.sections[after.section];
  EXPECT_GE(rs.raw_size, 300000u);
  // These two carry the place where the next section must start. In memory that is the previous
  // end rounded up to the alignment: with an alignment of 0x1000, a section at 0x5000 of size
  // 0x1234 ends at 0x6234, so the next starts at 0x7000. In the file the sections follow each
  // other directly. The sums are 64-bit so that they cannot wrap.
  uint64_t memory_end = AlignUp(uint64_t{rs.virtual_address} + rs.virtual_size, after.image.section_alignment);
  uint64_t file_end = uint64_t{rs.raw_offset} + rs.raw_size;
  for (size_t i = after.section + 1; i < after.image.sections.size(); ++i) {
    const PeSection &was = parsed.image.sections[i], &now = after.image.sections[i];
    EXPECT_EQ(now.virtual_address, memory_end) << now.name;
    EXPECT_EQ(now.raw_offset, file_end) << now.name;
    EXPECT_EQ(SectionBytes(out, now), SectionBytes(stub, was)) << now.name;
    // The stub's layout tells which section the relocation directory pointed at; in the output the
    // directory must have moved along with that section.
    if (parsed.image.directories[kDirBaseReloc].rva == was.virtual_address) {
      EXPECT_EQ(after.image.directories[kDirBaseReloc].rva, now.virtual_address);
    }
    memory_end = AlignUp(uint64_t{now.virtual_address} + now.memory_size(), after.image.section_alignment);
    file_end = uint64_t{now.raw_offset} + now.raw_size;
  }
  // After the loop this is the aligned end of the last section, which is what SizeOfImage has to
  // state.
  EXPECT_EQ(Get32(out, after.image.optional_offset + kOptSizeOfImage), memory_end);
  // Nothing may be left over behind the last section.
  EXPECT_EQ(file_end, out.size());
}

#ifdef _WIN32
// Windows' loader finds the package and the strings in a stamped image.
TEST_P(StubTest, WindowsFindsTheStampedResources) {
  const Bytes package = Filled(300000, 5);
  const Bytes out = Stamp(stub, package, u"D:\\游戏\\天空之城", u"天空");
  TempDir dir;
  const std::string path = dir.native() + "/stamped.exe";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  // Mapped as data, the image's code is not run and its imports are not resolved.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // 10 is the number of the RCDATA type.
  HRSRC found = FindResourceA(module, "PATCH_DATA", MAKEINTRESOURCEA(10));
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(SizeofResource(module, found), package.size());
  // The pointer leads into the mapped module, so the bytes must be compared before FreeLibrary.
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
  EXPECT_EQ(Bytes(data, data + package.size()), package);
  char text[260] = "";
  // LoadStringA converts the stored UTF-16 to a multibyte code page, so the expected texts are
  // written as bytes.
  LoadStringA(module, 0, text, sizeof text);
  EXPECT_EQ(std::string(text), "D:\\\xD3\xCE\xCF\xB7\\\xCC\xEC\xBF\xD5\xD6\xAE\xB3\xC7");  // in code page 936
  LoadStringA(module, 1, text, 32);
  EXPECT_EQ(std::string(text), "\xCC\xEC\xBF\xD5");
  // Windows does not delete a file that is still mapped, so the module goes before `dir` leaves
  // scope.
  FreeLibrary(module);
}
#endif

INSTANTIATE_TEST_SUITE_P(Stubs, StubTest, ::testing::ValuesIn(Stubs()),
                         [](const ::testing::TestParamInfo<Stub>& info) { return info.param.name; });

// --- Stubs refused ------------------------------------------------------------------------------

struct Refusal {
  const char* name;
  // Receives the layout as read before the damage, so its offsets fit the bytes it is about to
  // change.
  std::function<void(Bytes*, const PeImage&)> spoil;
  int code;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

void Cut(Bytes* b, size_t size) { b->resize(size); }

// The rows that patch header fields do not renew the checksum, so the expected code has to come
// from the damaged field itself.
const Refusal kRefusals[] = {
    {"empty", [](Bytes* b, const PeImage&) { b->clear(); }, kPeNotPe},
    {"text_file", [](Bytes* b, const PeImage&) { *b = Bytes{'M', 'X', 'U', 'D', 1, 0}; }, kPeNotPe},
    {"cut_in_mz_header", [](Bytes* b, const PeImage&) { Cut(b, 0x30); }, kPeTruncated},
    {"cut_in_pe_header", [](Bytes* b, const PeImage& i) { Cut(b, i.optional_offset + 40); }, kPeTruncated},
    {"cut_in_section_table", [](Bytes* b, const PeImage& i) { Cut(b, i.sections[0].header_offset + 20); },
     kPeTruncated},
    {"cut_in_last_section", [](Bytes* b, const PeImage&) { Cut(b, b->size() - 100); }, kPeTruncated},
    {"cut_in_half", [](Bytes* b, const PeImage&) { Cut(b, b->size() / 2); }, kPeTruncated},
    {"pe_signature", [](Bytes* b, const PeImage& i) { (*b)[i.file_header_offset - 4] = 'N'; }, kPeNotPe},
    {"pe32_plus", [](Bytes* b, const PeImage& i) { Put16(b, i.optional_offset, 0x20B); }, kPeNotPe32},
    {"amd64", [](Bytes* b, const PeImage& i) { Put16(b, i.file_header_offset, 0x8664); }, kPeNotI386},
    {"no_resource_directory",
     [](Bytes* b, const PeImage& i) { Put32(b, i.optional_offset + kOptDirectories + 8 * kDirResource + 4, 0); },
     kPeNoResources},
    {"resources_inside_a_section",
     [](Bytes* b, const PeImage& i) {
       // A directory entry is 8 bytes, the address and then the size. Moving the address by 16
       // makes it miss the start of the section.
       const uint32_t at = i.optional_offset + kOptDirectories + 8 * kDirResource;
       Put32(b, at, Get32(*b, at) + 16);
     },
     kPeNoResources},
    {"root_table_too_long",
     [](Bytes* b, const PeImage& i) {
       // Offset 14 in the 16-byte table header is the count of numbered entries. 65535 entries of
       // 8 bytes would take 524280 bytes.
       for (const PeSection& s : i.sections)
         if (s.name == ".rsrc") Put16(b, s.raw_offset + 14, 0xFFFF);
     },
     kPeBadResources},
    {"type_table_outside",
     [](Bytes* b, const PeImage& i) {
       // The second half of the first entry, behind the 16-byte header. The top bit marks a
       // subtable, and the remaining offset 0x0FFFFFF0 lies far outside the section.
       for (const PeSection& s : i.sections)
         if (s.name == ".rsrc") Put32(b, s.raw_offset + 16 + 4, 0x8FFFFFF0);
     },
     kPeBadResources},
    {"signed",
     [](Bytes* b, const PeImage& i) {
       // Unlike the other directories, this one holds a file offset. It is set to the file's end
       // with a size of 8, and no bytes are added: the entry alone must lead to the refusal.
       Put32(b, i.optional_offset + kOptDirectories + 8 * kDirSecurity, static_cast<uint32_t>(b->size()));
       Put32(b, i.optional_offset + kOptDirectories + 8 * kDirSecurity + 4, 8);
     },
     kPeCannotMove},
    {"no_base_relocations",
     [](Bytes* b, const PeImage& i) { Put32(b, i.optional_offset + kOptDirectories + 8 * kDirBaseReloc + 4, 0); },
     kPeCannotMove},
};

class RefusalTest : public ::testing::TestWithParam<std::tuple<Stub, Refusal>> {};

TEST_P(RefusalTest, StubIsRefused) {
  const auto& [stub_source, refusal] = GetParam();
  Bytes stub = stub_source.bytes();
  PeImage image;
  std::string why;
  // Read before the damage, as a spoiled stub may no longer parse; fatal, because `spoil` uses the
  // offsets.
  ASSERT_EQ(ReadPeImage(stub, &image, &why), kPeOk);
  refusal.spoil(&stub, image);
  const Bytes package = Filled(100, 0);
  StampValues values;
  values.package = &package;
  values.default_dir = u"D:\\x";
  Bytes out;
  // Cleared so that a text found afterwards can only come from the stamp.
  why.clear();
  EXPECT_EQ(StampInstaller(stub, values, &out, &why), refusal.code);
  EXPECT_FALSE(why.empty());
  // A refused stub must not leave partial output behind.
  EXPECT_TRUE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(Stubs, RefusalTest,
                         ::testing::Combine(::testing::ValuesIn(Stubs()), ::testing::ValuesIn(kRefusals)),
                         [](const ::testing::TestParamInfo<std::tuple<Stub, Refusal>>& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// What only a fixture can show: an address into the resources, no relocations at all, and
// stubs that lack what the values need.
struct FixtureRefusal {
  const char* name;
  PeFixtureOptions options;
  std::function<ResourceList()> resources;
  int code;
};

void PrintTo(const FixtureRefusal& r, std::ostream* os) { *os << r.name; }

// Adds a package slot that has the right type and name, so that only its language sets it apart.
ResourceList WithPackageIn(uint16_t language) {
  ResourceList list = InstallerLikeResources();
  Resource slot;
  slot.type = ResourceKey::Number(kRtRcData);
  slot.name = ResourceKey::Name(kPackageName);
  slot.language = language;
  slot.data = Filled(10, 0);
  list.push_back(slot);
  return SortedResources(list);
}

ResourceList WithoutStrings() {
  ResourceList list;
  for (const Resource& r : InstallerLikeResources())
    if (!IsStrings(r)) list.push_back(r);
  // Dropping entries keeps the order, so no new sorting is needed.
  return list;
}

// The block holds 6 bytes: a length of five and two units. Five units would need 12 bytes.
ResourceList WithShortStrings() {
  ResourceList list = InstallerLikeResources();
  for (Resource& r : list)
    if (IsStrings(r)) r.data = Bytes{5, 0, 'a', 0, 'b', 0};  // string 0 claims five units
  return list;
}

const FixtureRefusal kFixtureRefusals[] = {
    {"pointer_into_resources", {true, true}, [] { return InstallerLikeResources(); }, kPeCannotMove},
    {"package_in_another_language", {}, [] { return WithPackageIn(1033); }, kPeNotInstaller},
    {"no_string_block", {}, WithoutStrings, kPeNotInstaller},
    {"string_block_cut", {}, WithShortStrings, kPeNotInstaller},
};

class FixtureRefusalTest : public ::testing::TestWithParam<FixtureRefusal> {};

TEST_P(FixtureRefusalTest, StubIsRefused) {
  const Bytes stub = MakePeFixture(GetParam().resources(), GetParam().options);
  const Bytes package = Filled(9000, 0);
  StampValues values;
  values.package = &package;
  // A directory is given so that the stamp has a string to place, which the rows without a usable
  // string block cannot take.
  values.default_dir = u"D:\\x";
  Bytes out;
  std::string why;
  EXPECT_EQ(StampInstaller(stub, values, &out, &why), GetParam().code);
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(Fixture, FixtureRefusalTest, ::testing::ValuesIn(kFixtureRefusals),
                         [](const ::testing::TestParamInfo<FixtureRefusal>& info) { return info.param.name; });

// The last section needs no relocations to grow.
TEST(PeFixture, ResourcesLastNeedNoRelocations) {
  // With no section behind the resources, growth changes no other section's address, so the
  // missing relocations that refuse other stubs do not matter here.
  const Bytes stub = MakePeFixture(InstallerLikeResources(), {false, false});
  const Bytes out = Stamp(stub, Filled(20000, 4), u"E:\\g", u"g");
  InstallerView view;
  std::string why;
  ASSERT_EQ(ReadInstaller(out, &view, &why), kPeOk) << why;
  EXPECT_EQ(view.default_dir, u"E:\\g");
}

TEST(PeFixture, NamedTypesAndNamesKeepTheirOrder) {
  ResourceList list = InstallerLikeResources();
  Resource named;
  named.type = ResourceKey::Name(u"TYPE");
  named.name = ResourceKey::Name(u"B");
  named.data = Filled(3, 1);
  list.insert(list.begin(), named);
  named.name = ResourceKey::Name(u"A");
  list.insert(list.begin(), named);
  named.codepage = 1252;
  named.language = 7;
  // The list now starts with A in language 0, A in language 7, then B, all ahead of the numbered
  // types, as PE resource tables place named entries first.
  list.insert(list.begin() + 1, named);
  const Parsed parsed = Parse(MakePeFixture(list));
  EXPECT_EQ(parsed.resources, SortedResources(list));
  EXPECT_EQ(parsed.resources[0].name, ResourceKey::Name(u"A"));
  EXPECT_EQ(parsed.resources[0].language, 0);
  EXPECT_EQ(parsed.resources[1].language, 7);
  EXPECT_EQ(parsed.resources[1].codepage, 1252u);
}

// --- String blocks and texts --------------------------------------------------------------------

TEST(StringBlock, SetKeepsTheOtherStrings) {
  Bytes block = StringBlockOf({u"D:\\Kelvaro\\Tarnis", u"kv", u"two", u"", u"four"});
  ASSERT_TRUE(SetBlockString(&block, 0, u"C:\\游戏"));
  ASSERT_TRUE(SetBlockString(&block, 1, u"a much longer identifier"));
  const std::u16string expected[] = {u"C:\\游戏", u"a much longer identifier", u"two", u"", u"four"};
  // Runs over the whole block, so the strings that were never given are checked to be empty too.
  for (unsigned i = 0; i < kStringsPerBlock; ++i) {
    std::u16string text;
    ASSERT_TRUE(BlockString(block, i, &text));
    EXPECT_EQ(text, i < 5 ? expected[i] : u"") << i;
  }
  // Each string takes a 2-byte length and 2 bytes per unit, with no terminator: 32 + 2 * 36 = 104
  // bytes.
  EXPECT_EQ(block.size(), 2u * kStringsPerBlock + 2 * (5 + 24 + 3 + 4));
}

TEST(StringBlock, ShortBlockIsRefused) {
  Bytes block = {1, 0, 'x', 0, 5, 0, 'a', 0};  // string 1 claims five units, holds one
  std::u16string text;
  EXPECT_TRUE(BlockString(block, 0, &text));
  EXPECT_FALSE(BlockString(block, 1, &text));
  // Refused even though the damaged string is the one to be replaced, since its end cannot be
  // found.
  EXPECT_FALSE(SetBlockString(&block, 1, u"y"));
  // A string is reached by stepping over the lengths before it, so damage in string 1 also hides
  // string 2.
  EXPECT_FALSE(BlockString(block, 2, &text));
  // Valid indexes are 0 to 15.
  EXPECT_FALSE(BlockString(StringBlockOf({}), 16, &text));
}

struct Utf8Case {
  const char* name;
  std::string utf8;
  bool valid;
  // Compared only when `valid` is true.
  std::u16string utf16;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

// The supplementary character becomes the pair D83D DE00. Among the invalid rows, C0 AF spells
// U+002F in two bytes where one is enough, ED A0 80 is the surrogate U+D800, F4 90 80 80 is
// U+110000, one past the last code point, and E6 B8 lacks its third byte.
const Utf8Case kUtf8Cases[] = {
    {"ascii", "D:\\Games", true, u"D:\\Games"},
    {"chinese", "\xE6\xB8\xB8\xE6\x88\x8F", true, u"游戏"},
    {"supplementary", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
    {"two_byte", "\xC3\xA9", true, u"é"},
    {"overlong", "\xC0\xAF", false, u""},
    {"surrogate", "\xED\xA0\x80", false, u""},
    {"past_unicode", "\xF4\x90\x80\x80", false, u""},
    {"cut", "\xE6\xB8", false, u""},
    {"stray_continuation", "a\x80", false, u""},
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, Converts) {
  std::u16string out;
  EXPECT_EQ(Utf8ToUtf16(GetParam().utf8, &out), GetParam().valid);
  if (GetParam().valid) {
    EXPECT_EQ(out, GetParam().utf16);
    // The way back must give the same bytes, which holds because valid UTF-8 has just one spelling
    // for each character.
    EXPECT_EQ(Utf16ToUtf8(out), GetParam().utf8);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Test, ::testing::ValuesIn(kUtf8Cases),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

}  // namespace
