#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class ZovezAudioProcessor;

/** The analyser's settings as the user chooses them: the ANALYZER toggle and
    the "▾" settings menu of the main panel's header.

    Every choice is a property of the processor's state tree (saved with the
    host's project, shared by every editor window of the instance) and nothing
    is applied when it is made: the graph brings its analysers in line on its
    next tick (GraphView::applyAnalyserSettings), and the painter reads the
    tilt and range when it draws. Message thread only.
*/

/** Display tilt about 1 kHz in dB per octave, indexed by "analyserTilt" (0..4). */
inline constexpr std::array<double, 5> analyserTilts { 0.0, 1.5, 3.0, 4.5, 6.0 };

/** Level range shown below 0 dB, indexed by "analyserRange" (0..2). */
inline constexpr std::array<float, 3> analyserRanges { 60.0f, 90.0f, 120.0f };

/** The ANALYZER button's click, after the button flipped its toggle state:
    stores the state in the processor's analyserEnabled flag and in "analyser". */
void handleAnalyserToggle (ZovezAudioProcessor& processor, juce::Button& analyserButton);

/** The settings menu in the current language: RESOLUTION (ids 10..13), SPEED
    (20..24), TILT (30..34), RANGE (40..42), WINDOW (1..6); an item is ticked
    when its index equals the stored value exactly (an out-of-range value
    ticks nothing). */
juce::PopupMenu makeAnalyserMenu (ZovezAudioProcessor& processor);

/** Shows makeAnalyserMenu() against the target button; the choice goes to
    handleAnalyserMenuResult() while the panel still exists. */
void showAnalyserMenu (ZovezAudioProcessor& processor, juce::Component& target,
                       juce::Component::SafePointer<juce::Component> panel);

/** Stores the menu's choice in its property; nothing for a dismissed menu
    (result 0) or a panel that is gone. */
void handleAnalyserMenuResult (ZovezAudioProcessor& processor,
                               const juce::Component::SafePointer<juce::Component>& panel, int result);
