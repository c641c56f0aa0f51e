// Which entry a file of NEW_DIR becomes: none, a kept unchanged entry, a whole file or
// in-place blocks, by what the format can express and which makes the package smaller.
#pragma once

#include <cstdint>

enum class EntryChoice {
  kLeftOut,    // unchanged, not listed
  kUnchanged,  // unchanged, listed as an in-place entry with equal digests and no data
  kWholeFile,
  kInPlace,
  kNoRoom,  // the path is too long for every kind the file could take
};

struct ChoiceFacts {
  bool has_old = false;  // OLD_DIR has the file
  bool identical = false;
  uint64_t old_size = 0;
  uint64_t new_size = 0;
  uint64_t in_place_data = 0;  // data size of the in-place blocks (changed files not shorter)
  bool weighed = false;        // the costs in the compressed payload below are known
  uint64_t whole_cost = 0;
  uint64_t in_place_cost = 0;
  bool whole_required = false;  // update.ini: always whole, always listed
  bool keep_unchanged = false;
  bool path_fits_whole = true;
  bool path_fits_in_place = true;
};

// 1. New files, shorter files (a file is never shortened in place) and update.ini are whole.
// 2. Unchanged files are left out, or kept with --keep-unchanged.
// 3. Otherwise in-place when it costs less than the whole file: in the compressed payload when
//    the costs are weighed, else by raw size (its data smaller than the file); a path too long
//    for the better kind takes the other where that can express the change.
EntryChoice ChooseEntry(const ChoiceFacts& facts);
