#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the programs need.
# The lists live in tools/packages/*.txt (one package per line, # comments).
# Idempotent and silent when everything is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(cat "$here"/packages/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
# A name an installed package provides counts as there: NodeSource's Node.js
# provides npm and conflicts with Debian's npm package.
declare -A provided=()
while IFS= read -r name; do
  provided["$name"]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev}\t${Provides}\n' 2>/dev/null |
  awk -F'\t' '$1 ~ /^ii/ { print $2 }' | tr ',' '\n' | sed -e 's/([^)]*)//' -e 's/[[:space:]]//g' | sed '/^$/d')
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" || -n "${provided[$pkg]:-}" ]] || missing+=("$pkg")
done
# Root does the changes itself, anyone else through sudo; with neither there is
# nothing this script can do, and it says which packages an administrator (or
# a run as root) must install.
as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "install-deps: installing needs root and sudo is not installed: run tools/install-deps.sh as root" \
      "(su -c tools/install-deps.sh), or have an administrator install: ${missing[*]:-(only the serial OpenBLAS pin)}" >&2
    exit 1
  fi
}
# The packages link the serial OpenBLAS, but with both variants installed the
# run-time alternatives prefer the threaded one, whose libraries miss symbols
# the serial ones resolve: programs fail to link or to start. Run time follows
# the serial variant too.
pin_serial_blas() {
  local dir lib
  dir="/usr/lib/$(gcc -dumpmachine)/openblas-serial"
  for lib in libblas.so.3 liblapack.so.3 libopenblas.so.0; do
    [[ -e "$dir/$lib" ]] || continue
    [[ "$(readlink -f "/etc/alternatives/$lib-$(gcc -dumpmachine)" 2>/dev/null)" == "$(readlink -f "$dir/$lib")" ]] && continue
    as_root update-alternatives --quiet --set "$lib-$(gcc -dumpmachine)" "$dir/$lib"
  done
}
if [[ ${#missing[@]} -eq 0 ]]; then
  pin_serial_blas
  exit 0
fi
echo "Installing: ${missing[*]}"
# Another package install (a fresh machine's daily update, a second terminal) holds
# apt's locks: apt waits for them up to this long, then this script names the holder.
lock_timeout="${QUOR_APT_LOCK_TIMEOUT:-600}"
lock_holder() {
  lslocks --noheadings --output COMMAND,PID,PATH 2>/dev/null |
    awk '$3 ~ /^\/var\/(lib\/dpkg\/lock(-frontend)?|lib\/apt\/lists\/lock|cache\/apt\/archives\/lock)$/ { print $1 " (process " $2 ")"; exit }'
}
holder="$(lock_holder)"
if [[ -n "$holder" ]]; then
  echo "install-deps: another package install holds apt's lock ($holder): waiting up to ${lock_timeout} s for it"
fi
# Parallel set-ups (several checkouts, several users on one machine) take turns
# at apt. The lock is taken as root in /run, a folder only root writes: every
# user's run reaches it through sudo, and no user can make or hold it for the
# others (as one in the shared temporary folder could, or owns it so that the
# next user cannot open it).
apt_status=0
as_root env DEBIAN_FRONTEND=noninteractive LOCK_TIMEOUT="$lock_timeout" flock /run/quor-install-deps.lock \
  sh -c 'apt-get -o DPkg::Lock::Timeout="$LOCK_TIMEOUT" update -qq &&
    apt-get -o DPkg::Lock::Timeout="$LOCK_TIMEOUT" install -y -qq --no-install-recommends "$@" >/dev/null' \
  install-deps "${missing[@]}" || apt_status=$?
if [[ $apt_status -ne 0 ]]; then
  holder="$(lock_holder)"
  if [[ -n "$holder" ]]; then
    echo "install-deps: apt's lock is still held by $holder after ${lock_timeout} s; run tools/install-deps.sh again once it ends" >&2
  fi
  exit "$apt_status"
fi
pin_serial_blas
