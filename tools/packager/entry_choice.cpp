// ChooseEntry.
#include "tools/packager/entry_choice.h"

namespace {

EntryChoice WholeIfItFits(const ChoiceFacts& f) {
  return f.path_fits_whole ? EntryChoice::kWholeFile : EntryChoice::kNoRoom;
}

}  // namespace

EntryChoice ChooseEntry(const ChoiceFacts& f) {
  // Tested before the identical case, so an unchanged file with whole_required set is still listed
  // whole rather than left out.
  if (!f.has_old || f.whole_required || f.new_size < f.old_size) return WholeIfItFits(f);
  if (f.identical) {
    if (!f.keep_unchanged) return EntryChoice::kLeftOut;
    return f.path_fits_in_place ? EntryChoice::kUnchanged : EntryChoice::kNoRoom;
  }
  // Both comparisons are strict, so a tie goes to the whole file: unweighed, 500 bytes of block
  // data for a 500-byte file is not smaller.
  bool in_place_smaller = f.weighed ? f.in_place_cost < f.whole_cost : f.in_place_data < f.new_size;
  if (in_place_smaller && f.path_fits_in_place) return EntryChoice::kInPlace;
  if (f.path_fits_whole) return EntryChoice::kWholeFile;
  return f.path_fits_in_place ? EntryChoice::kInPlace : EntryChoice::kNoRoom;
}
