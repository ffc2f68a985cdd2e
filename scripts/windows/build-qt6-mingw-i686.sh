#!/usr/bin/env bash
# Builds Qt 6.4.2 (qtbase with Qt SQL and its SQLite driver, + qtsvg) for 32-bit Windows with Debian's mingw-w64 (posix threads),
# installed into PREFIX (default /opt/qt6-mingw-i686), with a CMake toolchain file inside it:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake
# qtbase and SQLite come from Debian's source packages (apt-get source), qtsvg from QTSVG_TARBALL or the Qt project's
# tarball beside this script, else from Debian's source package too. scripts/setup-windows.sh uses a ready
# made result of this script when the shared toolchains folder has one, and runs this script otherwise.
# Debian's qtbase source leaves out the SQLite that Qt bundles, so the SQLite amalgamation is made from
# Debian's sqlite3 source (its own build, with tclsh) and put where Qt expects its bundled copy.
# Takes about 15 minutes on 15 cores, a few hours on 2.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
PREFIX=${PREFIX:-/opt/qt6-mingw-i686}
WORK=${WORK:-/opt/qt6-mingw-build}
JOBS=${JOBS:-$(nproc)}
sudo=; [ "$(id -u)" = 0 ] || sudo=sudo

$sudo apt-get install -y -q g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix dpkg-dev cmake ninja-build \
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev xz-utils tcl make

mkdir -p "$WORK" "$PREFIX"
cd "$WORK"
if [ ! -d qtbase-everywhere-src-6.4.2 ]; then
  # Debian's source list, taken from the binary one already configured on this machine.
  src=/etc/apt/sources.list.d/qt6-mingw-src.sources
  if ! apt-cache showsrc qt6-base >/dev/null 2>&1 || [ -z "$(apt-cache showsrc qt6-base 2>/dev/null)" ]; then
    sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources | sed 's/^Types: deb$/Types: deb-src/' \
      | $sudo tee "$src" >/dev/null
    $sudo apt-get update -q
  fi
  apt-get source --download-only qt6-base=6.4.2+dfsg-10
  tar -xf qt6-base_6.4.2+dfsg.orig.tar.xz
  # Debian's source leaves out the tablet headers (wintab); build the Windows platform plugins without tablets.
  for d in windows direct2d; do
    p=qtbase-everywhere-src-6.4.2/src/plugins/platforms/$d
    sed -i 's/CONDITION QT_FEATURE_tabletevent/CONDITION FALSE/' "$p/CMakeLists.txt"
    { grep -rl 'QT_CONFIG(tabletevent)' "$p" || true; } | xargs -r sed -i 's|QT_CONFIG(tabletevent)|0 /* no wintab */|'
  done
fi
sqlite_dir=qtbase-everywhere-src-6.4.2/src/3rdparty/sqlite
if [ ! -f "$sqlite_dir/sqlite3.c" ]; then
  apt-get source --download-only sqlite3=3.40.1-2+deb12u2
  mkdir -p sqlite-src sqlite-build "$sqlite_dir"
  tar -C sqlite-src -xf sqlite3_3.40.1.orig.tar.xz
  (cd sqlite-build && ../sqlite-src/sqlite3-3.40.1/configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
  cp sqlite-build/sqlite3.c sqlite-build/sqlite3.h "$sqlite_dir/"
fi
if [ ! -d qtsvg-everywhere-src-6.4.2 ]; then
  # The Qt project's source beside this script when it is there, else Debian's source package of it.
  if [ -n "${QTSVG_TARBALL:-}" ] && [ -f "$QTSVG_TARBALL" ]; then
    tar -xf "$QTSVG_TARBALL"
  elif [ -f "$here/qtsvg-everywhere-src-6.4.2.tar.xz" ]; then
    tar -xf "$here/qtsvg-everywhere-src-6.4.2.tar.xz"
  else
    apt-get source --download-only qt6-svg=6.4.2-1
    tar -xf qt6-svg_6.4.2.orig.tar.xz
  fi
fi

cat >"$PREFIX/toolchain-i686.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

cmake -S qtbase-everywhere-src-6.4.2 -B build-qtbase -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PREFIX/toolchain-i686.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_WITH_PCH=OFF \
  -DFEATURE_sql=ON -DINPUT_sqlite=qt -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_psql=OFF \
  -DFEATURE_sql_ibase=OFF -DFEATURE_sql_db2=OFF -DFEATURE_sql_oci=OFF -DFEATURE_dbus=OFF -DINPUT_openssl=no
cmake --build build-qtbase --parallel "$JOBS"
cmake --install build-qtbase

"$PREFIX/bin/qt-cmake" -S qtsvg-everywhere-src-6.4.2 -B build-qtsvg -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
cmake --build build-qtsvg --parallel "$JOBS"
cmake --install build-qtsvg
rm -rf "$PREFIX/doc"
echo "Qt for 32-bit Windows installed in $PREFIX"
