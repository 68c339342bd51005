#!/usr/bin/env bash
# Builds the Release plug-in and installs Zovez.vst3 into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

zovez_ensure_packages $ZOVEZ_BUILD_PACKAGES

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVEZ_BUILD_TESTS=OFF
cmake --build build/release --target Zovez_VST3

bundle="build/release/Zovez_artefacts/Release/VST3/Zovez.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Zovez.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Zovez.vst3"
