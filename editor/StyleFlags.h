#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Boolean entries a button may carry in its component properties to change
    how ZovezLookAndFeel draws it. An absent entry reads as false.
*/
namespace StyleFlags
{
    /** A toggle that is on is filled with its own buttonOnColourId and gets no underline bar. */
    inline const juce::Identifier fillId { "fill" };

    /** Text in the bold font at height 10 whatever the button's height. */
    // (Not named "small": Windows headers define that word as a macro.)
    inline const juce::Identifier smallId { "small" };

    inline bool isSet (const juce::Component& c, const juce::Identifier& flag)
    {
        return static_cast<bool> (c.getProperties().getWithDefault (flag, false));
    }

    inline void set (juce::Component& c, const juce::Identifier& flag, bool value)
    {
        c.getProperties().set (flag, value);
    }
}
