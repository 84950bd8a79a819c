#!/usr/bin/env bash
# main-job.sh <build dir>: runs the furthest end-to-end programs the project has.
#
# The camera road: starts QuorAssistantServiceServer (unless systemd's user
# manager already serves its socket), the demonstration lens server
# (demo-catalogue) and, on the display (a private Xvfb when there is none), the
# application QuorCamera at a first start in a fresh data folder (onboarding
# marked as seen, so the window opens on the main page): the
# demonstration catalogue's first featured lens, which draws a magenta marker,
# is acquired and run on the first attached camera: on a machine without a
# webcam, the file camera showing a real face from Debian's opencv-doc
# (messi5.jpg, moving slowly), else the synthetic one. The camera host then loads the device plug-in, lists the camera and
# takes its frames (each line shows the middle pixel: the marker) while the
# application's window shows the same picture (window-probe finds the marker in
# its preview). Each step says what it showed. It times start-up as a user waits for
# it (the window shown, then the first lens in its preview, from the launch: under 1 s or
# not) and a switch (a click on
# the checker-mask tile until the preview changes), each beside the engine's own load
# and first frame of that lens from the application's log, and that switch at a camera host,
# measured in a window around its click: its gap from the old lens's last new picture to the
# new lens's first frame (target under 100 ms), the blinks after (frames after the new lens's
# first that do not show it) and the steady gaps before it; stress-ng keeps half
# the processors busy from the launch to the green screen's rate (QUOR_MAIN_JOB_STRESS=0:
# none); then the camera host and
# the window show the face lens, and `demo-catalogue --check-face-lens` says in how
# many frames of the file camera's picture it covered the tracked face, and
# `demo-catalogue --check-soft-skin` how the soft-skin lens kept that face; a click on the
# green screen's tile, then the new frames a second the camera host takes from it; a click
# on the soft skin's and back on the green screen's, each of the three switches between
# lens kinds measured so at a camera host beside the load; then a switch between every two
# of the seven kinds a user meets, each way (the first loads of the rest among them), each
# beside the load, how many passed 100 ms, how many blinked and the longest the picture
# stood still across each (the longest gap between new pictures after its click). A second
# start brings the window back and ends with status 1; closing the window puts the
# application into minimized mode (behind its status icon where one shows); a
# new start begins without a lens, its file camera showing a picture without a
# face (scikit-image's coffee.png): the camera host's new frames a second with the
# marker lens, then with the checker mask, and their ratio (the target: at least
# nine tenths); SIGTERM ends it in order with status 0. A few frames and the window's picture are saved as
# PNG files under <build dir>/camera-frames.
set -euo pipefail
# The figures the programs print ("4.9 s") and those worked out here have a decimal
# point: awk reads and writes them in the C locale whatever LANG the job runs under
# (the programs themselves keep the caller's locale).
awk() { LC_ALL=C command awk "$@"; }
build="$(cd "$1" && pwd)"; shift
relay="$build/assistant/QuorAssistantServiceServer"
host="$build/tools/camera-host/camera-host"
plugin="$build/VirtualCamera/mac/libQuorCameraPlugin.so"
service="com.quor.AssistantService"
frames_dir="$build/camera-frames"
app="$build/app/Main/QuorCamera"
catalogue="$build/tools/demo-catalogue/demo-catalogue"
probe="$build/tools/window-probe/window-probe"
title="Quor Camera"

relay_pid=""
stress_pid=""
# Ends the processor load started beside the application, if any.
stop_stress() {
  if [[ -n "$stress_pid" ]]; then
    kill -TERM "$stress_pid" 2>/dev/null || true
    wait "$stress_pid" 2>/dev/null || true
    stress_pid=""
  fi
}
app_pid=""
catalogue_pid=""
xvfb_pid=""
# Ends what this job started, the application first (in order, as a user's
# Ctrl+C would), the display last.
cleanup() {
  if [[ -n "${timeline_pid:-}" ]]; then kill "$timeline_pid" 2>/dev/null || true; fi
  stop_stress
  if [[ -n "$app_pid" ]]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    echo "The application was stopped."
  fi
  if [[ -n "$catalogue_pid" ]]; then
    kill -TERM "$catalogue_pid" 2>/dev/null || true
    wait "$catalogue_pid" 2>/dev/null || true
  fi
  if [[ -n "${app_home:-}" ]]; then rm -rf "$app_home"; fi
  if [[ -n "${app_link:-}" ]]; then rm -f "$app_link"; fi
  if [[ -n "$relay_pid" ]]; then
    kill -TERM "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
    echo "The relay was stopped."
  fi
  if [[ -n "${own_socket_dir:-}" ]]; then rm -rf "$own_socket_dir"; fi
  if [[ -n "$xvfb_pid" ]]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    echo "The private display was stopped."
  fi
}
trap cleanup EXIT

