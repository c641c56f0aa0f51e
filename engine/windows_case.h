// Names as Windows compares them: two names are one file when their UTF-16 units agree once
// each is upper-cased by the table Windows keeps for file names.
//
// The table is Unicode's simple upper-case mapping over the BMP (engine/windows_upper_case.cpp,
// written by scripts/gen-upper-case.py). NTFS compares through the $UpCase table written when
// the volume was formatted, from the Unicode data of that Windows release; letters that were
// given a case later (Georgian Mtavruli, the Latin additions of recent versions) are folded
// here and may not be there, which can only refuse a pair Windows would keep apart. The cased
// letters code page 936 holds (ASCII, Greek, Cyrillic, fullwidth Latin, the small Roman
// numerals) have had their upper case since the first NTFS tables.
#pragma once

#include <cstdint>
#include <string>

struct UpperCaseRun {
  uint16_t first, last;  // units first, first + step, ... last
  int32_t delta;         // map to unit + delta
  uint16_t step;
};
extern const UpperCaseRun kUpperCaseRuns[];  // sorted by first, apart
extern const unsigned kUpperCaseRunCount;

// The upper case of one UTF-16 unit, or the unit itself.
uint16_t WindowsUpperCase(uint16_t unit);

// `utf8` with every BMP character upper-cased (anything else, invalid bytes included, kept as
// it is): the same text for every spelling Windows takes for one name.
std::string WindowsCaseKeyOfUtf8(const std::string& utf8);

// The same for a code page 936 text (an entry path), returned in UTF-8.
std::string WindowsCaseKey(const char* cp936);
