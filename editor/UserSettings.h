#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

/** The user's two editor switches, shared by every plug-in instance in the
    process and kept across sessions in a small settings file (not in the
    host's project): "lang" (hints and texts in English or Spanish) and "tips"
    (hints shown or not), each stored as "1" or "0".

    Each switch is read from the file once per process and then served from a
    process-wide cache; each change is written to the file at once. The file is
    opened and closed within every call, so no handle stays open. A missing or
    unreadable file reads as absent keys; a failed save is ignored (the cache
    keeps the new value). Message thread only.
*/

/** The settings file "Vevizoruduza/Zovez.settings" under the user's settings
    folder, loaded if it exists. A file the XML parser might not come through
    (see BoundedXml) is first moved aside to "Zovez.settings.unreadable", so
    that it reads as absent keys. Never saves on a timer.
*/
std::unique_ptr<juce::PropertiesFile> openSettingsFile();

/** Process-wide caches of the two flags: -1 not yet read, 0 false, 1 true. */
extern std::atomic<int> languageFlagCache;
extern std::atomic<int> hintsFlagCache;

/** The cached flag; on the first call reads the key from the settings file
    (defaultValue when absent; a non-number reads as 0) and caches it. */
int loadCachedFlag (std::atomic<int>& cache, const juce::String& key, bool defaultValue);

/** Caches the value and writes it under the key at once, keeping the file's other keys. */
void storeCachedFlag (std::atomic<int>& cache, const juce::String& key, bool value);

/** Hints and texts in English? Until "lang" is stored, the user's locale
    decides: Spanish for any Spanish locale, English for every other.
    Cheap after the first call; called from paint routines. */
bool isEnglish();
void setEnglish (bool english);

/** Hints shown? Defaults to true. */
bool hintsEnabled();
void setHintsEnabled (bool enabled);
