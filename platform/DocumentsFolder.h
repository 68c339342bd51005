#pragma once

#include <juce_core/juce_core.h>

/** The user's own Documents folder, where user files such as presets live.

    Windows asks the shell for the personal Documents folder (the folder the
    user may have moved); elsewhere it is the platform's documents folder as
    JUCE finds it (XDG's documents folder or ~/Documents on Linux). The folder
    is looked up on every call and never created. When the platform cannot
    name one, the result is an empty juce::File.

    Any thread.
*/
juce::File getUserDocumentsFolder();
