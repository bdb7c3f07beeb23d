#!/usr/bin/env bash
# Installs the Debian 12 packages 青禾渡 needs to build, run and test.
# Skips apt when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config lld valgrind
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-svg-dev qt6-qpa-plugins libgl-dev qt6-base-private-dev qt6-translations-l10n
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qttest
  libboost1.81-dev libssl-dev libsqlite3-dev libmpv-dev libqrencode-dev
  fonts-noto-cjk fonts-material-design-icons-iconfont python3-fonttools locales xvfb x11-utils iproute2 util-linux dbus-daemon at-spi2-core
  chromium curl openssl strace
  apache2 openssh-server rsync rclone
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Chinese locales the interface ships in, and English: a program started under a locale
# that is not generated (Chromium among them) cannot write non-ASCII file names.
wanted_locales=(zh_CN.UTF-8 zh_TW.UTF-8 zh_HK.UTF-8 en_US.UTF-8)
have_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
generate=()
for l in "${wanted_locales[@]}"; do
  n=$(echo "$l" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  grep -qx "$n" <<<"$have_locales" || generate+=("$l")
done
if ((${#generate[@]})) && [[ -f /etc/locale.gen ]] && command -v locale-gen >/dev/null; then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  for l in "${generate[@]}"; do
    $SUDO sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi
