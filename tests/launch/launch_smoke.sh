#!/usr/bin/env bash
# Starts the application headless in a throw-away home, waits (bounded) until
# it has logged its start record, ends it with SIGTERM and checks that it quit
# cleanly and that its log lines have the documented form.
set -u
app="$1"
. "$(dirname "$0")/private_home.sh"
private_home

started() { grep -q '=== App Start ===' "$log" 2>/dev/null; }
run_until started 200

fail() { echo "launch smoke: $*"; echo "--- stderr"; cat "$home/stderr"; echo "--- log"; cat "$log" 2>/dev/null; exit 1; }
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q 'termination signal=15' "$log" || fail "SIGTERM not handled through the quit path"
grep -q 'application quitting status=0' "$log" || fail "no quit line"
# Besides the file logger's lines the file holds raw text appended as it
# stands: the main window's dated status lines and its session banner
# ("\n\n=== Session Start — v…(…) — … ===\n", hence blank lines).
stamp='\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\]'
line_re="^$stamp \\[[IWE]\\] \\[[^]]+\\] \\[[A-Za-z]+\\] "
status_re="^$stamp "
banner_re='^=== Session Start — v.*\(.*\) — [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} ===$'
bad=$(grep -Evc -e "$line_re" -e "$status_re" -e "$banner_re" -e '^$' "$log")
# A line in the logger's shape must carry a known level.
bad_level=$(grep -E "^$stamp \\[[A-Z]\\] \\[" "$log" | grep -Evc "$line_re")
[ "$bad_level" -eq 0 ] || fail "$bad_level logger lines with an unknown level"
[ "$bad" -eq 0 ] || fail "$bad log lines out of format"
[ "$(stat -c %a "$log")" = 600 ] || fail "log mode $(stat -c %a "$log")"
echo "launch smoke: passed"
