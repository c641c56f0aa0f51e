// Payloads that break the rules are refused whole, before the first file is touched; payloads
// that merely look odd are accepted.
#include "engine/package_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "engine/installer_limit.h"
#include "engine/result_codes.h"
#include "engine/texts.h"
#include "tests/support/engine_run.h"

namespace {

// Builds payloads with one thing wrong or odd, asks CheckPayload for its verdict, and for the
// refused ones runs the engine on a real package to show that the game folder stays as it was. The
// helpers start from a well-formed EntrySpec and alter it, and Payload encodes the list. Two
// tables drive this: PayloadTable for broken format rules, which end with PATCH_E_FORMAT, and
// WindowsNameRefusal for names that cannot be created, which end with PATCH_E_OPEN. The snapshot
// has to be taken before RunPackage, since it is the reference for "nothing touched". The
// remaining tests cover the reported entry position, the fault ids and the installer size note.
EntrySpec InPlace(const std::string& path, uint32_t file_size, const std::vector<BlockSpec>& blocks) {
  return InPlaceEntry(path, file_size, blocks, SomeDigest(1), SomeDigest(2));
}

// Changes only the declared size; the data itself stays, so the entry's head disagrees with what
// follows it.
EntrySpec WithDataSize(EntrySpec e, uint32_t data_size) {
  e.data_size = data_size;
  return e;
}

EntrySpec Unterminated(EntrySpec e) {
  e.terminate_path = false;
  return e;
}

struct CheckCase {
  const char* name;
  // A function rather than a finished string, because the table is built before the test's
  // temporary directory exists and the length rows depend on that directory's name.
  std::function<std::string(size_t dir_length)> payload;  // dir_length: the game directory's
  PayloadFault fault;
};

// GoogleTest finds this overload by argument type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// A path that makes the joined target exactly `total` bytes long below a directory of
// `dir_length` bytes.
std::string PathOfTotal(size_t dir_length, size_t total) {
  std::string p = "d\\";
  // The joined target is directory, one separator, then this path. With a directory of 40 bytes
  // and a total of 256, 256 - 40 - 1 - 2 gives 213 letters, a path of 215 bytes, and 40 + 1 + 215
  // is 256. The total must be at least dir_length + 3, or the unsigned subtraction wraps.
  p += std::string(total - dir_length - 1 - p.size(), 'n');
  return p;
}

std::string Payload(std::vector<EntrySpec> entries) { return EncodePayload(entries); }

class PayloadTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PayloadTable, IsRefusedWithNothingTouchedOrAccepted) {
  const CheckCase& c = GetParam();
  TempDir game;
  MakeGame(game);
  game.Write("keep.txt", "keep");
  // The length comes from the same string that CheckPayload gets as the directory below, so the
  // rows at the length limits hit them to the byte.
  std::string payload = c.payload(game.engine().size());
  PayloadCheck check = CheckPayload(reinterpret_cast<const unsigned char*>(payload.data()),
                                    static_cast<uint32_t>(payload.size()), game.engine().c_str());
  EXPECT_EQ(check.fault, c.fault) << DescribeFault(check.fault);
  // Accepted rows end here: they pin the verdict only and are not installed.
  if (c.fault == PayloadFault::kNone) return;

  auto before = game.Snapshot();
  PackageParts layout;
  layout.base_version = 7178;
  layout.payload = payload;
  RunResult r = RunPackage(game.engine(), EncodePackage(layout));
  EXPECT_EQ(r.code, PATCH_E_FORMAT);
  // A format fault ends the run straight after 10, without the closing Progress(100) that a
  // refused Windows name gets.
  EXPECT_EQ(r.events, (std::vector<Reported>{Progress(5), Progress(10), Error(kTextFormat)}));
  EXPECT_EQ(game.Snapshot(), before);
}

// A valid entry placed ahead of the faulty one. If entries were checked one at a time while being
// written, first.txt would already exist when the fault came up, and the snapshots would differ.
const EntrySpec kFirst = WholeFileEntry("first.txt", "written first if nothing checked");

