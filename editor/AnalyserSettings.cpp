/*
 * Links the analyser's header controls to the processor's state tree. The toggle writes both the
 * processor's analyserEnabled flag and the "analyser" property. The menu is built from the stored
 * properties each time it opens. Its ids carry both the section and the index, so
 * handleAnalyserMenuResult can find the property and its value from the id alone. showAnalyserMenu
 * shows the menu asynchronously and hands the result on with a SafePointer to the panel, so a
 * choice that arrives after the panel is gone is dropped.
 */
#include "AnalyserSettings.h"

#include "LanguageText.h"
#include "engine/ZovezAudioProcessor.h"

void handleAnalyserToggle (ZovezAudioProcessor& processor, juce::Button& analyserButton)
{
    const bool on = analyserButton.getToggleState();
    // The flag and the property are written together, so the live setting and the saved tree
    // agree.
    processor.analyserEnabled.store (on);
    processor.apvts.state.setProperty ("analyser", on, nullptr);
}

juce::PopupMenu makeAnalyserMenu (ZovezAudioProcessor& processor)
{
    const auto& state = processor.apvts.state;

    // Not clamped: only an exact match ticks an item.
    const int resolution = (int) state.getProperty ("analyserResolution", 2);
    // A missing property reads as its default: speed 2 (Medium), tilt 0 (0.0 dB/oct), range 1 (90
    // dB), window 0 (Blackman-Harris).
    const int speed = (int) state.getProperty ("analyserSpeed", 2);
    const int tilt = (int) state.getProperty ("analyserTilt", 0);
    const int range = (int) state.getProperty ("analyserRange", 1);
    const int window = (int) state.getProperty ("analyserWindow", 0);

    juce::PopupMenu menu;

    // Each row holds the Spanish text first and the English second, and pickLanguageText chooses
    // one of the two.
    static const char* const resolutionNames[][2] = { { "Baja (1024)", "Low (1024)" }, { "Media (2048)", "Medium (2048)" },
                                                      { "Alta (4096)", "High (4096)" }, { "Máxima (8192)", "Maximum (8192)" } };
    menu.addSectionHeader (pickLanguageText ("RESOLUCIÓN", "RESOLUTION"));
    // Item i gets id 10 + i. It is ticked only when i equals the stored resolution.
    for (int i = 0; i < 4; ++i)
        menu.addItem (10 + i, pickLanguageText (resolutionNames[i][0], resolutionNames[i][1]), true, i == resolution);

    static const char* const speedNames[][2] = { { "Muy lenta", "Very slow" }, { "Lenta", "Slow" }, { "Media", "Medium" },
                                                 { "Rápida", "Fast" }, { "Muy rápida", "Very fast" } };
    menu.addSectionHeader (pickLanguageText ("VELOCIDAD", "SPEED"));
    for (int i = 0; i < 5; ++i)
        menu.addItem (20 + i, pickLanguageText (speedNames[i][0], speedNames[i][1]), true, i == speed);

    menu.addSectionHeader ("TILT");
    // The count comes from analyserTilts, so the ids run 30..34 and stay below the range ids at
    // 40. Labels carry one decimal, for example 1.5 gives "1.5 dB/oct" and 0.0 gives "0.0 dB/oct".
    for (int i = 0; i < (int) analyserTilts.size(); ++i)
        menu.addItem (30 + i, juce::String (analyserTilts[(size_t) i], 1) + " dB/oct", true, i == tilt);

    menu.addSectionHeader (pickLanguageText ("RANGO", "RANGE"));
    // Ranges are shown as whole numbers, for example 60.0f gives "60 dB".
    for (int i = 0; i < (int) analyserRanges.size(); ++i)
        menu.addItem (40 + i, juce::String ((int) analyserRanges[(size_t) i]) + " dB", true, i == range);

    static const char* const windowNames[] = { "Blackman-Harris", "Flat Top", "Hann",
                                                "Kaiser (beta 4)", "Kaiser (beta 8)", "Kaiser (beta 12)" };
    menu.addSectionHeader (pickLanguageText ("VENTANA", "WINDOW"));
    // Window ids start at 1 because a dismissed menu returns 0. The stored value is the id minus
    // 1.
    for (int i = 0; i < 6; ++i)
        menu.addItem (1 + i, windowNames[i], true, i == window);

    return menu;
}

void showAnalyserMenu (ZovezAudioProcessor& processor, juce::Component& target,
                       juce::Component::SafePointer<juce::Component> panel)
{
    auto menu = makeAnalyserMenu (processor);
    // The target's look and feel is set on the menu so it is drawn like the panel.
    menu.setLookAndFeel (&target.getLookAndFeel());  // menus do not inherit it

    // The processor outlives every editor; the panel may not.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [&processor, panel] (int result) { handleAnalyserMenuResult (processor, panel, result); });
}

void handleAnalyserMenuResult (ZovezAudioProcessor& processor,
                               const juce::Component::SafePointer<juce::Component>& panel, int result)
{
    // A null panel means the panel was destroyed while the menu was open.
    if (panel == nullptr || result <= 0)
        return;

    // The ids are decoded by range: up to 9 is the window, 10..19 resolution, 20..29 speed, 40 and
    // above range, and what is left (30..39) is tilt. For example, result 32 falls through to tilt
    // and stores 2, which is 3.0 dB/oct.
    auto& state = processor.apvts.state;

    // Settings of the view: saved with the session, never undoable.
    if (result <= 9)
        state.setProperty ("analyserWindow", result - 1, nullptr);
    else if (result <= 19)
        state.setProperty ("analyserResolution", result - 10, nullptr);
    else if (result <= 29)
        state.setProperty ("analyserSpeed", result - 20, nullptr);
    else if (result >= 40)
        state.setProperty ("analyserRange", result - 40, nullptr);
    else
        state.setProperty ("analyserTilt", result - 30, nullptr);
}
