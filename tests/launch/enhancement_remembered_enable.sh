#!/usr/bin/env bash
# Starts the application headless in a throw-away home whose settings say
# the user left enhancement switched on. With no capture card the synthetic
# camera delivers video, so the remembered enable must switch enhancement on
# once: the module switches and the last profile then reach the settings
# file. Waits (bounded) for both, ends the application with SIGTERM.
set -u
app="$1"
. "$(dirname "$0")/private_home.sh"
private_home
unset RAVIK_V21_VIDEO_ENHANCEMENT
printf '%s\n' '{"version":1,"values":{"video_enhancement.master_enabled.v1":{"type":"bool","value":true}}}' >"$settings"

written() {
  grep -q '"video_enhancement.module_switches.v1"' "$settings" 2>/dev/null &&
    grep -q '"video_enhancement.last_profile.v1"' "$settings" 2>/dev/null
}
run_until written 400

fail() { echo "remembered enable: $*"; echo "--- settings"; cat "$settings"; echo "--- stderr"; cat "$home/stderr"; echo "--- log"; cat "$log" 2>/dev/null; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
written || fail "enhancement did not switch on: no module switches or last profile stored"
grep -A2 '"video_enhancement.master_enabled.v1"' "$settings" | grep -q '"value": true' ||
  fail "the remembered choice was not kept"
echo "remembered enable: passed"
