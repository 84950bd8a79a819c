#!/usr/bin/env bash
# Starts the application by hand with the demonstration lens catalogue beside
# it: tools/start.sh [build dir] [application options]. The build dir defaults
# to build/release (what tools/run.sh builds). The catalogue is stopped when
# the application ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
if [[ $# -gt 0 && -d "$1" ]]; then build="$(cd "$1" && pwd)"; shift; fi
app="$build/app/Main/QuorCamera"
catalogue="$build/tools/demo-catalogue/demo-catalogue"
for program in "$app" "$catalogue"; do
  [[ -x "$program" ]] || { echo "$program is not built: run tools/run.sh first, or name the build folder." >&2; exit 1; }
done

work="$(mktemp -d /tmp/quor-start-XXXXXX)"
catalogue_pid=""
cleanup() {
  if [[ -n "$catalogue_pid" ]]; then
    kill -TERM "$catalogue_pid" 2>/dev/null || true
    wait "$catalogue_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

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
"$app" "$@"
