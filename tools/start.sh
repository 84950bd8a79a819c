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

app_pid=""
# The frame relay carries the application's frames to every program that opens the
# camera. Where none listens (no systemd user unit, none started by hand) this
# script starts one, and it stays while any copy of the application runs: two starts at
# once (a double click), or a start just after a Quit, share it. Whichever script ends
# last, with no copy of the application left, stops it. The starts and ends of these
# scripts take turns on a lock, so none decides while another is half-way. The
# demonstration catalogue is shared and stopped in the same way.
service="com.quor.AssistantService"
socket_dir="${QUOR_XPC_SOCKET_DIR:-${XDG_RUNTIME_DIR:-/tmp/quor-xpc-$(id -u)}}"
socket="${socket_dir%/}/$service"
mkdir -p -m 0700 "$socket_dir"
# The catalogue's settings are read from there as shell text: a folder another user owns or
# may write to (one made beforehand in /tmp, say) is not used.
if [[ ! -O "$socket_dir" || -n "$(find "$socket_dir" -maxdepth 0 -perm /022)" ]]; then
  echo "$socket_dir is not this user's own folder (others own it or may write to it): set QUOR_XPC_SOCKET_DIR to one that is." >&2
  exit 1
fi
lock_file="${socket_dir%/}/quor-start.lock"
relay_pid_file="${socket_dir%/}/quor-start.relay"
catalogue_pid_file="${socket_dir%/}/quor-start.catalogue"
# The catalogue writes the settings that name it (address, signing key, authority) here
# once it listens, and takes them away when it ends.
catalogue_env="${socket_dir%/}/quor-demo-catalogue.env"
# It keeps its address, its certificate authority and its signing key here (the keys
# readable by the user alone), so that, started again, it is the catalogue a running
# copy of the application already trusts.
catalogue_state="${XDG_STATE_HOME:-$HOME/.local/state}/quor-camera/demo-catalogue"
catalogue_log="$build/demo-catalogue.log"
exec 9>>"$lock_file"

# The process in pid file $1 while it runs program $2 (its name as ps shows it).
started() {
  local pid
  pid="$(cat "$1" 2>/dev/null || true)"
  [[ "$pid" =~ ^[0-9]+$ ]] && [[ "$(ps -o comm= -p "$pid" 2>/dev/null)" == "$2"* ]] && echo "$pid"
}
# The relay and the catalogue this script or an earlier one started, while they run.
started_relay() { started "$relay_pid_file" QuorAssistantSe; }
started_catalogue() { started "$catalogue_pid_file" demo-catalogue; }
# Whether process $1 runs (an ended one its parent has not reaped yet does not).
alive() {
  local state=""
  read -r _ _ state _ 2>/dev/null < "/proc/$1/stat"
  [[ -n "$state" && "$state" != [ZX] ]]
}
# Whether process $1 is stopped (SIGSTOP, or held by a debugger).
stopped() {
  local state=""
  read -r _ _ state _ 2>/dev/null < "/proc/$1/stat"
  [[ "$state" == [Tt] ]]
}
# Ends process $1: asked first (a stopped one is let go on to take the request), killed after 5 s.
stop() {
  kill -TERM "$1" 2>/dev/null || true
  kill -CONT "$1" 2>/dev/null || true
  for _ in $(seq 1 100); do alive "$1" || return 0; sleep 0.05; done
  kill -KILL "$1" 2>/dev/null || true
  for _ in $(seq 1 20); do alive "$1" || return 0; sleep 0.05; done
}

# The copies of the application that run, their process ids one a line (false when none).
# A copy that is ending (it has given up its memory, or has ended and is not reaped yet) is
# waited for, up to 5 s, and then not counted: a start just after a Quit must not take it
# for a running one.
running_copies() {
  local pid state copies ending
  for _ in $(seq 1 100); do
    copies="" ending=""
    for pid in $(pgrep -u "$(id -u)" -x QuorCamera); do
      state=""
      read -r _ _ state _ 2>/dev/null < "/proc/$pid/stat" || continue  # gone meanwhile
      if [[ "$state" == [ZX] ]] || ! readlink "/proc/$pid/exe" >/dev/null 2>&1; then
        ending=1
      else
        copies+="${copies:+$'\n'}$pid"
      fi
    done
    [[ -z "$ending" ]] && break
    sleep 0.05
  done
  [[ -n "$copies" ]] && echo "$copies"
}

