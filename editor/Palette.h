#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's fixed dark colour scheme (also used by the REAPER mini view).

    The values never change at run time; every drawing routine refers to these
    names rather than to literal colours, so the scheme lives in one place.
*/
namespace Palette
{
    inline const juce::Colour background { 0xff0d0b12 }; // window, dark text on filled amber toggles
    inline const juce::Colour panel      { 0xff15121c }; // graph plot, strip, context box, menus
    inline const juce::Colour control    { 0xff201b29 }; // buttons, value boxes, tooltip box
    inline const juce::Colour outline    { 0xff2a2433 }; // grid, outlines, knob track
    inline const juce::Colour textDim    { 0xff8a8296 }; // secondary text, buttons that are off
    inline const juce::Colour text       { 0xffefeaf4 }; // primary text, buttons that are on
    inline const juce::Colour curve      { 0xffefeaf4 }; // response curve; same value as text, kept apart on purpose
    inline const juce::Colour accent     { 0xffff4f8b }; // pink accent
    inline const juce::Colour cut        { 0xff7b7cff }; // analyser area where the curve cuts
    inline const juce::Colour amber      { 0xffffc53d }; // BYPASS/DELTA/monitor on colour, lamps
    inline const juce::Colour white      { 0xffffffff }; // title button veil
    inline const juce::Colour altCurve   { 0xffb9a6d6 }; // Side or Right curve
}

/** Eight band colours; band index i (0-based) uses entry i & 7. */
inline const juce::Colour bandColours[8] = {
    juce::Colour (0xffff4f8b), juce::Colour (0xffe05fe0), juce::Colour (0xffa46bff), juce::Colour (0xff7b7cff),
    juce::Colour (0xff5aa2ff), juce::Colour (0xffc4b4ff), juce::Colour (0xfff3d08a), juce::Colour (0xffff8fc8)
};

/** The colour of a 0-based band index (any int; only its low three bits count). */
inline juce::Colour getBandColour (int bandIndex) noexcept
{
    return bandColours[bandIndex & 7];
}
