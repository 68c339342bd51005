/*
 * Finds the user's language name from the Windows locale query or from the POSIX locale variables,
 * falling back to "en" when nothing usable is found; isSpanishLanguageName tests a result by its
 * prefix.
 */
#include "UserLanguage.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif

#include <cstdlib>

#if ! JUCE_WINDOWS
namespace
{
    juce::String readEnvironment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }
}
#endif

juce::String languageNameFromLocaleVariables (const juce::String& lcAll,
                                              const juce::String& lcMessages,
                                              const juce::String& lang)
{
    // POSIX precedence: the first variable that is set and non-empty decides.
    const auto& locale = lcAll.isNotEmpty() ? lcAll : (lcMessages.isNotEmpty() ? lcMessages : lang);

    // "C" and "POSIX" name no language, so they count as English, as does the empty result when
    // all three variables are unset.
    if (locale.isEmpty() || locale == "C" || locale == "POSIX")
        return "en";

    return locale;
}

juce::String getUserLanguageName()
{
   #if JUCE_WINDOWS
    wchar_t buffer[256] = {};

    // Passing 255 for a 256-slot buffer keeps the zero terminator inside it; a result of zero or
    // less means the query failed.
    if (GetLocaleInfoW (LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, 255) <= 0)
        return "en";

    return juce::String (buffer);
   #else
    return languageNameFromLocaleVariables (readEnvironment ("LC_ALL"),
                                            readEnvironment ("LC_MESSAGES"),
                                            readEnvironment ("LANG"));
   #endif
}

bool isSpanishLanguageName (const juce::String& name)
{
    return name.startsWith ("es");
}
