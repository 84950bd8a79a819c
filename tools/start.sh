#!/usr/bin/env bash
# Starts the application by hand with the demonstration lens catalogue beside
# it, and the frame relay where none listens yet: tools/start.sh [build dir]
# [application options]. The build dir defaults to build/release (what
# tools/run.sh builds). What it started is stopped when the application ends.
# The application's login entry (launch at login) then starts this script again,
# so that the login brings the same lenses.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
if [[ $# -gt 0 && -d "$1" ]]; then build="$(cd "$1" && pwd)"; shift; fi
app="$build/app/Main/QuorCamera"
catalogue="$build/tools/demo-catalogue/demo-catalogue"
relay="$build/assistant/QuorAssistantServiceServer"
for program in "$app" "$catalogue" "$relay"; do
  [[ -x "$program" ]] || { echo "$program is not built: run tools/run.sh first, or name the build folder." >&2; exit 1; }
done

# One copy runs per user. A copy already running (the login's, say, which an entry written
# before this script named started without a catalogue) keeps the lenses it started with:
# the new start only brings its window forward.
if running="$(pgrep -u "$(id -u)" -x QuorCamera)"; then
  "$app" "$@" || true
  echo "Quor Camera already runs (process ${running//$'\n'/, }): its window was brought forward with the lenses it started with." >&2
  echo "For the demonstration catalogue's lenses, quit it (Quit in its status icon's or its Quor Camera menu) and run $0 again." >&2
  exit 1
fi

work="$(mktemp -d /tmp/quor-start-XXXXXX)"
catalogue_pid=""
relay_pid=""
cleanup() {
  for pid in "$catalogue_pid" "$relay_pid"; do
    [[ -n "$pid" ]] || continue
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The frame relay carries the application's frames to every program that opens the
# camera. Where none listens (no systemd user unit, none started by hand) this
# script starts one for the application's run and stops it after.
service="com.quor.AssistantService"
socket_dir="${QUOR_XPC_SOCKET_DIR:-${XDG_RUNTIME_DIR:-/tmp/quor-xpc-$(id -u)}}"
socket="${socket_dir%/}/$service"
relay_listens() {
  python3 - "$socket" <<'PY' 2>/dev/null
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
try:
    s.connect(sys.argv[1])
except OSError:
    sys.exit(1)
PY
}
if relay_listens; then
  echo "The frame relay already listens on $socket"
else
  relay_log="$build/relay.log"
  echo "Starting the frame relay (socket $socket; log: $relay_log)"
  "$relay" > "$relay_log" 2>&1 &
  relay_pid=$!
  for _ in $(seq 1 200); do
    relay_listens && break
    kill -0 "$relay_pid" 2>/dev/null || { cat "$relay_log" >&2; echo "The frame relay did not start." >&2; exit 1; }
    sleep 0.05
  done
  relay_listens || { cat "$relay_log" >&2; echo "The frame relay does not listen on $socket." >&2; exit 1; }
fi

# The catalogue draws each lens's tile before it listens, then writes the
# settings that name it (address, signing key, authority) into the file.
env_file="$work/catalogue.env"
log="$build/demo-catalogue.log"
echo "Starting the demonstration catalogue (its tiles take a few seconds; log: $log)"
"$catalogue" "$env_file" > "$log" 2>&1 &
catalogue_pid=$!
until [[ -s "$env_file" ]]; do
  kill -0 "$catalogue_pid" 2>/dev/null || { cat "$log" >&2; echo "The catalogue did not start." >&2; exit 1; }
  sleep 0.1
done
set -a
# shellcheck disable=SC1090
. "$env_file"
set +a
# The login entry the application writes starts this script, for this build.
export QUOR_START_SCRIPT="$root/tools/start.sh"
"$app" "$@"
