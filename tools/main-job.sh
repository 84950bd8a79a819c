#!/usr/bin/env bash
# main-job.sh <build dir>: runs the furthest end-to-end program the project has.
#
# The camera road: starts QuorAssistantServiceServer (unless systemd's user
# manager already serves its socket), then the camera pipeline (the synthetic
# camera, or QUOR_CAMERA_NAME, through the demo lens on the processing thread,
# written to the relay), then lets the camera host load the device plug-in,
# list the camera and take its frames. A few frames are saved as PNG files
# under <build dir>/camera-frames.
set -euo pipefail
build="$(cd "$1" && pwd)"; shift
relay="$build/assistant/QuorAssistantServiceServer"
host="$build/tools/camera-host/camera-host"
plugin="$build/VirtualCamera/mac/libQuorCameraPlugin.so"
service="com.quor.AssistantService"
frames_dir="$build/camera-frames"
pipeline="$build/tools/camera-pipeline/camera-pipeline"
demo_lens="$build/tools/camera-pipeline/demo-lens.lns"

relay_pid=""
pipeline_pid=""
cleanup() {
  if [[ -n "$pipeline_pid" ]]; then
    kill -TERM "$pipeline_pid" 2>/dev/null || true
    wait "$pipeline_pid" 2>/dev/null || true
    echo "The camera pipeline was stopped."
  fi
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

camera_args=()
[[ -n "${QUOR_CAMERA_NAME:-}" ]] && camera_args=(--camera "$QUOR_CAMERA_NAME")
echo "Camera pipeline: ${QUOR_CAMERA_NAME:-the synthetic camera} through $demo_lens"
"$pipeline" --lens "$demo_lens" "${camera_args[@]}" > "$build/camera-pipeline.log" 2>&1 &
pipeline_pid=$!
for _ in $(seq 1 400); do
  grep -q '^lens ' "$build/camera-pipeline.log" 2>/dev/null && break
  kill -0 "$pipeline_pid" 2>/dev/null || { cat "$build/camera-pipeline.log" >&2; echo "The camera pipeline did not start." >&2; exit 1; }
  sleep 0.05
done

mkdir -p "$frames_dir"
echo "Camera host: loading $plugin"
"$host" --plugin "$plugin" --frames 90 --png-dir "$frames_dir" --png-every 30 "$@"
echo "Saved frames under $frames_dir: $(ls "$frames_dir" | tr '\n' ' ')"
