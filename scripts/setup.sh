#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those.
#
#   scripts/setup.sh          what building and running the program need (./run)
#   scripts/setup.sh --test   that, and the tools the tests read files and drive windows with (./test)
#
# On a machine that has everything it changes nothing and calls neither apt-get nor sudo. When
# something is missing it installs it with apt-get: directly as root, else through sudo. A user
# who cannot use sudo is told the one command to give an administrator.
set -euo pipefail

# Building, and running the program and its headless command.
build_and_run=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev libgl-dev
  libqt6sql6-ibase qt6-qpa-plugins
  firebird3.0-server-core firebird3.0-utils libfbclient2 firebird-dev
  zlib1g-dev libzip-dev libicu-dev
  fonts-wine fonts-dejavu-core tzdata
  # Qt's own texts (standard buttons, file and print dialogs) in the chosen language
  qt6-translations-l10n
)
# The tests: independent readers of every file the program writes, a display with a window
# manager for the windows, and the checkers of the package's desktop entry and metainfo;
# ccache, so that the package check's own build reuses what the test build compiled instead of
# compiling it all again; and the Firebird server that the server tests run privately
# (scripts/lab-server.sh; its system service is not needed).
test_tools=(
  poppler-utils python3-xlrd libreoffice-calc-nogui imagemagick file
  xvfb xauth xdotool openbox x11-utils
  desktop-file-utils appstream ccache
  firebird3.0-server
)

packages=("${build_and_run[@]}")
case "${1:-}" in
  "") ;;
  --test) packages+=("${test_tools[@]}") ;;
  *) echo "Usage: scripts/setup.sh [--test]" >&2; exit 2 ;;
esac

# One query for all: a package that is not installed, or unknown to dpkg, is missing.
missing=()
declare -A installed=()
while IFS=' ' read -r name status; do
  [ "$status" = "installed" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${binary:Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

command_line="apt-get install --no-install-recommends ${missing[*]}"
tell_administrator() {
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "$1 Ask an administrator to install them:" >&2
  echo "  sudo $command_line" >&2
  exit 1
}

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || tell_administrator "This user is not root, and sudo is not installed."
  if [ -t 0 ]; then
    as_root=(sudo)        # sudo may ask for the password
  else
    as_root=(sudo -n)     # no terminal to ask on
  fi
  "${as_root[@]}" true 2>/dev/null || tell_administrator "This user may not install packages (sudo refused)."
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
