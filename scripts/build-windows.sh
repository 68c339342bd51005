#!/usr/bin/env bash
# Cross-builds the Windows x64 plug-in with MinGW-w64:
#   build/windows/Zovez_artefacts/Release/VST3/Zovez.vst3/Contents/x86_64-win/Zovez.vst3
# and copies the bundle to dist/windows/Zovez.vst3.
#
#   scripts/build-windows.sh            the plug-in
#   scripts/build-windows.sh --tests    also every test program (build/windows/tests)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

with_tests=OFF
[ "${1:-}" = "--tests" ] && with_tests=ON

zovez_ensure_packages $ZOVEZ_BUILD_PACKAGES $ZOVEZ_WINDOWS_PACKAGES
[ "$with_tests" = ON ] && zovez_ensure_packages libgtest-dev

export ZOVEZ_JOBS="${ZOVEZ_JOBS:-$(nproc)}"
build="build/windows"

# libpng and libjpeg-turbo for MinGW, cached in the build folder.
bash scripts/build-windows-deps.sh build/windows-deps

# Release only: a debug build spends many minutes in GNU ld.
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
    -DZOVEZ_WINDOWS_DEPS_PREFIX="$PWD/build/windows-deps/prefix" \
    -DZOVEZ_BUILD_TESTS="$with_tests" \
    -DZOVEZ_BUILD_BENCHMARKS=OFF >/dev/null

# With the tests on, the default target is the plug-in and every test program.
target=Zovez_VST3
[ "$with_tests" = ON ] && target=all
cmake --build "$build" --parallel "$ZOVEZ_JOBS" --target "$target"

bundle="$build/Zovez_artefacts/Release/VST3/Zovez.vst3"
[ -f "$bundle/Contents/x86_64-win/Zovez.vst3" ] || { echo "no Windows bundle at $bundle" >&2; exit 1; }

mkdir -p dist/windows
rm -rf dist/windows/Zovez.vst3
cp -r "$bundle" dist/windows/
echo "Windows bundle: dist/windows/Zovez.vst3"
