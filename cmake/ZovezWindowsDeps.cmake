# The MinGW-w64 cross build (cmake/mingw-w64-x86_64.cmake). Debian's JUCE uses
# the system's zlib, libpng and libjpeg, but its CMake links png and jpeg only
# on Linux: on Windows they come from the static builds that
# scripts/build-windows-deps.sh makes, and zlib from libz-mingw-w64-dev.
# Every target that compiles JUCE's juce_graphics links zovez_windows_deps.

if (NOT ZOVEZ_WINDOWS_DEPS_PREFIX OR NOT EXISTS "${ZOVEZ_WINDOWS_DEPS_PREFIX}/lib/libpng16.a")
    message (FATAL_ERROR "The Windows build needs ZOVEZ_WINDOWS_DEPS_PREFIX: run scripts/build-windows-deps.sh "
                         "(or scripts/build-windows.sh, which does it)")
endif()

find_library (ZOVEZ_MINGW_ZLIB NAMES libz.a REQUIRED)

add_library (zovez_windows_deps INTERFACE)
target_include_directories (zovez_windows_deps SYSTEM INTERFACE "${ZOVEZ_WINDOWS_DEPS_PREFIX}/include")
target_link_libraries (zovez_windows_deps INTERFACE
    "${ZOVEZ_WINDOWS_DEPS_PREFIX}/lib/libpng16.a"
    "${ZOVEZ_WINDOWS_DEPS_PREFIX}/lib/libjpeg.a"
    "${ZOVEZ_MINGW_ZLIB}")

# Targets that link JUCE's image libraries name them the Linux way
# (juce::pkgconfig_JUCE_IMG_LINUX_DEPS, which JUCE creates only on Linux).
# The same name stands for the static builds here, so those lists need no
# Windows branch.
if (NOT TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    add_library (juce::pkgconfig_JUCE_IMG_LINUX_DEPS INTERFACE IMPORTED)
    target_link_libraries (juce::pkgconfig_JUCE_IMG_LINUX_DEPS INTERFACE zovez_windows_deps)
endif()
