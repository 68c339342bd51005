/*
 * Picks the Documents folder per platform: Windows asks the shell directly, while every other
 * platform takes JUCE's userDocumentsDirectory.
 */
#include "DocumentsFolder.h"

#if JUCE_WINDOWS

 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
 #include <shlobj.h>

juce::File getUserDocumentsFolder()
{
    // CSIDL value 5 is the personal Documents folder; FALSE: never create it.
    constexpr int personalFolder = 5;
    // The shell call writes up to MAX_PATH wide characters, and zero-filling keeps the buffer
    // terminated.
    WCHAR path[MAX_PATH + 1] = {};

    if (SHGetSpecialFolderPathW (nullptr, path, personalFolder, FALSE))
        return juce::File (juce::String (path));

    // A failed shell lookup gives an empty File rather than a guessed path.
    return {};
}

#else

juce::File getUserDocumentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

#endif
