#!/usr/bin/env bash
# Cases of cmake/wine-session: a session over a scratch prefix of the test's own, whose command
# disturbs its server the ways a shared machine does, and leaves a process of the prefix behind
# as Wine's services do. Each case passes when the session ends within a minute with the
# command's status and nothing of the prefix is left running. Only processes whose WINEPREFIX
# is the scratch prefix are ever looked at or ended.
# usage: wine_session_test.sh CASE | --list (the cases' names)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
session="$here/../../cmake/wine-session"
cases=(undisturbed directory_removed directory_replaced stuck_helper)
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${cases[@]}"
  exit 0
fi
name="${1:?usage: wine_session_test.sh CASE | --list}"
scratch="$(cd "$(mktemp -d)" && pwd -P)"
prefix="$scratch/prefix"
mkdir "$prefix"

# The processes of the scratch prefix (the session sets WINEPREFIX to this very path).
prefix_processes() {
  grep -l -a -z -x -F "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}
cleanup() {
  local pids
  mapfile -t pids < <(prefix_processes)
  [ "${#pids[@]}" -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# What each case's command does inside the session, as a script run there. `server` prints the
# session's wineserver (`servers` every server of the prefix), `server_dir` its folder in the
# temporary folder; `helper` leaves a process of the prefix that outlives the command, detached
# as Wine's services are.
cat >"$scratch/lib.sh" <<'X'
set -euo pipefail
servers() {
  local f
  for f in $(grep -l -a -z -x -F "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null); do
    case "$(readlink "${f%/environ}/exe")" in */wineserver*) echo "${f%/environ}" | cut -d/ -f3 ;; esac
  done
}
server() { servers | head -n 1; }
server_dir() { readlink "/proc/$(server)/cwd"; }
helper() { setsid -f sleep 600 </dev/null >/dev/null 2>&1; }
X
expect_status=0
case_undisturbed() {
  echo 'helper; exit 3'
  expect_status=3
}
# The server's folder removed (a clean-up of the temporary folder): `wineserver -k` finds no
# server to ask.
case_directory_removed() {
  echo 'rm -rf "$(server_dir)"; helper'
}
# The folder replaced: the next Wine program starts a second server for the prefix, which
# `wineserver -k` reaches instead of the first.
case_directory_replaced() {
  cat <<'X'
first="$(server)"
rm -rf "$(server_dir)"
wineserver -p </dev/null >/dev/null 2>&1
for _ in $(seq 100); do
  second="$(servers | grep -vx "$first" | head -n 1)" || true
  [ -n "$second" ] && [ -S "/proc/$second/cwd/socket" ] && break
  sleep 0.1
done
[ -n "$second" ] || { echo "no second server started" >&2; exit 1; }
helper
X
}
# The folder removed, and a process of the prefix that ignores the request to end.
case_stuck_helper() {
  echo 'rm -rf "$(server_dir)"; setsid -f bash -c "trap \"\" TERM; exec sleep 600" </dev/null >/dev/null 2>&1'
}

declare -F "case_$name" >/dev/null || { echo "no such case: $name" >&2; exit 2; }
{
  cat "$scratch/lib.sh"
  "case_$name"
} >"$scratch/command.sh"
# With the prefix exported, as scripts/test runs it: the session and what it runs under carry it
# in their environments too.
status=0
WINEPREFIX="$prefix" timeout -k 5 60 "$session" --no-services "$prefix" bash "$scratch/command.sh" \
  2>"$scratch/stderr" || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "FAIL: the session did not end within a minute"
  exit 1
fi
[ "$status" -eq "$expect_status" ] || { echo "FAIL: the session's status is $status, not $expect_status"; exit 1; }
# It says nothing: no process of the prefix left, nor one it mistook for the prefix's.
if [ -s "$scratch/stderr" ]; then
  echo "FAIL: the session wrote:"
  cat "$scratch/stderr"
  exit 1
fi
left="$(prefix_processes | paste -s -d, -)"
if [ -n "$left" ]; then
  echo "FAIL: processes of the prefix left running:"
  ps -o pid,stat,args -p "$left" || true
  exit 1
fi
