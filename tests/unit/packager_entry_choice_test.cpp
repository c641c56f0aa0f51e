// Which entry a file becomes.
#include <gtest/gtest.h>

#include "tools/packager/entry_choice.h"

namespace {

struct ChoiceCase {
  const char* name;
  ChoiceFacts facts;
  EntryChoice choice;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

ChoiceFacts Facts(bool has_old, bool identical, uint64_t old_size, uint64_t new_size, uint64_t in_place_data) {
  ChoiceFacts f;
  f.has_old = has_old;
  f.identical = identical;
  f.old_size = old_size;
  f.new_size = new_size;
  f.in_place_data = in_place_data;
  return f;
}

ChoiceFacts With(ChoiceFacts f, void (*change)(ChoiceFacts*)) {
  change(&f);
  return f;
}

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
};

class ChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTable, Chooses) { EXPECT_EQ(ChooseEntry(GetParam().facts), GetParam().choice); }

INSTANTIATE_TEST_SUITE_P(Facts, ChoiceTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

}  // namespace
