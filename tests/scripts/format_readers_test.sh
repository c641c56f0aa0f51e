#!/usr/bin/env bash
# Cases of scripts/check-format-readers: small source trees, and the findings expected for each.
# usage: format_readers_test.sh CASE | --list (the cases' names)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="$here/../../scripts/check-format-readers"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
checked="$tree"  # the tree the tool is run on

put() { mkdir -p "$tree/$(dirname "$1")" && cat >"$tree/$1"; }
expected=""  # the findings' "file:line: name" parts, one a line; none: the tree is clean

case_repository_is_clean() {
  checked="$here/../.."
}

case_entry_loop_by_hand() {
  put tools/verify/walk.cpp <<'X'
#include "engine/package_format.h"
uint32_t Walk(const unsigned char* head, uint32_t offset) {
  return offset + kEntryHeadSize + ReadU32(head + 296);
}
X
  expected="tools/verify/walk.cpp:3: ReadU32"
}

case_heads_decoded_outside_the_cursor() {
  put engine/apply.cpp <<'X'
void Count(const unsigned char* p, uint32_t size) {
  for (uint32_t offset = 0; offset < size;) offset = NextEntryOffset(offset, ReadEntry(p + offset));
}
bool Fits(const unsigned char* p) { return ReadBlockHead(p).length < 8; }
X
  expected="engine/apply.cpp:2: NextEntryOffset
engine/apply.cpp:2: ReadEntry
engine/apply.cpp:4: ReadBlockHead"
}

case_field_offsets_outside_their_readers() {
  put tools/cli/size.cpp <<'X'
uint32_t DataSize(const unsigned char* head) { return head[kEntryDataSizeAt]; }
uint8_t Flags(const unsigned char* package) { return package[8 + kFlagsAt]; }
X
  put tools/format/package_writer.cpp <<'X'
void Write(unsigned char* head) { head[kEntryDataSizeAt] = 0; head[8 + kFlagsAt] = 1; }
X
  expected="tools/cli/size.cpp:1: kEntryDataSizeAt
tools/cli/size.cpp:2: kFlagsAt"
}

case_names_in_comments_and_strings() {
  put engine/notes.cpp <<'X'
// ReadEntry is the cursor's.
/* ReadU32(head + 296)
   ReadBlockHead */ const char* a = "ReadEntry(p)";
const char* b = R"x(ReadU32 ")" NextEntryOffset)x";
char c = '"'; int ReadU16x = 0; /* " */ uint32_t d = ReadU32(p);
X
  expected="engine/notes.cpp:5: ReadU32"
}

case_readers_and_tests_not_held() {
  put engine/entry_cursor.cpp <<'X'
PatchEntry e = ReadEntry(p); BlockHead b = ReadBlockHead(q); uint32_t n = ReadU32(r);
X
  put engine/package_layout.cpp <<'X'
uint16_t v = ReadU16(p + kFormatVersionAt); PackageHeader h = ReadPackageHeader(p + 8);
X
  put tests/unit/writer_test.cpp <<'X'
EXPECT_EQ(ReadEntry(p).data_size, 4u);
X
}

if [ "${1:-}" = --list ]; then
  declare -F | sed -n 's/^declare -f case_//p'
  exit 0
fi
[ "$#" -eq 1 ] && declare -F "case_$1" >/dev/null || { echo "usage: $0 CASE | --list" >&2; exit 2; }
"case_$1"
status=0
found="$(python3 "$tool" --root "$checked" 2>&1 >/dev/null)" || status=$?
got="$(printf '%s\n' "$found" | sed -n 's/^check-format-readers: \([^:]*:[0-9]*: [A-Za-z0-9_]*\):.*/\1/p')"
fail=0
if [ "$got" != "$expected" ]; then
  echo "findings differ (- expected, + found):"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") || true
  fail=1
fi
want_status=0
[ -z "$expected" ] || want_status=1
if [ "$status" -ne "$want_status" ]; then
  echo "exit status $status, expected $want_status"
  fail=1
fi
exit "$fail"
