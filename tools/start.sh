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
app_pid=""
# The frame relay carries the application's frames to every program that opens the
# camera. Where none listens (no systemd user unit, none started by hand) this
# script starts one, and it stays while any copy of the application runs: two starts at
# once (a double click), or a start just after a Quit, share it. Whichever script ends
# last, with no copy of the application left, stops it. The starts and ends of these
# scripts take turns on a lock, so none decides while another is half-way.
service="com.quor.AssistantService"
socket_dir="${QUOR_XPC_SOCKET_DIR:-${XDG_RUNTIME_DIR:-/tmp/quor-xpc-$(id -u)}}"
socket="${socket_dir%/}/$service"
mkdir -p -m 0700 "$socket_dir"
lock_file="${socket_dir%/}/quor-start.lock"
relay_pid_file="${socket_dir%/}/quor-start.relay"
exec 9>>"$lock_file"

# The relay this script or an earlier one started, while it runs.
started_relay() {
  local pid
  pid="$(cat "$relay_pid_file" 2>/dev/null || true)"
  [[ "$pid" =~ ^[0-9]+$ ]] && [[ "$(ps -o comm= -p "$pid" 2>/dev/null)" == QuorAssistantSe* ]] && echo "$pid"
}

cleanup() {
  trap - EXIT TERM INT HUP
  # In order: the application, then what it used.
  if [[ -n "$app_pid" ]] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [[ -n "$catalogue_pid" ]]; then
    kill -TERM "$catalogue_pid" 2>/dev/null || true
    wait "$catalogue_pid" 2>/dev/null || true
  fi
  flock 9
  if ! pgrep -u "$(id -u)" -x QuorCamera >/dev/null; then
    if relay="$(started_relay)"; then
      kill -TERM "$relay" 2>/dev/null || true
      for _ in $(seq 1 100); do kill -0 "$relay" 2>/dev/null || break; sleep 0.05; done
    fi
    rm -f "$relay_pid_file"
  fi
  flock -u 9
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

relay_listens() {
  python3 - "$socket" <<'PY' 2>/dev/null
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.setblocking(False)
try:
    s.connect(sys.argv[1])
except OSError:
    sys.exit(1)
PY
}
flock 9
if relay_listens; then
  echo "The frame relay already listens on $socket"
else
  relay_log="$build/relay.log"
  echo "Starting the frame relay (socket $socket; log: $relay_log)"
  # Not this script's child in the shell's eyes: it may outlive the script for another copy.
  setsid "$relay" > "$relay_log" 2>&1 < /dev/null 9>&- &
  relay_started=$!
  echo "$relay_started" > "$relay_pid_file"
  for _ in $(seq 1 200); do
    relay_listens && break
    kill -0 "$relay_started" 2>/dev/null || { cat "$relay_log" >&2; echo "The frame relay did not start." >&2; exit 1; }
    sleep 0.05
  done
  relay_listens || { cat "$relay_log" >&2; echo "The frame relay does not listen on $socket." >&2; exit 1; }
fi
# The lock stays held until this script's application runs: an ending script that finds no
# copy running meanwhile would stop the relay this one has just decided to use.

# The catalogue draws each lens's tile before it listens, then writes the
# settings that name it (address, signing key, authority) into the file.
env_file="$work/catalogue.env"
log="$build/demo-catalogue.log"
echo "Starting the demonstration catalogue (its tiles take a few seconds; log: $log)"
"$catalogue" "$env_file" > "$log" 2>&1 9>&- &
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
# In the background, so that a signal to this script reaches it too (through cleanup).
"$app" "$@" 9>&- &
app_pid=$!
until pgrep -u "$(id -u)" -x QuorCamera >/dev/null || ! kill -0 "$app_pid" 2>/dev/null; do sleep 0.05; done
flock -u 9
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
