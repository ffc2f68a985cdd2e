#!/usr/bin/env bash
# Sets up the machine for the Windows edition, when it is missing: the 32-bit mingw-w64 toolchain (posix
# threads), Wine (32-bit), NSIS, wixl and msitools (the MSI), osslsigncode and openssl (signing), and Qt
# 6.4.2 for 32-bit Windows in /opt/qt6-mingw-i686. Qt comes from the
# ready-made tarball in ../shared/toolchains when there is one, else it is built from source (about 15 minutes
# on 15 cores, hours on 2) with scripts/windows/build-qt6-mingw-i686.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
qt_prefix=${KPW_QT_MINGW_PREFIX:-/opt/qt6-mingw-i686}
toolchains=$here/../shared/toolchains

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 nsis xz-utils wixl msitools osslsigncode openssl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # Wine's 32-bit half comes from the i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# An installation without Qt SQL is the earlier edition of the tarball: the history needs Qt SQL and its
# SQLite driver, so it is replaced as a whole rather than topped up.
if [ -f "$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" ] && [ ! -d "$qt_prefix/lib/cmake/Qt6Sql" ] &&
  [ -f "$toolchains/qt6.4.2-mingw-i686.tar.xz" ] && [ "$qt_prefix" = /opt/qt6-mingw-i686 ]; then
  echo "Replacing the Qt for 32-bit Windows in $qt_prefix, which lacks Qt SQL"
  $sudo rm -rf "$qt_prefix"
fi
if [ ! -f "$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
  if [ -f "$toolchains/qt6.4.2-mingw-i686.tar.xz" ] && [ "$qt_prefix" = /opt/qt6-mingw-i686 ]; then
    echo "Unpacking Qt for 32-bit Windows into /opt"
    $sudo tar -C /opt -xf "$toolchains/qt6.4.2-mingw-i686.tar.xz"
  else
    echo "Building Qt for 32-bit Windows into $qt_prefix (this takes a while)"
    QTSVG_TARBALL=$toolchains/qtsvg-everywhere-src-6.4.2.tar.xz PREFIX=$qt_prefix \
      bash "$here/scripts/windows/build-qt6-mingw-i686.sh"
  fi
fi

# PostgreSQL's client library and Qt's QPSQL driver for that Qt, for a history kept on a PostgreSQL server:
# unpacked beside it from the ready package, checked against its published SHA-256.
pg_package=pg15-qpsql-mingw-i686-tls
pg_sha256=e0dbc0b2520d44e2f7aafa56418bb5bd80b68faab72df9cd4b0a7eca62423d71
pg_prefix=${KPW_PG_MINGW_PREFIX:-/opt/$pg_package}
if [ ! -f "$pg_prefix/plugins/sqldrivers/qsqlpsql.dll" ]; then
  tarball=$toolchains/$pg_package.tar.xz
  if [ ! -f "$tarball" ]; then
    echo "$tarball is missing: make it with $toolchains/rebuild-pg-qpsql-mingw-i686.sh" >&2
    exit 1
  fi
  echo "$pg_sha256  $tarball" | sha256sum -c --quiet -
  echo "Unpacking PostgreSQL's client library and the QPSQL driver into $(dirname "$pg_prefix")"
  $sudo mkdir -p "$(dirname "$pg_prefix")"
  $sudo tar -C "$(dirname "$pg_prefix")" -xf "$tarball"
fi
