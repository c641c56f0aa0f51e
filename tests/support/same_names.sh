#!/usr/bin/env bash
# same_names.sh COMMAND... -- NAME...: passes when COMMAND prints exactly NAME..., one per line
# (in any order, carriage returns ignored); otherwise prints the names missing on either side.
# Holds a list of registered test names against the list the test program itself knows.
set -euo pipefail
command=()
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
  command+=("$1")
  shift
done
[ "$#" -gt 0 ] || { echo "usage: same_names.sh COMMAND... -- NAME..." >&2; exit 2; }
shift
listed="$("${command[@]}")" || { echo "same_names.sh: the listing failed: ${command[*]}" >&2; exit 1; }
known="$(printf '%s\n' "$listed" | tr -d '\r' | LC_ALL=C sort)"
registered="$(printf '%s\n' "$@" | LC_ALL=C sort)"
if [ "$known" != "$registered" ]; then
  echo "the program's own names (<) and the registered ones (>) differ:"
  diff <(printf '%s\n' "$known") <(printf '%s\n' "$registered") | grep '^[<>]' || true
  exit 1
fi
