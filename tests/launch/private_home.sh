# Sourced by the launch tests: runs the application headless in a throw-away
# home that goes when the script ends.
#
#   private_home            makes the home and points the XDG folders at it
#                           ($home, $settings and $log name what is inside)
#   run_until CHECK TRIES   starts "$app", waits until CHECK succeeds, the
#                           application ends or TRIES × 50 ms have passed,
#                           ends it with SIGTERM and sets $status to its exit
#                           status

private_home() {
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
         XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  settings="$XDG_CONFIG_HOME/RavikFramewell/defaults.json"
  mkdir -p "$(dirname "$settings")"
  log="$XDG_DATA_HOME/RavikFramewell/Logs/ravik_capture.log"
}

run_until() {
  "$app" >"$home/stdout" 2>"$home/stderr" &
  local pid=$!
  for _ in $(seq 1 "$2"); do
    "$1" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  status=$?
}
