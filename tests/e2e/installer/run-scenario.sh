#!/usr/bin/env bash
# run-scenario.sh WINE_RUN PREFIX DRIVER SCENARIO WORK_DIR DEMO_DIR NAME=INSTALLER...
# Runs one scenario of the installer driver on an Xvfb server of its own and on a Wine desktop
# of its own, so that scenarios run in parallel never see each other's windows and the
# installer's windows are real X windows whatever other Wine programs of the prefix run.
# Passes when the driver wrote "pass" to WORK_DIR/verdict.
set -euo pipefail
wine_run="$1" prefix="$2" driver="$3" scenario="$4" work="$5"
shift 5

rm -rf "$work"
mkdir -p "$work"
state="$(mktemp -d)"
# -displayfd picks a free display number itself, so parallel servers never collide.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
xvfb_pid=$!
shots_pid=""
stop_xvfb() {
  if [ -n "$shots_pid" ]; then kill "$shots_pid" 2>/dev/null || true; fi
  kill "$xvfb_pid" 2>/dev/null || true
  # Killed outright when it has not ended within five seconds (the watchdog holds no output
  # of the test open).
  { sleep 5; kill -KILL "$xvfb_pid"; } </dev/null >/dev/null 2>&1 &
  local watchdog=$!
  wait "$xvfb_pid" 2>/dev/null || true
  kill "$watchdog" 2>/dev/null || true
  rm -rf "$state"
}
trap stop_xvfb EXIT
for _ in $(seq 200); do
  [ -s "$state/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$state/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
display=":$(head -n 1 "$state/display")"

# With SELFPATCH_SCREENSHOTS set (a folder), the driver asks for screenshots by name
# (shot-NAME.request in its work folder) and this loop takes each of the whole screen, as
# SELFPATCH_SCREENSHOTS/SCENARIO-NAME.png, and answers with shot-NAME.done (scripts/screenshots).
if [ -n "${SELFPATCH_SCREENSHOTS:-}" ]; then
  mkdir -p "$SELFPATCH_SCREENSHOTS"
  touch "$work/screenshots-wanted"
  while :; do
    for request in "$work"/shot-*.request; do
      [ -e "$request" ] || continue
      name="$(basename "$request" .request)"
      name="${name#shot-}"
      sleep 1.5  # Wine paints the window asked for within this
      DISPLAY="$display" import -window root -trim +repage "$SELFPATCH_SCREENSHOTS/$scenario-$name.png" 2>/dev/null ||
        true
      mv "$request" "$work/shot-$name.done"
    done
    sleep 0.1
  done </dev/null >/dev/null 2>&1 &
  shots_pid=$!
fi

# Wine's own complaints (such as a desktop process losing this server at the end) go to a
# file, shown only when the scenario fails. The driver bounds each of its waits; the run as a
# whole ends within the test's time limit all the same.
DISPLAY="$display" timeout -k 10 150 "$wine_run" "$prefix" explorer "/desktop=selfpatch-$scenario,800x600" \
  "$driver" "$scenario" "$work" "$@" 2>"$state/stderr" || true
if [ "$(cat "$work/verdict" 2>/dev/null)" != pass ]; then
  cat "$state/stderr" >&2
  exit 1
fi
