// Which entry a file becomes.
#include <gtest/gtest.h>

#include "tools/packager/entry_choice.h"

namespace {

// Checks ChooseEntry against a table in which each row pairs a filled-in ChoiceFacts with the
// EntryChoice it must produce. Facts fills the raw sizes, Weighed adds compressed costs on top,
// and With alters a single field of either result. Fields that no helper sets keep the defaults of
// ChoiceFacts, so most rows depend on those defaults.
struct ChoiceCase {
  const char* name;
  ChoiceFacts facts;
  EntryChoice choice;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// `in_place_data` counts block heads as well as changed bytes: 9 is one 8-byte head plus one byte,
// and the 58 of GrownFile is a head plus the 50 added bytes.
ChoiceFacts Facts(bool has_old, bool identical, uint64_t old_size, uint64_t new_size, uint64_t in_place_data) {
  ChoiceFacts f;
  f.has_old = has_old;
  f.identical = identical;
  f.old_size = old_size;
  f.new_size = new_size;
  f.in_place_data = in_place_data;
  return f;
}

// `f` is a copy, so the row's base facts stay as built. The plain function pointer accepts only
// lambdas without captures.
ChoiceFacts With(ChoiceFacts f, void (*change)(ChoiceFacts*)) {
  change(&f);
  return f;
}

// A changed file of 100 bytes whose in-place data (9 bytes raw) and whole content were weighed
// compressed at the given costs.
ChoiceFacts Weighed(uint64_t whole_cost, uint64_t in_place_cost) {
  // Raw sizes of 9 against 100 favour in place, so a row expecting the whole file at costs 30 and
  // 60 shows that the costs decided.
  ChoiceFacts f = Facts(true, false, 100, 100, 9);
  f.weighed = true;
  f.whole_cost = whole_cost;
  f.in_place_cost = in_place_cost;
  return f;
}

// Equal sizes go to the whole file, both raw (100 against 100) and weighed (40 against 40). A
// shorter file has no in-place fallback, so a path too long for a whole entry leaves it kNoRoom.
const ChoiceCase kCases[] = {
    {"NewFile", Facts(false, false, 0, 100, 0), EntryChoice::kWholeFile},
    {"Unchanged", Facts(true, true, 100, 100, 0), EntryChoice::kLeftOut},
    {"UnchangedKept", With(Facts(true, true, 100, 100, 0), [](ChoiceFacts* f) { f->keep_unchanged = true; }),
     EntryChoice::kUnchanged},
    {"SmallChange", Facts(true, false, 100, 100, 9), EntryChoice::kInPlace},
    {"ChangeAsLargeAsTheFile", Facts(true, false, 100, 100, 100), EntryChoice::kWholeFile},
    {"GrownFile", Facts(true, false, 100, 150, 58), EntryChoice::kInPlace},
    {"ShorterFileIsAlwaysWhole", Facts(true, false, 100, 99, 0), EntryChoice::kWholeFile},
    {"UpdateIniIsAlwaysWhole", With(Facts(true, false, 40, 40, 9), [](ChoiceFacts* f) { f->whole_required = true; }),
     EntryChoice::kWholeFile},
    {"TooLongForWholeTakesInPlace",
     With(Facts(true, false, 100, 100, 100), [](ChoiceFacts* f) { f->path_fits_whole = false; }),
     EntryChoice::kInPlace},
    {"TooLongForInPlaceTakesWhole",
     With(Facts(true, false, 100, 100, 9), [](ChoiceFacts* f) { f->path_fits_in_place = false; }),
     EntryChoice::kWholeFile},
    {"NewFileTooLong", With(Facts(false, false, 0, 100, 0), [](ChoiceFacts* f) { f->path_fits_whole = false; }),
     EntryChoice::kNoRoom},
    {"ShorterFileTooLong", With(Facts(true, false, 100, 50, 0), [](ChoiceFacts* f) { f->path_fits_whole = false; }),
     EntryChoice::kNoRoom},
    // Weighed, the compressed costs decide and the raw sizes do not.
    {"WeighedInPlaceCheaper", Weighed(60, 30), EntryChoice::kInPlace},
    {"WeighedWholeCheaperAlthoughInPlaceIsRawSmaller", Weighed(30, 60), EntryChoice::kWholeFile},
    {"WeighedTieIsWhole", Weighed(40, 40), EntryChoice::kWholeFile},
    {"WeighedWholeCheaperButItsPathTooLong", With(Weighed(30, 60), [](ChoiceFacts* f) { f->path_fits_whole = false; }),
     EntryChoice::kInPlace},
    {"WeighedInPlaceCheaperButItsPathTooLong",
     With(Weighed(60, 30), [](ChoiceFacts* f) { f->path_fits_in_place = false; }), EntryChoice::kWholeFile},
    {"WeighedShorterFileIsStillWhole", With(Weighed(60, 30), [](ChoiceFacts* f) { f->new_size = 90; }),
     EntryChoice::kWholeFile},
};

class ChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTable, Chooses) { EXPECT_EQ(ChooseEntry(GetParam().facts), GetParam().choice); }

// Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Facts, ChoiceTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

}  // namespace
