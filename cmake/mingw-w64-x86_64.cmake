# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix thread model,
# which std::thread and JUCE need). The runtime is linked statically, so the
# plug-in DLL and the test programs need no MinGW DLL beside them.
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZOVEZ_WINDOWS_DEPS_PREFIX=<prefix from scripts/build-windows-deps.sh>

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR AMD64)

set (ZOVEZ_MINGW_TRIPLE x86_64-w64-mingw32)

# GCC here keeps the stack only 16-byte aligned but spills AVX registers with
# aligned moves. The assembler writes every aligned vector move as an
# unaligned one (as fast on aligned data), so the engine's AVX2 paths, chosen
# at run time, are safe in this build too (engine/Avx2.h).
set (CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set (CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move -DZOVEZ_UNALIGNED_VECTOR_MOVES=1")

set (CMAKE_C_COMPILER   ${ZOVEZ_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${ZOVEZ_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER  ${ZOVEZ_MINGW_TRIPLE}-windres)

# GNU ar takes minutes over JUCE's large objects; llvm-ar takes under a second.
find_program (ZOVEZ_LLVM_AR NAMES llvm-ar)
find_program (ZOVEZ_LLVM_RANLIB NAMES llvm-ranlib)
if (ZOVEZ_LLVM_AR AND ZOVEZ_LLVM_RANLIB)
    set (CMAKE_AR ${ZOVEZ_LLVM_AR} CACHE FILEPATH "Archiver" FORCE)
    set (CMAKE_RANLIB ${ZOVEZ_LLVM_RANLIB} CACHE FILEPATH "Ranlib" FORCE)
else()
    set (CMAKE_AR ${ZOVEZ_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "Archiver" FORCE)
    set (CMAKE_RANLIB ${ZOVEZ_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "Ranlib" FORCE)
endif()

# The image libraries JUCE needs are built into this prefix by
# scripts/build-windows-deps.sh. try_compile projects read it too.
set (ZOVEZ_WINDOWS_DEPS_PREFIX "" CACHE PATH "Prefix holding the MinGW builds of libpng and libjpeg-turbo")
list (APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOVEZ_WINDOWS_DEPS_PREFIX)

set (CMAKE_FIND_ROOT_PATH /usr/${ZOVEZ_MINGW_TRIPLE})
if (ZOVEZ_WINDOWS_DEPS_PREFIX)
    list (APPEND CMAKE_FIND_ROOT_PATH ${ZOVEZ_WINDOWS_DEPS_PREFIX})
endif()

set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set (ZOVEZ_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set (CMAKE_EXE_LINKER_FLAGS_INIT    ${ZOVEZ_MINGW_STATIC_RUNTIME})
set (CMAKE_SHARED_LINKER_FLAGS_INIT ${ZOVEZ_MINGW_STATIC_RUNTIME})
set (CMAKE_MODULE_LINKER_FLAGS_INIT ${ZOVEZ_MINGW_STATIC_RUNTIME})
