#pragma once

// The POSIX environment calls some tests use to point HOME, LANG and the like
// elsewhere, for the MinGW build of the tests: the Microsoft C runtime spells
// them _putenv_s, which also updates the process environment that JUCE reads.
// Force-included into every test source of the Windows build only
// (tests/CMakeLists.txt).

#if defined (_WIN32)

#include <cstdlib>

inline int setenv (const char* name, const char* value, int overwrite)
{
    if (overwrite == 0 && std::getenv (name) != nullptr)
        return 0;

    return _putenv_s (name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable.
inline int unsetenv (const char* name)
{
    return _putenv_s (name, "") == 0 ? 0 : -1;
}

#endif
