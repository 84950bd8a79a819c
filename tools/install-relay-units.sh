#!/usr/bin/env bash
# Installs the frame relay's systemd user units and enables its socket, so the
# relay starts on the first connection at every login (as the camera's programs
# expect): tools/install-relay-units.sh [build dir, default build/release].
# The service runs the relay of that build folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/release}"
relay="$(cd "$build" 2>/dev/null && pwd)/assistant/QuorAssistantServiceServer"
[[ -x "$relay" ]] || { echo "$relay is not built: run tools/run.sh first, or name the build folder." >&2; exit 1; }
command -v systemctl >/dev/null || { echo "systemctl is not installed: start the relay by hand ($relay)." >&2; exit 1; }
units="${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user"
mkdir -p "$units"
install -m 0644 "$root/assistant/systemd/quor-assistant.socket" "$units/quor-assistant.socket"
# systemd takes ExecStart's path as written: quote it for the unit's own syntax.
escaped="$(printf '%s' "$relay" | sed 's/[&|\\]/\\&/g')"
sed "s|^ExecStart=.*|ExecStart=\"$escaped\"|" "$root/assistant/systemd/quor-assistant.service" \
  > "$units/quor-assistant.service"
chmod 0644 "$units/quor-assistant.service"
# Without a user systemd (no session bus, a container, a login without systemd) the units stay
# written for a later login that has one, and tools/start.sh starts the relay meanwhile.
if ! systemctl --user daemon-reload 2>/dev/null || ! systemctl --user enable --now quor-assistant.socket 2>/dev/null; then
  echo "The units are written to $units, but there is no user systemd to start them now" \
    "(systemctl --user cannot reach it): tools/start.sh starts the relay itself meanwhile." >&2
  exit 1
fi
echo "The relay's socket is enabled: systemd starts $relay on the first connection."
