#!/usr/bin/env bash
# Builds the image libraries JUCE links on Windows (libpng, libjpeg-turbo) as
# static MinGW-w64 libraries from Debian's own source packages, into a prefix
# inside the build folder. zlib comes from Debian's libz-mingw-w64-dev.
#
#   scripts/build-windows-deps.sh [DEPS_DIR]     (default: build/windows-deps)
#
# Prints nothing and returns at once when the prefix was built from the same
# source versions by the same script; the prefix is DEPS_DIR/prefix.
# The system's apt configuration is left alone: the source index lives in
# DEPS_DIR/apt.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

deps="$(realpath -m "${1:-build/windows-deps}")"
prefix="$deps/prefix"
apt_dir="$deps/apt"
src="$deps/src"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${ZOVEZ_JOBS:-$(nproc)}"

packages=(libpng1.6 libjpeg-turbo)
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"

apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
)

stamp_of()
{
    # The prefix is valid for one set of downloaded source packages and one
    # version of this script and the toolchain file.
    (cd "$src" && ls ./*.dsc 2>/dev/null; sha256sum "$root/scripts/build-windows-deps.sh" "$toolchain" | cut -d' ' -f1)
}

if [ -f "$prefix/.stamp" ] && [ -d "$src" ] && [ "$(cat "$prefix/.stamp")" = "$(stamp_of)" ]; then
    exit 0
fi

echo "== Windows image libraries: ${packages[*]} from Debian $suite sources into $prefix"
rm -rf "$prefix" "$deps/work"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$src" "$deps/work"

if ! ls "$src"/libpng1.6_*.dsc "$src"/libjpeg-turbo_*.dsc >/dev/null 2>&1; then
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
        > "$apt_dir/sources.list"
    apt-get -qq "${apt_opts[@]}" update
    (cd "$src" && apt-get -qq "${apt_opts[@]}" source --download-only "${packages[@]}")
fi

# Debian's patches (security fixes among them) are applied by dpkg-source.
dpkg-source --no-check -x "$(ls "$src"/libpng1.6_*.dsc | tail -n1)" "$deps/work/libpng" >/dev/null
dpkg-source --no-check -x "$(ls "$src"/libjpeg-turbo_*.dsc | tail -n1)" "$deps/work/libjpeg-turbo" >/dev/null

cmake_common=(
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
)

cmake -S "$deps/work/libpng" -B "$deps/work/libpng-build" "${cmake_common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXPORT=ON \
    -DSKIP_INSTALL_FILES=ON >/dev/null
cmake --build "$deps/work/libpng-build" --target install --parallel "$jobs" >/dev/null

# No SIMD: it needs nasm, and JUCE decodes only small images. Only the static
# library is built; its headers are copied as Debian's -dev package installs
# them, jpegint.h included (JUCE builds with JPEG_INTERNALS).
cmake -S "$deps/work/libjpeg-turbo" -B "$deps/work/libjpeg-build" "${cmake_common[@]}" -Wno-dev \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
cmake --build "$deps/work/libjpeg-build" --target jpeg-static --parallel "$jobs" >/dev/null
install -m 644 "$deps/work/libjpeg-build/libjpeg.a" "$prefix/lib/"
install -m 644 "$deps/work/libjpeg-build/jconfig.h" \
    "$deps/work/libjpeg-turbo/"{jpeglib.h,jerror.h,jmorecfg.h,jpegint.h} "$prefix/include/"

# JUCE includes jpeglib.h inside a namespace after <windows.h>: the guard that
# skips the typedef when rpcndr.h defined a global `boolean` would leave the
# namespace without one. Declare it unconditionally.
sed -i 's|^#ifndef __RPCNDR_H__.*$|#if 1|' "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"

for lib in libpng16.a libjpeg.a; do
    [ -f "$prefix/lib/$lib" ] || { echo "missing $prefix/lib/$lib" >&2; exit 1; }
done

rm -rf "$deps/work"
stamp_of > "$prefix/.stamp"
echo "== Windows image libraries ready"