# A program started in the background opens its own log in the forked shell, which may
# run after this script's first look at it: every log that is read below is emptied here
# before its program starts, so a wait never takes an earlier run's line for this run's.
fresh_log() {
  : > "$1"
}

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

# The demonstration lens server; its address, key and authority reach the
# application as deployment settings.
app_home="$(mktemp -d /tmp/quor-app-run-XXXXXX)"
catalogue_env="$app_home/catalogue.env"
fresh_log "$build/demo-catalogue.log"
"$catalogue" "$catalogue_env" > "$build/demo-catalogue.log" 2>&1 &
catalogue_pid=$!
# It renders each lens once on a face for its tile before it listens.
for _ in $(seq 1 2400); do
  [[ -s "$catalogue_env" ]] && break
  kill -0 "$catalogue_pid" 2>/dev/null || { cat "$build/demo-catalogue.log" >&2; echo "The catalogue did not start." >&2; exit 1; }
  sleep 0.05
done
[[ -s "$catalogue_env" ]] || { echo "The catalogue did not start." >&2; exit 1; }
grep -m 1 "^Demonstration catalogue at" "$build/demo-catalogue.log"
set -a
# shellcheck disable=SC1090
. "$catalogue_env"
set +a

# A display: the user's, or a private Xvfb (which picks a free display number).
if [[ -z "${DISPLAY:-}" ]]; then
  display_file="$app_home/display"
  fresh_log "$build/xvfb.log"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>"$build/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 600); do
    [[ -s "$display_file" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$build/xvfb.log" >&2; echo "Xvfb did not start." >&2; exit 1; }
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$display_file")"
  echo "A private display: $DISPLAY"
  # No desktop session here: without a session bus of its own, D-Bus would start one
  # for this display and the keyring's unlock prompt would cover the window.
  export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$app_home/no-session-bus}"
fi
# Qt's OpenGL integration is the application's own choice, as when a user starts it.
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
# The models folder set-up filled stays the one the programs read: their own data
# folder moves to a private one just below, and the default models folder with it.
if [[ -z "${QUOR_MODELS_DIR:-}" ]]; then
  data="${XDG_DATA_HOME:-}"
  [[ "$data" == /* ]] || data="$HOME/.local/share"
  export QUOR_MODELS_DIR="$data/QuorCamera/models"
fi
export XDG_CONFIG_HOME="$app_home/config" XDG_CACHE_HOME="$app_home/cache" XDG_DATA_HOME="$app_home/data"
# Onboarding seen already, so the window opens on the main page and its preview.
settings_dir="$XDG_CONFIG_HOME/Quor/Quor Camera"
mkdir -p "$settings_dir"
echo '{"settings": {"show_onboarding": 0}}' > "$settings_dir/settings.json"

# The application at a first start: it applies the first featured lens. One copy
# runs per user; under a name of its own, copies that tests on this machine run
# at the same time are not taken for it (the name stays beside the program, which
# finds its resources from there).
# No webcam: the file camera shows a real face (QUOR_CAMERA_FILE chooses another file).
face_picture=/usr/share/doc/opencv-doc/examples/data/messi5.jpg
if [[ -z "${QUOR_CAMERA_FILE:-}" ]] && ! compgen -G '/dev/video*' >/dev/null && [[ -f "$face_picture" ]]; then
  export QUOR_CAMERA_FILE="$face_picture"
fi
if [[ -n "${QUOR_CAMERA_FILE:-}" ]]; then
  echo "Camera: the file camera showing $QUOR_CAMERA_FILE"
fi

app_link="$app-run-$$"
ln -f "$app" "$app_link" 2>/dev/null || cp "$app" "$app_link"
app="$app_link"
app_log="$build/QuorCamera.log"
echo "Application: $app"
fresh_log "$app_log"
# Each line of the first start's log carries the seconds since the program began (its
# first line), for the start-up timeline below, and the clock's time, for the time before
# that line (the loader's).
export QT_MESSAGE_PATTERN='[%{time process}] [%{time yyyy-MM-ddTHH:mm:ss.zzz}] %{message}'
# Half the processors kept busy beside the application from its launch to the green
# screen's rate (QUOR_MAIN_JOB_STRESS=0 leaves them idle): the start-up, the lens switch
# and the green screen are measured on a machine that does other work.
if [[ "${QUOR_MAIN_JOB_STRESS:-1}" == 0 ]]; then
  echo "Beside the application: no load (QUOR_MAIN_JOB_STRESS=0): the figures below are taken on an otherwise idle machine"
elif ! command -v stress-ng >/dev/null 2>&1; then
  echo "Beside the application: NO LOAD APPLIED, stress-ng is not installed (tools/install-deps.sh installs it): the \"under load\" figures below are taken without the load they describe" >&2
else
  stress-ng --cpu "$(( $(nproc) / 2 ))" --timeout 900 >/dev/null 2>&1 &
  stress_pid=$!
  # stress-ng that could not start (a refused option, no fork) leaves the figures without their load.
  sleep 0.2
  if kill -0 "$stress_pid" 2>/dev/null; then
    echo "Beside the application: stress-ng keeping $(( $(nproc) / 2 )) of $(nproc) processors busy until the green screen's rate is taken"
  else
    stress_pid=""
    echo "Beside the application: NO LOAD APPLIED, stress-ng ended at once: the \"under load\" figures below are taken without the load they describe" >&2
  fi
fi
launched_ns="$(date +%s%N)"
"$app" > "$app_log" 2>&1 &
app_pid=$!
unset QT_MESSAGE_PATTERN
# The preview's part of the window at its first size on this display, above the lens
# grid (whose "Marker" tile shows the marker too).
preview_area=0,40,950,370
# Start-up as a user waits for it: the window shown, then the first lens in its preview.
timeline_log="$build/start-up-timeline.log"
fresh_log "$timeline_log"
"$probe" --title "$title" --until-marker --launched-at "$launched_ns" --area "$preview_area" --wait-ms 120000 > "$timeline_log" 2>&1 &
timeline_pid=$!
for _ in $(seq 1 2400); do
  grep -q 'started loading lens with id 1001' "$app_log" 2>/dev/null && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$app_log" >&2; echo "The application did not start." >&2; exit 1; }
  sleep 0.05
done
grep -q 'started loading lens with id 1001' "$app_log" || { echo "The application did not apply lens 1001." >&2; exit 1; }
echo "The application runs lens 1001 (log: $app_log)"

# The saved pictures are this run's only.
rm -rf "$frames_dir"
mkdir -p "$frames_dir"
echo "Camera host: loading $plugin"
host_log="$build/camera-host.log"
fresh_log "$host_log"
# Where a v4l2loopback device exists, other programs see the camera through it.
loopback=()
for node in /sys/class/video4linux/video*; do
  [[ -r "$node/name" ]] || continue
  if grep -qiE 'quor camera|loopback' "$node/name" 2>/dev/null; then
    loopback=(--v4l2 "/dev/$(basename "$node")")
    echo "Feeding the loopback camera ${loopback[1]} ($(cat "$node/name"))"
    break
  fi
done
"$host" --plugin "$plugin" --frames 90 --png-dir "$frames_dir" --png-every 30 "${loopback[@]}" "$@" | tee "$host_log"
# The marker lens draws magenta in the middle of the picture the camera host receives;
# the relay's own demonstration picture (sent while no application writes) has a magenta
# centre too, and the host names it: its seconds do not count.
if grep -E 'centre RGB (2[3-5][0-9]),([0-9]|[12][0-9]|3[01]),(2[3-5][0-9])' "$host_log" |
  grep -qv "the relay's demonstration picture"; then
  echo "The camera host shows the lens's marker"
else
  echo "The camera host does not show the lens's marker." >&2; exit 1
fi
# The preview sits beside the lens grid, not at the window's middle: look for the marker itself.
if "$probe" --title "$title" --png "$frames_dir/window.png" --marker --area "$preview_area"; then
  echo "The window's preview shows it too"
else
  echo "The window's preview does not show the lens's marker." >&2; exit 1
fi

# What else the machine runs: its load beside its processors, for the times measured.
load_now() { echo "the machine's load $(cut -d ' ' -f 1 /proc/loadavg) on $(nproc) processors"; }

# The engine's own time for a lens: its load, turn-on and first frame, as it logs them (s).
engine_seconds() {
  local id="$1"
  for _ in $(seq 1 400); do
    if grep -qE "LensID: $id, load \+ turnOn \+ 1 frame: " "$app_log"; then
      grep -m 1 -oE "LensID: $id, load \+ turnOn \+ 1 frame: [0-9.]+" "$app_log" | grep -oE '[0-9.]+$'
      return 0
    fi
    sleep 0.05
  done
  echo "?"
}
wait "$timeline_pid" || { cat "$timeline_log" >&2; echo "The window did not show the first lens." >&2; exit 1; }
shown_ms="$(grep -oE 'window was shown [0-9]+ ms after the probe' "$timeline_log" | grep -oE '[0-9]+')"
first_ms="$(grep -oE 'marker showed [0-9]+ ms after the window' "$timeline_log" | grep -oE '[0-9]+')"
first_engine="$(engine_seconds 1001)"
launch_ms="$(grep -oE 'marker showed [0-9]+ ms after the launch' "$timeline_log" | grep -oE '[0-9]+' || echo "?")"
echo "Start-up: from the launch to the first lens in the window's preview ${launch_ms} ms ($(awk -v t="$launch_ms" 'BEGIN { if (t == "?") print "not measured"; else print (t < 1000) ? "under 1 s" : "not under 1 s" }'); $(load_now))"
echo "Start-up: the window was shown ${shown_ms} ms after the start; the first lens (1001) showed in it ${first_ms} ms later; the engine's own load and first frame of that lens took $(awk -v s="$first_engine" 'BEGIN { printf "%.0f", s * 1000 }') ms (its log)"
# Where the start-up's time went, on the application's own clock (its log's stamps).
stamp() { grep -m 1 -F -- "$1" "$app_log" | grep -oE '^\[ *[0-9.]+\]' | tr -d '[] ' || echo "?"; }
ms() { awk -v s="$1" 'BEGIN { if (s == "?") printf "?"; else printf "%.0f", s * 1000 }'; }
first_line_at="$(grep -m 1 -oE '^\[ *[0-9.]+\] \[[0-9T:.-]+\]' "$app_log" | grep -oE '[0-9]{4}-[0-9T:.-]+' || true)"
first_line_ms="?"
if [[ -n "$first_line_at" ]]; then
  first_line_ms="$(( $(date -d "$first_line_at" +%s%3N) - launched_ns / 1000000 ))"
fi
echo "Start-up: the program's first line ${first_line_ms} ms after the launch (the dynamic loader and the libraries' start before it)"
# The camera's first frame runs through the start's own lens, or through the catalogue's first
# lens where that came first (then the start's lens logs no frame of its own).
first_frame_ms() {
  local own lens
  own="$(stamp 'LensID: -1, load + turnOn + 1 frame')"
  lens="$(stamp 'LensID: 1001, load + turnOn + 1 frame')"
  if [[ "$own" != "?" ]]; then ms "$own"
  elif [[ "$lens" != "?" ]]; then echo "$(ms "$lens") (with the first lens: it came before the start's own lens drew)"
  else echo "? (no frame logged)"; fi
}
echo "Start-up timeline (ms since the program began, its log): the stores started (the catalogue asked) $(ms "$(stamp 'VCam::ActionType::Started')");" \
  "camera ready $(ms "$(stamp 'Camera started!')");" \
  "the camera's first frame through the engine $(first_frame_ms);" \
  "the catalogue's answer applied (lens chosen) $(ms "$(stamp 'ActionType::SetActiveLensId')");" \
  "the lens downloaded $(ms "$(stamp 'ActionType::LensDownloaded QVariant(QString, "1001")')");" \
  "its first frame $(ms "$(stamp 'LensID: 1001, load + turnOn + 1 frame')")"

# How a camera host tells each demonstration lens's frames (demo-catalogue --looks): the
# letter of each lens's look ("." for one that paints no colour of its own, which looks like
# the camera as it is) and the looks' options for the host.
declare -A look_of=()
look_args=()
while read -r look_id look; do
  if [[ "$look" == "-" ]]; then
    look_of[$look_id]="."
  else
    look_of[$look_id]="${look:0:1}"
    look_args+=(--look "$look")
  fi
done < <("$catalogue" --looks)
# The lens that runs now, which the next switch goes from.
running_lens=1001

# A switch at the camera host, measured in a window around its click (the host's
# SwitchWindow.h): a camera host takes 120 frames, the click comes in its second second
# (the probe says when, on the clock the host shares), and the host tells each frame by its
# lens's look. Its line: the switch's gap, from the old lens's last new picture to the new
# lens's first frame (the camera as it is between; the target is under 100 ms), the new
# pictures between, the blinks after (frames after the new lens's first that do not show it),
# how long the picture stood still after the click and in the second before it, and its
# frames' letters. Arguments: the tile's place, the lens id, its name, the log's tag, how long
# the probe waits; it sets last_gap, last_blinks and last_still ("?" when unmeasured) and returns
# 1 when the lens did not run.
switch_gap() {
  local at="$1" id="$2" name="$3" tag="$4" wait_ms="${5:-5000}"
  local host_log="$build/camera-host-switch-$tag.log" click_file="$build/camera-host-switch-$tag.click"
  local from="${look_of[$running_lens]:-.}" into="${look_of[$id]:-.}"
  rm -f "$click_file"
  # The lens's first frame is logged at each of its loads: one more line than before the click.
  local loads_before
  loads_before="$(grep -cE "LensID: $id, load \+ turnOn \+ 1 frame: " "$app_log" || true)"
  "$host" --plugin "$plugin" --frames 120 "${look_args[@]}" --switch "$from,$into" --click-file "$click_file" \
    > "$host_log" 2>&1 &
  local host_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^device ' "$host_log" && break
    sleep 0.05
  done
  sleep 1.5
  "$probe" --title "$title" --click "$at" --area "$preview_area" --wait-ms "$wait_ms" > "$build/lens-switch-$tag.log" 2>&1 || true
  grep -oE 'clicked at [0-9]+' "$build/lens-switch-$tag.log" | grep -oE '[0-9]+' > "$click_file.new" || true
  mv "$click_file.new" "$click_file"
  wait "$host_pid" || true
  local runs=0
  for _ in $(seq 1 400); do
    (( $(grep -cE "LensID: $id, load \+ turnOn \+ 1 frame: " "$app_log" || true) > loads_before )) && { runs=1; break; }
    sleep 0.05
  done
  [[ $runs -eq 1 ]] && running_lens="$id"
  local line
  line="$(grep -m 1 '^switch from ' "$host_log" || true)"
  last_gap="$(grep -oE "the switch's gap [0-9]+ ms" <<< "$line" | grep -oE '[0-9]+' || echo "?")"
  last_blinks="$(grep -oE '[0-9]+ blinks after' <<< "$line" | grep -oE '^[0-9]+' || echo "?")"
  local click_s still before frames between
  click_s="$(grep -oE 'the click at [0-9.]+ s' <<< "$line" | grep -oE '[0-9.]+' || echo "?")"
  still="$(grep -oE 'stood still at most [0-9]+ ms' <<< "$line" | grep -oE '[0-9]+' || echo "?")"
  last_still="$still"
  before="$(grep -oE 'at most [0-9]+ ms in the' <<< "$line" | grep -oE '[0-9]+' || echo "?")"
  frames="$(grep -oE 'frames [^ ]*$' <<< "$line" | cut -d ' ' -f 2 || echo "?")"
  between="$(grep -oE '[0-9]+ new pictures between' <<< "$line" | grep -oE '^[0-9]+' || echo "?")"
  # Where the host cannot tell the old lens from the camera, or the two lenses apart, it says so.
  local note
  note="$(grep -oE ' \((the last at the click|the two look alike)[^)]*\)' <<< "$line" || true)"
  if grep -q 'did not show' <<< "$line"; then
    echo "Lens switch at the camera host into the ${name}: the new lens did not show within 2 s of the click (at ${click_s} s of the host's frames; $(load_now)); frames ${frames} (its log: $host_log)"
  elif [[ "$last_gap" == "?" ]]; then
    echo "Lens switch at the camera host into the ${name}: not measured (its log: $host_log; $(load_now))"
  else
    echo "Lens switch at the camera host into the ${name}: the switch's gap ${last_gap} ms from the old lens's last new picture${note} to the new one's first frame (the target is under 100 ms: $(awk -v g="$last_gap" 'BEGIN { print (g < 100) ? "met" : "not met" }')), ${between} new pictures of the camera as it is between, ${last_blinks} blinks after; the picture stood still at most ${still} ms after the click, at most ${before} ms in the second before it (steady); the click at ${click_s} s of the host's frames; frames ${frames}; $(load_now)"
  fi
  [[ $runs -eq 1 ]]
}

# A switch as a user makes it: a click on the "Checker mask" tile (the fourth featured
# lens; the grid's place in the window this display gives it) until the preview no
# longer shows the marker, and the switch at a camera host beside it.
switch_log="$build/lens-switch-checker.log"
switch_gap 414,555 1004 "checker mask" checker 30000 \
  || { tail -n 20 "$app_log" >&2; echo "Clicking the face lens's tile did not run lens 1004." >&2; exit 1; }
grep -q 'the marker was gone' "$switch_log" || { cat "$switch_log" >&2; echo "Clicking the face lens's tile did not change the preview." >&2; exit 1; }
switch_ms="$(grep -oE 'gone [0-9]+' "$switch_log" | grep -oE '[0-9]+$')"
switch_engine="$(engine_seconds 1004)"
echo "Lens switch: from the click on \"Checker mask\" to the first preview without the marker ${switch_ms} ms; the engine's own load and first frame of lens 1004 took $(awk -v s="$switch_engine" 'BEGIN { printf "%.0f", s * 1000 }') ms (its log): $(awk -v a="$switch_ms" -v s="$switch_engine" 'BEGIN { if (s > 0) printf "%.1f", a / (s * 1000); else printf "?" }') times as long"

# The face lens on the real face: what the camera host receives and the window shows,
# then the check computed on the file camera's frames.
mkdir -p "$frames_dir/face-lens"
"$host" --plugin "$plugin" --frames 30 --png-dir "$frames_dir/face-lens" --png-every 15 > "$build/camera-host-face.log"
echo "The camera host with the face lens: $(tail -n 2 "$build/camera-host-face.log" | tr '\n' ' ')"
"$probe" --title "$title" --png "$frames_dir/window-face-lens.png" >/dev/null
echo "The camera host's frames with the face lens: $(ls "$frames_dir/face-lens" | tr '\n' ' '); the window: window-face-lens.png"
if ! "$catalogue" --check-face-lens 1004 --frames 90 --png-dir "$frames_dir/face-check" 2> "$build/face-check.log"; then
  tail -n 5 "$build/face-check.log" >&2; echo "The face lens did not cover the tracked face in every frame." >&2; exit 1
fi
# The soft-skin lens on the same face: the skin smoother, the eyes, lips, nose, colour and outline kept.
# Said in words either way; a frame it did not keep is reported, not fatal.
# The engine logs to standard output beside the check's words: all of it goes to the log,
# and the check's own lines are printed from there.
soft_skin_log="$build/soft-skin-check.log"
soft_skin_words='^The (lens "Soft skin"|face tracker found no face|soft-skin lens could not)'
if "$catalogue" --check-soft-skin --frames 30 > "$soft_skin_log" 2>&1; then
  grep -E "$soft_skin_words" "$soft_skin_log"
else
  grep -E "$soft_skin_words" "$soft_skin_log" >&2 || tail -n 5 "$soft_skin_log" >&2
  echo "The soft-skin lens did not keep the face in every frame (above; its log: $soft_skin_log)." >&2
fi
echo "Saved under $frames_dir: $(cd "$frames_dir" && find . -name '*.png' | sort | tr '\n' ' ')"
# The false-face check: scikit-image's camera.png (a cameraman, his face small and turned,
# beside grass and a tripod), where a face lens once sat on the grass. The check fails when
# the tracked box lies where OpenCV's frontal cascade sees no face.
camera_png=/usr/lib/python3/dist-packages/skimage/data/camera.png
if [[ -f "$camera_png" ]]; then
  false_face=0
  QUOR_CAMERA_FILE="$camera_png" "$catalogue" --check-face-lens 1004 --frames 30 \
    --png-dir "$frames_dir/face-check-camera" > "$build/face-check-camera.log" 2>&1 || false_face=$?
  if grep -q "was not on a face" "$build/face-check-camera.log"; then
    cat "$build/face-check-camera.log" >&2
    echo "False faces: on camera.png the face lens sat where there is no face." >&2; exit 1
  elif grep -q "found no face" "$build/face-check-camera.log"; then
    echo "False faces: on camera.png the face tracker followed nothing, so no face lens was drawn on the grass."
  elif [[ $false_face -eq 0 ]] || grep -q "covered the tracked face" "$build/face-check-camera.log"; then
    echo "False faces: on camera.png the face lens sat only on the cameraman's face ($(grep -oE 'found a face under the tracked box in [0-9]+ of them' "$build/face-check-camera.log" | grep -oE '[0-9]+ of' | tr -d ' of') frames checked by OpenCV's frontal cascade)."
  else
    cat "$build/face-check-camera.log" >&2
    echo "False faces: the check on camera.png could not run." >&2; exit 1
  fi
fi

# The green screen in the application: a click on the "Green screen" tile (the second
# featured lens) across a camera host's frames, then the new frames a second the camera
# host takes once the lens runs (each relayed frame is a new one), the first second (the
# lens's start) left out.
switch_gap 186,555 1002 "green screen (its first load)" green \
  || { tail -n 20 "$app_log" >&2; echo "Clicking the green screen's tile did not run lens 1002." >&2; exit 1; }
# The new frames a second in a camera host's log: its per-second lines after the first.
new_frame_rate() {
  awk '$2 == "s" && $4 == "frames" { n++; if (n == 1) first = $1; else { frames += $3; last = $1 } }
    END { if (last > first) printf "%.1f", frames / (last - first); else printf "?" }' "$1"
}
"$host" --plugin "$plugin" --frames 150 > "$build/camera-host-green.log"
green_rate="$(new_frame_rate "$build/camera-host-green.log")"
green_colour="$(grep -oE 'average RGB [0-9]+,[0-9]+,[0-9]+' "$build/camera-host-green.log" | tail -n 1)"
echo "Green screen: ${green_rate} new frames a second in the application (the camera host's frames after its first second, the picture's ${green_colour}; the target is at least 28: $(awk -v r="$green_rate" 'BEGIN { print (r != "?" && r >= 28) ? "met" : "not met" }'); $(load_now))"
# Into the soft skin (the sixth featured lens, its first load) and back to the green
# screen.
switch_gap 642,555 1006 "soft skin (its first load)" soft-skin \
  || echo "Clicking the soft skin's tile did not run lens 1006 (its log: $build/lens-switch-soft-skin.log)." >&2
switch_gap 186,555 1002 "green screen (back from the soft skin)" green-again || true
# Every switch between two of the kinds a user meets, each way once, from the green screen
# back to it, the first loads of the
# pass-through, the face mesh and the clown nose among them: the lenses in the catalogue's
# order, a stride of 1 to 6 tiles at a time, each stride going round all seven (seven is
# prime, so every stride meets each lens once before it comes back).
kind_ids=(1001 1002 1003 1004 1005 1006 1007)
kind_names=("marker" "green screen" "pass-through" "checker mask" "face mesh" "soft skin" "clown nose")
declare -A kind_loaded=([1001]=1 [1002]=1 [1004]=1 [1006]=1)
# The measured figures among the arguments ("?": not measured), in ms: "median M, largest L",
# after how many are under 100 ms with --under-100; "none measured" when none is.
median_largest() {
  local under=0
  [[ "${1:-}" == --under-100 ]] && { under=1; shift; }
  printf '%s\n' "$@" | grep -v '?' | sort -n | awk -v under="$under" '
    NF { g[n++] = $1; if ($1 < 100) u++ }
    END {
      if (!n) { printf "none measured"; exit }
      if (under) printf "%d of %d under 100 ms, ", u, n
      printf "median %s, largest %s", g[int((n - 1) / 2)], g[n - 1]
    }'
}
pair_gaps=()
pair_long=()
pair_blinks=()
pair_stills=()
from=1
for stride in 1 2 3 4 5 6; do
  for _ in 1 2 3 4 5 6 7; do
    to=$(( (from + stride) % 7 ))
    id="${kind_ids[$to]}"
    name="${kind_names[$to]} from the ${kind_names[$from]}"
    [[ -n "${kind_loaded[$id]:-}" ]] || name="$name (its first load)"
    kind_loaded[$id]=1
    last_gap="?"
    last_blinks="?"
    last_still="?"
    switch_gap "$(( 72 + 114 * to )),555" "$id" "$name" "pair-${kind_ids[$from]}-$id" \
      || echo "Clicking the ${kind_names[$to]}'s tile did not run lens $id (its log: $build/lens-switch-pair-${kind_ids[$from]}-$id.log)." >&2
    pair_gaps+=("$last_gap")
    pair_stills+=("$last_still")
    if [[ "$last_gap" == "?" ]] || (( last_gap >= 100 )); then pair_long+=("$name ${last_gap} ms"); fi
    if [[ "$last_blinks" == "?" ]] || (( last_blinks > 0 )); then pair_blinks+=("$name ${last_blinks}"); fi
    from=$to
  done
done
echo "Lens switches between every two kinds: ${#pair_gaps[@]} switches, $(( ${#pair_gaps[@]} - ${#pair_long[@]} )) with a gap under 100 ms, $(( ${#pair_gaps[@]} - ${#pair_blinks[@]} )) without a blink; their gaps (ms, from the old lens's last new picture to the new one's first frame): $(median_largest "${pair_gaps[@]}"); $(load_now)"
echo "Lens switches between every two kinds, the longest the picture stood still after each click (the longest gap between new pictures): $(median_largest --under-100 "${pair_stills[@]}"); $(load_now)"
echo "Lens switches between every two kinds, those not under 100 ms: $( ((${#pair_long[@]})) && printf '%s; ' "${pair_long[@]}" || echo none)"
echo "Lens switches between every two kinds, those with blinks (frames after the new lens's first that do not show it): $( ((${#pair_blinks[@]})) && printf '%s; ' "${pair_blinks[@]}" || echo none)"
stop_stress

# A second start brings the window of the first forward and ends at once.
second=0
"$app" > "$build/QuorCamera-second.log" 2>&1 || second=$?
if [[ $second -eq 1 ]] && "$probe" --title "$title" >/dev/null; then
  echo "A second start brought the first forward (status 1, as designed)"
else
  echo "A second start ended with status $second and the window is not shown." >&2; exit 1
fi

# Closing the window: the application goes into minimized mode, behind its status icon
# where one shows (on a private display none does: a second start leads back to it).
# The probe asks again while the window still shows (a request now and then never
# reaches the program on a private Xvfb) and says how many requests it took.
"$probe" --title "$title" --close --wait-ms 20000 > "$build/window-close.log" || true
closed=""
for _ in $(seq 1 200); do
  if ! kill -0 "$app_pid" 2>/dev/null; then closed=quit; break; fi
  sleep 0.05
done
if [[ -z "$closed" ]] && "$probe" --title "$title" --hidden --wait-ms 0 >/dev/null; then closed=hidden; fi
if [[ "$closed" == quit ]]; then
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  echo "Closing the window quit the application ($(tail -n 1 "$build/window-close.log")), status $status." >&2
  tail -n 20 "$app_log" >&2; exit 1
elif [[ "$closed" == hidden ]]; then
  echo "Closing the window put the application into minimized mode ($(tail -n 1 "$build/window-close.log"))"
  kill -TERM "$app_pid"; wait "$app_pid" || true; app_pid=""
else
  echo "Closing the window neither hid it nor quit the application ($(tail -n 1 "$build/window-close.log"))." >&2; exit 1
fi

# A new start in the same data folder begins without a lens (the settings keep no lens to
# choose again): the built-in retouch lens runs; SIGTERM ends it in order.
# Its file camera shows a picture without a face (scikit-image's coffee.png, where the
# face tracker finds none) for the face lens's frame rate measured below; the stored
# camera is then gone, so the application takes the file camera the environment names.
faceless_picture=/usr/lib/python3/dist-packages/skimage/data/coffee.png
restart_camera=()
if [[ -f "$faceless_picture" ]] && ! compgen -G '/dev/video*' >/dev/null; then
  restart_camera=("QUOR_CAMERA_FILE=$faceless_picture")
else
  faceless_picture=""
fi
# The store's answer that the window shows, from the log.
window_shown='VCam::ActionType::NotifyMinimizedModeChanged QVariant(bool, false)'
fresh_log "$app_log.restart"
env "${restart_camera[@]}" "$app" > "$app_log.restart" 2>&1 &
app_pid=$!
for _ in $(seq 1 2400); do
  grep -q -F "$window_shown" "$app_log.restart" 2>/dev/null && break
  kill -0 "$app_pid" 2>/dev/null || { tail -n 20 "$app_log.restart" >&2; echo "The application did not start again." >&2; exit 1; }
  sleep 0.05
done
earlier_lens="$(grep -m 1 -oE 'started loading lens with id [0-9]+' "$app_log.restart" | grep -oE '[0-9]+$' || true)"
if [[ -n "$earlier_lens" ]]; then
  echo "Started again, the application ran lens $earlier_lens, where a later start begins without a lens." >&2; exit 1
elif ! grep -q -F "$window_shown" "$app_log.restart"; then
  tail -n 20 "$app_log.restart" >&2; echo "Started again, the window did not show." >&2; exit 1
else
  echo "Started again, the application begins without a lens (the built-in retouch lens), as designed"
fi
# A face lens with no face in the picture against the marker lens: a click on each tile
# (the first featured lens, then the fourth), then the new frames a second the camera
# host takes once that lens runs. The target, at least nine tenths of the marker lens's
# rate, is said either way.
lens_rate() {
  local id="$1" at="$2" name="$3"
  # Soon after the start the grid may not take a click yet: the click is repeated
  # until the lens runs.
  : > "$build/lens-switch-$name.log"
  for _ in $(seq 1 10); do
    "$probe" --title "$title" --click "$at" --area "$preview_area" --wait-ms 1000 >> "$build/lens-switch-$name.log" 2>&1 || true
    for _ in $(seq 1 40); do
      grep -qE "LensID: $id, load \+ turnOn \+ 1 frame: " "$app_log.restart" && break 2
      sleep 0.05
    done
  done
  grep -qE "LensID: $id, load \+ turnOn \+ 1 frame: " "$app_log.restart" || return 1
  "$host" --plugin "$plugin" --frames 120 > "$build/camera-host-$name.log"
  new_frame_rate "$build/camera-host-$name.log"
}
if [[ -n "$faceless_picture" ]]; then
  marker_rate="$(lens_rate 1001 72,555 faceless-marker)" \
    || { tail -n 20 "$app_log.restart" >&2; echo "Clicking the marker's tile did not run lens 1001." >&2; exit 1; }
  face_rate="$(lens_rate 1004 414,555 faceless-face)" \
    || { tail -n 20 "$app_log.restart" >&2; echo "Clicking the checker mask's tile did not run lens 1004." >&2; exit 1; }
  echo "No face in the picture ($(basename "$faceless_picture")): the checker mask ${face_rate} new frames a second in the application, the marker lens ${marker_rate}:" \
    "$(awk -v f="$face_rate" -v m="$marker_rate" 'BEGIN { if (f == "?" || m == "?" || m <= 0) print "ratio not measured"; else printf "ratio %.2f (the target is at least 0.9: %s)", f / m, (10 * f >= 9 * m) ? "met" : "not met" }'); taken after the stress-ng load beside the application ended (at the green screen's rate), with the machine's own load: $(load_now)"
fi
kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
echo "SIGTERM ended the application with status $status"
[[ $status -eq 0 ]] || { tail -n 20 "$app_log.restart" >&2; exit 1; }

# The lens road: a lens from the demonstration catalogue (a local HTTPS lens
# server) unlocked, downloaded, checked, kept in a lens cache and run on frames.
fetch="$build/tools/lens-fetch/lens-fetch"
if [[ -x "$fetch" ]]; then
  echo "Lens fetch: the demonstration catalogue's lens 1002 into $build/lens-cache"
  # An empty cache, so every run downloads and checks the lens as the first one did.
  rm -rf "$build/lens-cache"
  LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}" "$fetch" --demo --lens 1002 --cache "$build/lens-cache" --frames 30
fi