cleanup() {
  trap - EXIT TERM INT HUP
  # In order: the application, then what it used.
  if [[ -n "$app_pid" ]] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  flock 9
  if ! running_copies >/dev/null; then
    if catalogue_running="$(started_catalogue)"; then stop "$catalogue_running"; fi
    rm -f "$catalogue_pid_file"
    if relay_running="$(started_relay)"; then stop "$relay_running"; fi
    rm -f "$relay_pid_file"
  fi
  flock -u 9
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# How the frame relay on the socket fares, as "STATE [PID]": "answers" (it replied to a question
# within 2 s), "none" (nothing listens there), "stuck" (it takes connections but answers none
# within 2 s, or its queue of connections is full: it takes none) or "closes" (it took the
# connection and closed it, or said something else, without the reply: no relay answers there),
# with the process that listens there when the connection tells it.
relay_state() {
  python3 - "$socket" <<'PY' 2>/dev/null || echo none
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.setblocking(False)
try:
    s.connect(sys.argv[1])
except BlockingIOError:
    print("stuck")
    sys.exit(0)
except OSError:
    print("none")
    sys.exit(0)
listener = struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0] or ""
# The question a reader asks first, its formats: the message header (magic "QXPC", version 1, a
# reply awaited, token 1), then the dictionary {"command": 4} (one entry, an int64).
MAGIC, VERSION, IS_REPLY, TOKEN = 0x43505851, 1, 2, 1
question = (struct.pack("=IBBHQ", MAGIC, VERSION, 1, 0, TOKEN) + struct.pack("=BII", 1, 1, 7) + b"command"
            + struct.pack("=Bq", 3, 4))
s.settimeout(2)
try:
    s.send(question)
    answer = s.recv(65536)
except socket.timeout:
    print("stuck", listener)
    sys.exit(0)
except OSError:
    answer = b""
# Only the reply to the question counts: its header with the reply flag and the question's token.
if len(answer) >= 16:
    magic, version, flags, _, token = struct.unpack_from("=IBBHQ", answer)
    if magic == MAGIC and version == VERSION and flags & IS_REPLY and token == TOKEN:
        print("answers")
        sys.exit(0)
print("closes", listener)
PY
}

# Starts the frame relay where none listens (not this script's child in the shell's eyes:
# it may outlive the script for another copy); true once it answers.
start_relay() {
  local relay_log="$build/relay.log"
  echo "Starting the frame relay (socket $socket; log: $relay_log)"
  setsid "$relay" > "$relay_log" 2>&1 < /dev/null 9>&- &
  local pid=$!
  echo "$pid" > "$relay_pid_file"
  for _ in $(seq 1 200); do
    [[ "$(relay_state)" == answers ]] && return 0
    alive "$pid" || { cat "$relay_log" >&2; echo "The frame relay did not start." >&2; return 1; }
    sleep 0.05
  done
  [[ "$(relay_state)" == answers ]] || { cat "$relay_log" >&2; echo "The frame relay does not answer on $socket." >&2; return 1; }
}

