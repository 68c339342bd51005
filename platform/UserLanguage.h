#pragma once

#include <juce_core/juce_core.h>

/** The language of the user's locale, as the start of an ISO 639 name ("es",
    "en", ...), for choosing the default hint language.

    Windows: the user default locale's ISO 639 language name. Linux and others:
    the first non-empty of LC_ALL, LC_MESSAGES and LANG ("es_ES.UTF-8" and the
    like). A failing query, an unset locale, "C" and "POSIX" give "en".
    Any thread; reads the environment or asks the system on every call.
*/
juce::String getUserLanguageName();

/** The POSIX rule behind getUserLanguageName on Linux, given the three
    variables' values (empty when unset). Pure.
*/
juce::String languageNameFromLocaleVariables (const juce::String& lcAll,
                                              const juce::String& lcMessages,
                                              const juce::String& lang);

/** True for any Spanish locale name: it starts with "es" (case-sensitive). */
bool isSpanishLanguageName (const juce::String& name);
