#!/usr/bin/env bash
# Installs those of the Debian packages named as arguments that are not
# installed yet, and does nothing when all are there:
#
#   tests/install-packages.sh python3-pyte tmux
#
# apt-get runs after apt-get update, without questions (it needs no standard
# input, as in CI), through sudo when not run as root.
set -euo pipefail
me="install-packages"

missing=()
for package in "$@"; do
  # dpkg-query rather than dpkg -s: a removed package whose configuration
  # files are kept is still known to dpkg -s, but it is not installed.
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "$me: apt-get not found; install these packages by hand: ${missing[*]}" >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 ||
    { echo "$me: not root and no sudo; as root run: apt-get install ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "$me: installing ${missing[*]}"
# A stale or unreachable list need not stop the install; apt-get install
# says so when a package cannot be had.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
  echo "$me: apt-get update failed; trying the install all the same" >&2
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
