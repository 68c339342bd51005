# Sourced by the build and test scripts: installs Debian packages by name,
# only when one of them is missing, so a second run costs nothing.

ZOVEZ_BUILD_PACKAGES="juce-modules-source cmake ninja-build g++ pkg-config"
# fonts-dejavu-core: the font the editor's reference pictures were drawn with.
# binutils: nm, which reads the module's exported symbols (tests/host).
ZOVEZ_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev xvfb x11-utils xauth clang-14 libclang-rt-14-dev fonts-dejavu-core binutils"
# A real third-party host for the integration test in tests/ardour (about 20
# packages with --no-install-recommends).
ZOVEZ_HOST_PACKAGES="ardour"

# The Windows x64 cross build (scripts/build-windows.sh): MinGW-w64 with the
# posix thread model, its zlib, llvm-ar for JUCE's large archives, dpkg-dev to
# unpack Debian's libpng and libjpeg-turbo sources. Its tests run under Wine.
ZOVEZ_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev llvm dpkg-dev"
ZOVEZ_WINDOWS_TEST_PACKAGES="wine wine64 libgtest-dev xvfb x11-utils xauth"

zovez_ensure_packages()
{
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
            missing+=("$p")
        fi
    done

    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi

    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
