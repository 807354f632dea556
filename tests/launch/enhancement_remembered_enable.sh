#!/usr/bin/env bash
# Starts the application headless in a throw-away home whose settings say
# the user left enhancement switched on. With no capture card the synthetic
# camera delivers video, so the remembered enable must switch enhancement on
# once: the module switches and the last profile then reach the settings
# file. Waits (bounded) for both, ends the application with SIGTERM.
set -u
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen
unset RAVIK_V21_VIDEO_ENHANCEMENT
mkdir -m 700 "$XDG_RUNTIME_DIR"
settings="$XDG_CONFIG_HOME/RavikFramewell/defaults.json"
mkdir -p "$(dirname "$settings")"
printf '%s\n' '{"version":1,"values":{"video_enhancement.master_enabled.v1":{"type":"bool","value":true}}}' >"$settings"
log="$XDG_DATA_HOME/RavikFramewell/Logs/ravik_capture.log"

written() {
  grep -q '"video_enhancement.module_switches.v1"' "$settings" 2>/dev/null &&
    grep -q '"video_enhancement.last_profile.v1"' "$settings" 2>/dev/null
}

"$app" >"$home/stdout" 2>"$home/stderr" &
pid=$!
for _ in $(seq 1 400); do
  written && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?

fail() { echo "remembered enable: $*"; echo "--- settings"; cat "$settings"; echo "--- stderr"; cat "$home/stderr"; echo "--- log"; cat "$log" 2>/dev/null; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
written || fail "enhancement did not switch on: no module switches or last profile stored"
grep -A2 '"video_enhancement.master_enabled.v1"' "$settings" | grep -q '"value": true' ||
  fail "the remembered choice was not kept"
echo "remembered enable: passed"
