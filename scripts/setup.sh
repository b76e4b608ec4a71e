#!/usr/bin/env bash
# Installs everything plivor needs on a Debian 12 machine. Safe to run again: it only installs
# what is missing, and reuses an up-to-date node_modules.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

apt_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  python3 python3-venv python3-jsonschema
  iproute2 procps curl
  clang-19 libclang-rt-19-dev lld valgrind
  nlohmann-json3-dev libboost1.81-dev libboost-url1.81-dev
  libspdlog-dev libfmt-dev
  libssl-dev libsodium-dev minisign libzip-dev zlib1g-dev libbrotli-dev zip
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  libpng-dev libjpeg-dev libwebp-dev
  libsndfile1-dev libsdl2-dev libfontconfig-dev libcurl4-openssl-dev libicu-dev libidn2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev dbus-daemon desktop-file-utils librsvg2-common
  libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-dev libpulse-dev pulseaudio pulseaudio-utils playerctl python3-dbus python3-gi
  at-spi2-core gir1.2-atspi-2.0
  libfreetype-dev woff2 fonts-dejavu-core openssl
  xvfb xauth openbox xcompmgr x11-utils imagemagick
  libx11-dev libx11-xcb-dev libxcb-screensaver0-dev libxrandr-dev libxi-dev libxtst-dev libxext-dev libxss-dev xdotool x11-xserver-utils xterm wmctrl
  chromium
  nodejs npm
)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A newer Node.js than Debian's may already be on the machine; keep it.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Front-end packages, from the lock file; skipped while node_modules matches it.
if [[ -f "$here/shell/package-lock.json" ]]; then
  stamp="$here/shell/node_modules/.plivor-lock"
  if ! cmp -s "$here/shell/package-lock.json" "$stamp" 2>/dev/null; then
    (cd "$here/shell" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$here/shell/package-lock.json" "$stamp"
  fi
fi
echo "setup: done"