INSTANTIATE_TEST_SUITE_P(
    Table, PayloadTable,
    ::testing::Values(
        CheckCase{"ShortEntryHead", [](size_t) { return Payload({kFirst}) + std::string(299, '\0'); },
                  PayloadFault::kEntryHead},
        CheckCase{"DataPastPayload",
                  [](size_t) {
                    // Declares 4 bytes and carries 3. The entry has to be the last one, or the
                    // fourth byte would be found in the entry after it.
                    return Payload({kFirst, WithDataSize(WholeFileEntry("b", "xyz"), 4)});
                  },
                  PayloadFault::kEntryData},
        CheckCase{"DataSizeWrapsOffset",
                  [](size_t) {
                    // This size is 2^32 - 300, so adding 300 to it in 32 bits gives 0. An end
                    // computed as start + 300 + size would wrap back to the start and seem to lie
                    // inside the payload.
                    return Payload({kFirst, WithDataSize(SkipEntry("s", "abc"), 0xFFFFFFFFu - 299)});
                  },
                  PayloadFault::kEntryData},
        CheckCase{"PathWithoutNul",
                  [](size_t) {
                    return Payload({kFirst, Unterminated(WholeFileEntry("p", "x"))});
                  },
                  PayloadFault::kPathNotTerminated},
        CheckCase{"BlockPastData",
                  [](size_t) {
                    // The block declares 3 bytes but only "ab" follows, so its body runs past the
                    // entry's data.
                    return Payload({kFirst, InPlace("i.bin", 100, {{0, "ab", 3}})});
                  },
                  PayloadFault::kBlocks},
        CheckCase{"BlockHeadPastData",
                  [](size_t) {
                    EntrySpec e = InPlace("i.bin", 100, {{0, "ab"}});
                    // Three bytes are too few for another block's head. The file size of 100
                    // matters: the first block covers only 2 bytes, so reading goes on and meets
                    // the stump.
                    e.data += "\x01\x02\x03";
                    return Payload({kFirst, e});
                  },
                  PayloadFault::kBlocks},
        CheckCase{"ParentComponent",
                  [](size_t) {
                    return Payload({kFirst, WholeFileEntry("..\\evil.txt", "x")});
                  },
                  PayloadFault::kPathEscapes},
        CheckCase{"ParentInside",
                  [](size_t) {
                    // The first ".." only undoes "a"; the second climbs out of the game directory.
                    return Payload({kFirst, WholeFileEntry("a\\..\\..\\e", "x")});
                  },
                  PayloadFault::kPathEscapes},
        CheckCase{"ParentWithSlash",
                  [](size_t) {
                    // Forward slashes separate components too, and in-place entries are held to
                    // the same rule as whole files.
                    return Payload({kFirst, InPlace("a/../../e", 1, {})});
                  },
                  PayloadFault::kPathEscapes},
        CheckCase{"ParentWithTrailingDots",
                  [](size_t) {
                    // Windows drops trailing dots from a name, so a test for exactly ".." would
                    // let this component through.
                    return Payload({kFirst, WholeFileEntry("...\\e", "x")});
                  },
                  PayloadFault::kPathEscapes},
        CheckCase{"Drive",
                  [](size_t) {
                    return Payload({kFirst, WholeFileEntry("C:\\evil.txt", "x")});
                  },
                  PayloadFault::kPathEscapes},
        CheckCase{"OtherColon",
                  [](size_t) {
                    // No drive letter is involved here: on NTFS a colon after a file name selects
                    // an alternate stream, so a colon is refused in this place too.
                    return Payload({kFirst, WholeFileEntry("a:stream", "x")});
                  },
                  PayloadFault::kPathEscapes},
        CheckCase{"SkipEntryPathsAreCheckedToo",
                  [](size_t) {
                    // Skip entries are excused from the leading separator, empty path and Windows
                    // name rules, but not from this one or from the length limit.
                    return Payload({kFirst, SkipEntry("..\\x")});
                  },
                  PayloadFault::kPathEscapes},
        CheckCase{"WholeFileTargetOf256",
                  [](size_t n) {
                    // A whole file is first written under the target's name plus ".tmp", 4 bytes
                    // more. A target of 255 gives 259, which with its NUL just fills the 260 of
                    // MAX_PATH; 256 gives 260 and no longer fits.
                    return Payload({kFirst, WholeFileEntry(PathOfTotal(n, 256), "x")});
                  },
                  PayloadFault::kPathTooLong},
        CheckCase{"InPlaceTargetOf260",
                  [](size_t n) {
                    // An in-place entry opens the target itself, with no suffix, so its limit lies
                    // 4 bytes higher: 259 passes and 260 does not.
                    return Payload({kFirst, InPlace(PathOfTotal(n, 260), 1, {})});
                  },
                  PayloadFault::kPathTooLong},
        CheckCase{"NameOf256",
                  [](size_t) {
                    // The directory's length plays no part: a skip entry's path of 256 bytes is
                    // refused whatever the game directory is.
                    return Payload({kFirst, SkipEntry(std::string(256, 'n'))});
                  },
                  PayloadFault::kPathTooLong},
        // Accepted.
        CheckCase{"WholeFileTargetOf255",
                  [](size_t n) {
                    return Payload({kFirst, WholeFileEntry(PathOfTotal(n, 255), "x")});
                  },
                  PayloadFault::kNone},
        CheckCase{"InPlaceTargetOf259",
                  [](size_t n) {
                    // File size 1 with no blocks at all is accepted, so the path length is the
                    // only thing this row and its refused twin put to the test.
                    return Payload({kFirst, InPlace(PathOfTotal(n, 259), 1, {})});
                  },
                  PayloadFault::kNone},
        CheckCase{"DoubledSeparators",
                  [](size_t) {
                    // Empty components inside a path are harmless, with either separator; only at
                    // the start of a path do separators count as a fault.
                    return Payload({WholeFileEntry("a\\\\b.txt", "x"), WholeFileEntry("a//c.txt", "y")});
                  },
                  PayloadFault::kNone},
        // Joined to an empty game directory these would be network or device paths.
        CheckCase{"LeadingBackslash", [](size_t) { return Payload({WholeFileEntry("\\srv\\share\\evil.txt", "x")}); },
                  PayloadFault::kPathLeadingSeparator},
        CheckCase{"LeadingDoubleBackslash",
                  [](size_t) { return Payload({WholeFileEntry("\\\\srv\\share\\evil.txt", "x")}); },
                  PayloadFault::kPathLeadingSeparator},
        CheckCase{"LeadingSlash", [](size_t) { return Payload({WholeFileEntry("/srv/share/evil.txt", "x")}); },
                  PayloadFault::kPathLeadingSeparator},
        CheckCase{"DevicePath",
                  [](size_t) {
                    return Payload({InPlaceEntry("\\\\.\\PhysicalDrive0", 1, {{0, "x"}}, SomeDigest(), SomeDigest())});
                  },
                  PayloadFault::kPathLeadingSeparator},
        CheckCase{"LeadingSeparatorOfASkipEntry",  // never joined: nothing on disk
                  [](size_t) { return Payload({SkipEntry("\\srv\\share\\x")}); }, PayloadFault::kNone},
        CheckCase{"DotsInNames", [](size_t) { return Payload({WholeFileEntry(".\\a..b\\.hidden", "x")}); },
                  PayloadFault::kNone},
        CheckCase{"DoubleByteTrailBackslash",
                  [](size_t) {
                    // In a double-byte code page such as 936, 0xD5 is a lead byte and 0x5C its
                    // trail byte, so this backslash is half of a character and not a separator.
                    // The first component is therefore the whole run up to the real backslash
                    // before "f".
                    return Payload(
                        {WholeFileEntry("\xD5\x5C"
                                        "..a\\f",
                                        "x")});
                  },
                  PayloadFault::kNone},
        CheckCase{"BlocksAfterTheStopAreNotRead",
                  [](size_t) {
                    EntrySpec e = InPlace("i.bin", 2, {{0, "ab"}});
                    // The block "ab" already covers the file size of 2, which is where reading
                    // stops, so these bytes are never taken for a block head. With a larger file
                    // size they would be.
                    e.data += "not a block";
                    return Payload({e});
                  },
                  PayloadFault::kNone},
        CheckCase{"FileSizeZeroReadsNoBlocks",
                  [](size_t) {
                    // At file size 0 the stop is reached before the first block, so even data that
                    // starts with junk passes.
                    EntrySpec e = InPlace("i.bin", 0, {});
                    e.data = "junk";
                    return Payload({e});
                  },
                  PayloadFault::kNone},
        // A path that names the game directory itself: the target would be the directory, or
        // the directory with ".tmp" appended for a whole file, beside the game's own folder.
        CheckCase{"EmptyPath", [](size_t) { return Payload({InPlace("", 1, {})}); }, PayloadFault::kPathIsGameDir},
        CheckCase{"EmptyPathWholeFile",
                  [](size_t) {
                    return Payload({kFirst, WholeFileEntry("", "x")});
                  },
                  PayloadFault::kPathIsGameDir},
        CheckCase{"DotPath", [](size_t) { return Payload({WholeFileEntry(".", "x")}); }, PayloadFault::kPathIsGameDir},
        CheckCase{"SeparatorsOnly", [](size_t) { return Payload({InPlace("\\\\/", 1, {})}); },
                  PayloadFault::kPathIsGameDir},
        CheckCase{"DotsBetweenSeparators", [](size_t) { return Payload({WholeFileEntry(".\\. \\", "x")}); },
                  PayloadFault::kPathIsGameDir},
        CheckCase{"EmptyPathSkipEntry", [](size_t) { return Payload({SkipEntry("")}); }, PayloadFault::kNone},
        CheckCase{"DotFileName", [](size_t) { return Payload({WholeFileEntry(".\\.hidden", "x")}); },
                  PayloadFault::kNone}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// A name Windows cannot create is refused before the first write with the text and code the
// entry would have met at its first open (text 1 with the temporary path for a whole file,
// text 2 with the target path in place), and ends as a failed entry does; the earlier entries
// are not written.
struct NameRefusal {
  const char* name;
  std::string path;
  // Picks the kind of entry, and with it the text and the path the test expects in the error.
  bool in_place;
};

void PrintTo(const NameRefusal& c, std::ostream* os) { *os << c.name; }

class WindowsNameRefusal : public ::testing::TestWithParam<NameRefusal> {};

TEST_P(WindowsNameRefusal, GetsTheEntrysOwnTextBeforeAnythingIsWritten) {
  const NameRefusal& c = GetParam();
  TempDir game;
  MakeGame(game);
  game.Write("keep.bin", "keep");
  // The block is well formed and lies within the file size of 4, which leaves the name as the
  // entry's only fault.
  const EntrySpec entry = c.in_place ? InPlace(c.path, 4, {{0, "ab"}}) : WholeFileEntry(c.path, "new");
  const std::string payload = Payload({kFirst, entry});
  const PayloadCheck check = CheckPayload(reinterpret_cast<const unsigned char*>(payload.data()),
                                          static_cast<uint32_t>(payload.size()), game.engine().c_str());
  EXPECT_EQ(check.fault, PayloadFault::kWindowsName) << FaultId(check.fault);
  // Indexes count from 0: kFirst is 0 and passes, the refused entry is 1.
  EXPECT_EQ(check.entry_index, 1u);

  const auto before = game.Snapshot();
  PackageParts layout;
  layout.base_version = 7178;
  layout.payload = payload;
  RunResult r = RunPackage(game.engine(), EncodePackage(layout));
  // Joined with one backslash and the path exactly as the entry gives it. For "nul.txt" the error
  // must name the directory, then "\nul.txt.tmp".
  const std::string target = game.engine() + "\\" + c.path;
  const std::string text = c.in_place ? WithPath(kTextOpenFile, target) : WithPath(kTextCreateFile, target + ".tmp");
  EXPECT_EQ(r.code, PATCH_E_OPEN);
  // After the error the progress goes straight from 10 to 100, with no steps for kFirst, which was
  // never installed.
  EXPECT_EQ(r.events, (std::vector<Reported>{Progress(5), Progress(10), Error(text), Progress(100)}));
  EXPECT_EQ(r.stop_flag, 1);
  EXPECT_EQ(game.Snapshot(), before);
}

// Device names stay reserved with an extension and as a folder, and in any letter case, hence
// "conout$". Windows strips a trailing dot, so the file created would have another name. "?" and
// bytes below 0x20 are not allowed in names. 0xB0 at the end is a lead byte with no trail byte,
// and a path ending in a separator leaves no file name to create.
INSTANTIATE_TEST_SUITE_P(Names, WindowsNameRefusal,
                         ::testing::Values(NameRefusal{"DeviceWhole", "nul.txt", false},
                                           NameRefusal{"DeviceFolderInPlace", "sub\\COM1\\x.txt", true},
                                           NameRefusal{"TrailingDotWhole", "update.ini.", false},
                                           NameRefusal{"ReservedCharInPlace", "a?b", true},
                                           NameRefusal{"ControlByteWhole", "a\x01", false},
                                           NameRefusal{"LoneLeadByteWhole", "d\\n\xB0", false},
                                           NameRefusal{"ConsoleInputWhole", "CONIN$", false},
                                           NameRefusal{"ConsoleOutputInPlace", "conout$", true},
                                           NameRefusal{"NoFileNameWhole", "newdir\\", false}),
                         [](const ::testing::TestParamInfo<NameRefusal>& info) {
                           // These become parts of the test names, which GoogleTest limits to
                           // letters, digits and underscores and requires to be unique, so new
                           // rows must keep to that.
                           return std::string(info.param.name);
                         });

// "a?b" is refused in the table above when the entry is in place; a skip entry creates nothing, so
// the same name passes.
TEST(PayloadCheck, SkipEntriesAreNotHeldToWindowsNames) {
  const std::string payload = Payload({SkipEntry("CON"), SkipEntry("a?b")});
  EXPECT_EQ(
      CheckPayload(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<uint32_t>(payload.size()), "G")
          .fault,
      PayloadFault::kNone);
}

TEST(PayloadCheck, NamesTheFaultyEntry) {
  // The fault is put in the third entry, behind a whole file and a skip entry, so the reported
  // position must count entries of both kinds.
  std::string payload = Payload({kFirst, SkipEntry("ok"), WholeFileEntry("..\\x", "x")});
  PayloadCheck check =
      CheckPayload(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<uint32_t>(payload.size()), "G");
  EXPECT_EQ(check.fault, PayloadFault::kPathEscapes);
  EXPECT_EQ(check.entry_index, 2u);
  // The offset runs from the start of the payload to the head of the faulty entry, which is the
  // encoded size of the two entries before it.
  EXPECT_EQ(check.entry_offset, EncodeEntry(kFirst).size() + EncodeEntry(SkipEntry("ok")).size());
}

// Tools name faults by these ids in their output: each fault has its own, and a description.
TEST(FaultNames, EveryFaultHasItsOwnIdAndADescription) {
  std::set<std::string> ids;
  // Relies on the fault values running without gaps from 0 to kLastFault. A fault added after
  // kLastFault goes untested until that constant moves.
  for (int i = 0; i <= static_cast<int>(kLastFault); ++i) {
    const PayloadFault fault = static_cast<PayloadFault>(i);
    // insert reports false in its second member when the id is already in the set.
    EXPECT_TRUE(ids.insert(FaultId(fault)).second) << "fault " << i << " repeats the id " << FaultId(fault);
    EXPECT_STRNE(DescribeFault(fault), "") << FaultId(fault);
  }
}

// build and verify warn of a package an installer cannot carry, with the limit and the figure.
TEST(InstallerLimitNote, NamesThePackageOverTheLimitWithBothFigures) {
  struct Case {
    uint64_t package_size, limit;
    const char* note;  // empty: no warning
  };
  // The limit itself is still allowed: 1073741824 bytes give no note and one byte more gives the
  // full one. The last row passes a limit of 2 MiB, which shows that the figures in the text
  // follow the argument and not the constant.
  const Case cases[] = {
      {0, kMostInstallerBytes, ""},
      {kMostInstallerBytes, kMostInstallerBytes, ""},
      {kMostInstallerBytes + 1, kMostInstallerBytes,
       "the package's 1073741825 bytes are over the 1073741824 (1024 MiB) an installer can carry, before the "
       "stub's own bytes: a 32-bit installer's image, the package inside it, is mapped whole into its 2 GiB of "
       "address space; make-installer refuses it unless given --allow-large"},
      {uint64_t{3} << 30, kMostInstallerBytes, "the package's 3221225472 bytes are over the 1073741824 (1024 MiB)"},
      {(uint64_t{2} << 20) + 1, uint64_t{2} << 20, "the package's 2097153 bytes are over the 2097152 (2 MiB)"},
  };
  for (const Case& c : cases) {
    const std::string note = InstallerLimitNote(c.package_size, c.limit);
    // Empty notes need a comparison of their own, because an empty prefix is found at position 0
    // of any string and the check below would pass whatever the note said. For the others, rfind
    // from position 0 tests for a prefix, so a row may give just the start of the text.
    if (*c.note == '\0')
      EXPECT_EQ(note, "") << c.package_size;
    else
      EXPECT_EQ(note.rfind(c.note, 0), 0u) << note;
  }
}

}  // namespace
