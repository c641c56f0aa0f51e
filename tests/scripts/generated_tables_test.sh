#!/usr/bin/env bash
# Cases of the generators of scripts/ (gen-texts.py, gen-upper-case.py) as scripts/lint runs
# them: into a folder of the test's own, never the repository.
# usage: generated_tables_test.sh CASE | --list (the cases' names)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/../.."
cases=(out_folder_is_the_committed_files other_unicode_refused)
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${cases[@]}"
  exit 0
fi
name="${1:?usage: generated_tables_test.sh CASE | --list}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Written under --out, the files are the committed ones, byte for byte.
case_out_folder_is_the_committed_files() {
  python3 "$root/scripts/gen-texts.py" --out "$scratch" >/dev/null
  python3 "$root/scripts/gen-upper-case.py" --out "$scratch" >/dev/null
  local f
  for f in engine/texts.cpp engine/texts.h tests/unit/texts_utf8.h engine/windows_upper_case.cpp; do
    [ -f "$scratch/$f" ] || fail "$f not written under --out"
    cmp -s "$scratch/$f" "$root/$f" || fail "$f under --out differs from the committed one"
  done
}

# A Python of another Unicode version: the case table is refused, with both versions named,
# and nothing is written.
case_other_unicode_refused() {
  local status=0
  python3 - "$root/scripts/gen-upper-case.py" "$scratch/out" >"$scratch/said" 2>&1 <<'PY' || status=$?
import runpy, sys, unicodedata
unicodedata.unidata_version = "99.0.0"
script, out = sys.argv[1], sys.argv[2]
sys.argv = [script, "--out", out]
runpy.run_path(script, run_name="__main__")
PY
  [ "$status" -ne 0 ] || fail "exit status 0 under Unicode 99.0.0"
  grep -q "Unicode 99.0.0" "$scratch/said" || fail "the Python's version not named: $(cat "$scratch/said")"
  grep -q "Unicode 14.0.0" "$scratch/said" || fail "the table's version not named: $(cat "$scratch/said")"
  [ ! -e "$scratch/out" ] || fail "something was written"
}

"case_$name"