# The relay on the socket does not answer (its listener $1, when known; $2 "stuck", or "closes"
# for one that closes each connection unanswered): the one this script or an earlier one started
# is ended, so that a new one may start (true). One it did not start is left alone, and the user
# is told which it is and how to end it (false).
end_stuck_relay() {
  local listener="$1" state="${2:-stuck}" own how name
  own="$(started_relay)" || own=""
  how="does not answer"
  [[ "$state" == closes ]] && how="closes every connection unanswered"
  if [[ -n "$own" && ( -z "$listener" || "$listener" == "$own" ) ]]; then
    stopped "$own" && how="is stopped"
    echo "The frame relay started here before (process $own) $how: it is ended and a new one started"
    stop "$own"
    return 0
  fi
  name="$( [[ -n "$listener" ]] && ps -o comm= -p "$listener" 2>/dev/null || true)"
  if [[ "$name" == systemd ]]; then
    echo "The frame relay on $socket $how; systemd started it (its socket unit holds $socket): restart it (systemctl --user restart quor-assistant.service), then run $0 again." >&2
  elif [[ -n "$listener" && "$state" == closes ]]; then
    echo "The program listening on $socket (process $listener${name:+, $name}) closes every connection unanswered: it is not a frame relay that answers, and this script did not start it: end it (kill -TERM $listener), then run $0 again." >&2
  elif [[ -n "$listener" ]]; then
    stopped "$listener" && how="is stopped"
    echo "The frame relay on $socket (process $listener) $how, and this script did not start it: end it (kill -TERM $listener; kill -CONT $listener), then run $0 again." >&2
  elif [[ "$state" == closes ]]; then
    echo "The program listening on $socket closes every connection unanswered, and this script did not start it: end the program that listens there (of this user's relays: $(pgrep -d ' ' -u "$(id -u)" -x QuorAssistantSe || echo none); kill -TERM PID), then run $0 again." >&2
  else
    echo "The frame relay on $socket takes no connection (its queue is full), and this script did not start it: end the program that listens there (of this user's relays: $(pgrep -d ' ' -u "$(id -u)" -x QuorAssistantSe || echo none); kill -TERM PID; kill -CONT PID), then run $0 again." >&2
  fi
  return 1
}

# Whether one of the running copies (process ids, one a line) looks for the relay on this
# script's socket.
uses_this_socket() {
  local pid environment dir
  for pid in $1; do
    environment="$(tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ")" || continue  # gone meanwhile
    dir="$(sed -n 's/^QUOR_XPC_SOCKET_DIR=//p' <<< "$environment" | head -n 1)"
    [[ -n "$dir" ]] || dir="$(sed -n 's/^XDG_RUNTIME_DIR=//p' <<< "$environment" | head -n 1)"
    [[ -n "$dir" ]] || dir="/tmp/quor-xpc-$(id -u)"
    [[ "${dir%/}/$service" == "$socket" ]] && return 0
  done
  return 1
}

# Runs the application in the background, so that a signal to this script reaches it too
# (through cleanup), and waits for it; its status in app_status.
run_app() {
  "$app" "$@" 9>&- &
  app_pid=$!
  app_status=0
  wait "$app_pid" || app_status=$?
  app_pid=""
}

# The catalogue its settings file names answers, over its own authority.
catalogue_answers() {
  [[ -s "$catalogue_env" && -O "$catalogue_env" ]] || return 1
  (
    set -a
    # shellcheck disable=SC1090
    . "$catalogue_env"
    python3 - "$QUOR_LENS_SERVER" "$QUOR_EXTRA_CA_FILE" <<'PY' 2>/dev/null
import ssl, sys, urllib.request
context = ssl.create_default_context(cafile=sys.argv[2])
urllib.request.urlopen(sys.argv[1] + "/vc/v1", context=context, timeout=5).read()
PY
  )
}

# For any copy of the application (a start after this one may use it): not this script's
# child in the shell's eyes, like the relay. It draws each lens's tile before it listens.
start_catalogue() {
  rm -f "$catalogue_env"
  echo "Starting the demonstration catalogue (its tiles take a few seconds; log: $catalogue_log)"
  setsid "$catalogue" --state "$catalogue_state" "$catalogue_env" > "$catalogue_log" 2>&1 < /dev/null 9>&- &
  local pid=$!
  echo "$pid" > "$catalogue_pid_file"
  until [[ -s "$catalogue_env" ]]; do
    kill -0 "$pid" 2>/dev/null || { cat "$catalogue_log" >&2; echo "The catalogue did not start." >&2; return 1; }
    sleep 0.1
  done
}

# Whether one of the running copies (process ids, one a line) was started with the kept
# catalogue's address.
uses_kept_catalogue() {
  local port pid
  port="$(cat "$catalogue_state/port" 2>/dev/null || true)"
  [[ "$port" =~ ^[0-9]+$ ]] || return 1
  for pid in $1; do
    tr '\0' '\n' 2>/dev/null < "/proc/$pid/environ" | grep -qx "QUOR_LENS_SERVER=https://127.0.0.1:$port" && return 0
  done
  return 1
}

