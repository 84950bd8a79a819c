#!/usr/bin/env bash
# run-with-keyring.sh <program> [args...]: runs the program inside a private
# session bus with a gnome-keyring unlocked by a throwaway password, as the
# application runs on a desktop. Skips (exit 0 from the program's own skip)
# when no keyring daemon is installed.
set -euo pipefail
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  exec "$@"
fi
export QUOR_KEYRING_HOME="$(mktemp -d)"
trap 'rm -rf "$QUOR_KEYRING_HOME"' EXIT
# A child, not exec: the trap above removes the keyring's home once the session is over.
status=0
dbus-run-session -- bash -c '
  export HOME="$QUOR_KEYRING_HOME" XDG_DATA_HOME="$QUOR_KEYRING_HOME/data" XDG_RUNTIME_DIR="$QUOR_KEYRING_HOME/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  eval "$(printf "throwaway\n" | gnome-keyring-daemon --unlock --components=secrets)"
  # The unlocked daemon claims the Secret Service name a moment later; a
  # request before that would start a second, locked daemon through bus
  # activation, which then asks for a password nobody can type.
  for _ in $(seq 600); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  export QUOR_KEYRING_SESSION=1
  exec "$@"' bash "$@" || status=$?
exit "$status"
