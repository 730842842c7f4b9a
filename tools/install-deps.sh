#!/usr/bin/env bash
# Installs every Debian package Tavrin needs to build, test and run.
# Idempotent: when everything is present it touches nothing and returns at once.
set -euo pipefail

packages=(
  # build
  cmake ninja-build pkg-config ccache g++ clang libclang-rt-14-dev
  # Qt 6 and image plug-ins
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-svg-dev libqt6svg6
  # documents, archives, images, plists
  libpoppler-qt6-dev libplist-dev libzip-dev libarchive-dev libuchardet-dev liblzma-dev
  libturbojpeg0-dev libpng-dev libgif-dev libwebp-dev libtiff-dev
  # networking, credentials, desktop integration
  libcurl4-openssl-dev libsecret-1-dev libglib2.0-dev shared-mime-info desktop-file-utils
  # the screen's size, asked of the X server before the toolkit connects
  libxcb1-dev libxcb-randr0-dev
  # external helpers the program runs
  ghostscript unar
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fixtures, test servers and headless runs
  python3 python3-pyftpdlib python3-pil xvfb xauth xdotool x11-utils imagemagick zip unzip p7zip-full webp apngasm qpdf attr
  # reading the PDFs the program writes (pdfinfo, pdffonts)
  poppler-utils
  dbus dbus-x11 gnome-keyring locales
  # reading widgets through the accessibility bus in the end-to-end run
  at-spi2-core python3-gi gir1.2-atspi-2.0
  # the thumbnailer: its banner's font and text, the benchmark's floor, the desktop's thumbnail factory
  libfreetype-dev libfontconfig-dev fonts-dejavu-core libjpeg-turbo-progs netpbm gir1.2-gnomedesktop-4.0
  # the list preview's icons
  adwaita-icon-theme
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

# A second locale with a decimal comma lets tests catch number formatting that follows the locale.
ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "install-deps: could not generate de_DE.UTF-8"
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  ensure_locale
  exit 0
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_locale