# The login entry the application writes starts this script, for this build.
export QUOR_START_SCRIPT="$root/tools/start.sh"

# One copy runs per user. A copy already running keeps the lenses it started with: the new
# start brings its window forward and, when the relay or the catalogue that copy uses has
# stopped, starts it again (the catalogue at its address, with its keys, so "Try again" in
# the window finds it); a relay that no longer answers is ended first when it is one these
# scripts started. The decision is taken under the lock: a start at the same moment as
# another one finds the copy that one started.
for attempt in 1 2; do
  flock 9
  running="$(running_copies)" || break
  restarted=()
  relay_left=0
  if uses_this_socket "$running"; then
    read -r relay_now relay_listener <<< "$(relay_state)"
    if [[ "$relay_now" == none ]]; then
      start_relay || exit 1
      restarted+=("its frame relay had stopped and runs again: other programs get its picture")
    elif [[ "$relay_now" == stuck || "$relay_now" == closes ]]; then
      if end_stuck_relay "$relay_listener" "$relay_now"; then
        start_relay || exit 1
        restarted+=("its frame relay did not answer and runs anew: other programs get its picture")
      else
        relay_left=1
      fi
    fi
  fi
  if uses_kept_catalogue "$running" && ! catalogue_answers; then
    start_catalogue || exit 1
    restarted+=("its demonstration catalogue had stopped and runs again: \"Try again\" in its window fills the lists")
  fi
  flock -u 9
  # It brings that copy's window forward and ends with 1; with 0 it ran as the copy itself
  # (the other one ended before it looked).
  run_app "$@"
  [[ "$app_status" -eq 0 ]] && exit 0
  # A copy that was quitting has gone without coming forward: start as if it never ran.
  if [[ "$attempt" -eq 1 ]] && ! running_copies >/dev/null; then
    continue
  fi
  if [[ ${#restarted[@]} -gt 0 ]]; then
    notes=""
    for note in "${restarted[@]}"; do notes+="${notes:+; }$note"; done
    echo "Quor Camera already runs (process ${running//$'\n'/, }); $notes." >&2
    exit "$relay_left"
  fi
  echo "Quor Camera already runs (process ${running//$'\n'/, }): its window was brought forward with the lenses it started with." >&2
  echo "For the demonstration catalogue's lenses, quit it (Quit in its status icon's or its Quor Camera menu) and run $0 again." >&2
  exit 1
done

# The lock is held from here (taken above, when no copy runs).
read -r relay_now relay_listener <<< "$(relay_state)"
if [[ "$relay_now" == answers ]]; then
  echo "The frame relay already listens on $socket"
else
  if [[ "$relay_now" == stuck || "$relay_now" == closes ]]; then end_stuck_relay "$relay_listener" "$relay_now" || exit 1; fi
  start_relay || exit 1
fi
# The lock stays held until this script's application runs: an ending script that finds no
# copy running meanwhile would stop the relay and the catalogue this one has just decided to use.

# A catalogue that answers already (started for a copy that has just quit) is used as it is.
if catalogue_answers; then
  echo "The demonstration catalogue already answers (its settings: $catalogue_env)"
else
  start_catalogue || exit 1
fi
set -a
# shellcheck disable=SC1090
. "$catalogue_env"
set +a
# In the background, so that a signal to this script reaches it too (through cleanup).
"$app" "$@" 9>&- &
app_pid=$!
until pgrep -u "$(id -u)" -x QuorCamera >/dev/null || ! kill -0 "$app_pid" 2>/dev/null; do sleep 0.05; done
flock -u 9
status=0
wait "$app_pid" || status=$?
app_pid=""
# A copy started meanwhile by other means (not this script) runs: this one gave way to it.
if [[ "$status" -ne 0 ]] && running="$(running_copies)"; then
  echo "Quor Camera already runs (process ${running//$'\n'/, }): its window was brought forward." >&2
fi
exit "$status"
