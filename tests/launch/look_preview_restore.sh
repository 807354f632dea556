#!/usr/bin/env bash
# Starts the application headless in a throw-away home whose settings hold
# both preview filters: CAS 0.5 and FXAA on. The look preview restores them
# at start, where a stored CAS amount wins: FXAA must be written back off
# while the amount stays. Waits (bounded), ends the application with SIGTERM.
set -u
app="$1"
. "$(dirname "$0")/private_home.sh"
private_home
unset RAVIK_V21_VIDEO_ENHANCEMENT
printf '%s\n' '{"version":1,"values":{"preview.cas.v1":{"type":"double","value":0.5},"preview.fxaa.v1":{"type":"bool","value":true}}}' >"$settings"

restored() { grep -A2 '"preview.fxaa.v1"' "$settings" 2>/dev/null | grep -q '"value": false'; }
run_until restored 400

fail() { echo "look preview restore: $*"; echo "--- settings"; cat "$settings"; echo "--- stderr"; cat "$home/stderr"; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
restored || fail "FXAA was not switched off by the stored CAS amount"
grep -A2 '"preview.cas.v1"' "$settings" | grep -q '"value": 0.5' || fail "the CAS amount was not kept"
echo "look preview restore: passed"
