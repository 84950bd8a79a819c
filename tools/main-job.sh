#!/usr/bin/env bash
# main-job.sh <build dir>: runs the furthest end-to-end programs the project has.
#
# The camera road: starts QuorAssistantServiceServer (unless systemd's user
# manager already serves its socket), then the application's stores without a
# window (quor-stores --demo, a first start in a fresh data folder: the
# demonstration catalogue's first featured lens, which draws a magenta marker,
# is acquired and run on the first attached camera, the synthetic one by default), then lets
# the camera host load the device plug-in, list the camera and take its frames
# (each line shows the middle pixel: the marker). A few frames are saved as
# PNG files under <build dir>/camera-frames.
set -euo pipefail
build="$(cd "$1" && pwd)"; shift
relay="$build/assistant/QuorAssistantServiceServer"
host="$build/tools/camera-host/camera-host"
plugin="$build/VirtualCamera/mac/libQuorCameraPlugin.so"
service="com.quor.AssistantService"
frames_dir="$build/camera-frames"
stores="$build/tools/quor-stores/quor-stores"

relay_pid=""
pipeline_pid=""
cleanup() {
  if [[ -n "$pipeline_pid" ]]; then
    kill -TERM "$pipeline_pid" 2>/dev/null || true
    wait "$pipeline_pid" 2>/dev/null || true
    echo "The stores were stopped."
  fi
  if [[ -n "${stores_home:-}" ]]; then rm -rf "$stores_home"; fi
  if [[ -n "$relay_pid" ]]; then
    kill -TERM "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
    echo "The relay was stopped."
  fi
  if [[ -n "${own_socket_dir:-}" ]]; then rm -rf "$own_socket_dir"; fi
}
trap cleanup EXIT

if command -v systemctl >/dev/null 2>&1 && systemctl --user is-active --quiet quor-assistant.socket 2>/dev/null; then
  echo "The relay is socket-activated by the systemd user manager."
else
  if [[ -z "${QUOR_XPC_SOCKET_DIR:-}" && -z "${XDG_RUNTIME_DIR:-}" ]]; then
    own_socket_dir="$(mktemp -d /tmp/quor-xpc-run-XXXXXX)"  # mode 0700
    export QUOR_XPC_SOCKET_DIR="$own_socket_dir"
  fi
  socket="${QUOR_XPC_SOCKET_DIR:-${XDG_RUNTIME_DIR}}/$service"
  echo "Starting the relay: $relay (socket $socket)"
  "$relay" &
  relay_pid=$!
  for _ in $(seq 1 200); do
    [[ -S "$socket" ]] && break
    kill -0 "$relay_pid" 2>/dev/null || { echo "The relay did not start." >&2; exit 1; }
    sleep 0.05
  done
  [[ -S "$socket" ]] || { echo "The relay's socket did not appear." >&2; exit 1; }
fi

# A first start: settings, lens cache and keychain in a folder of their own.
stores_home="$(mktemp -d /tmp/quor-stores-run-XXXXXX)"
stores_log="$build/quor-stores.log"
echo "Stores: the demonstration catalogue's first featured lens"
XDG_CONFIG_HOME="$stores_home/config" XDG_CACHE_HOME="$stores_home/cache" XDG_DATA_HOME="$stores_home/data" \
  LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}" "$stores" --demo > "$stores_log" 2>&1 &
pipeline_pid=$!
for _ in $(seq 1 1200); do
  grep -q '^lens 1001: ' "$stores_log" 2>/dev/null && break
  kill -0 "$pipeline_pid" 2>/dev/null || { cat "$stores_log" >&2; echo "The stores did not start." >&2; exit 1; }
  sleep 0.05
done
grep '^lens ' "$stores_log" || true

mkdir -p "$frames_dir"
echo "Camera host: loading $plugin"
"$host" --plugin "$plugin" --frames 90 --png-dir "$frames_dir" --png-every 30 "$@"
echo "Saved frames under $frames_dir: $(ls "$frames_dir" | tr '\n' ' ')"

# The lens road: a lens from the demonstration catalogue (a local HTTPS lens
# server) unlocked, downloaded, checked, kept in a lens cache and run on frames.
fetch="$build/tools/lens-fetch/lens-fetch"
if [[ -x "$fetch" ]]; then
  echo "Lens fetch: the demonstration catalogue's lens 1002 into $build/lens-cache"
  LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}" "$fetch" --demo --lens 1002 --cache "$build/lens-cache" --frames 30
fi
