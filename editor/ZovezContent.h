#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "BandStrip.h"
#include "GraphView.h"
#include "LangTooltipWindow.h"
#include "TitleButton.h"
#include "ValueBox.h"
#include "ZovezLookAndFeel.h"
#include "engine/ZovezAudioProcessor.h"

#include <atomic>
#include <functional>
#include <memory>

/** The editor's main panel: everything the user sees, laid out in a fixed
    logical space of 900 x 600 pixels that the window scales as a whole.

    It owns the response graph, the band strip, the header and footer rows of
    buttons, value boxes and lamps, the hints tooltip window and the About box;
    builds and wires them; turns every mouse press anywhere inside it into the
    start of a new undo step; handles the delete, undo and redo keys; and runs
    the editor's only clock, a 33 ms timer that drives the graph and brings
    every status display up to date from the processor.

    It keeps no copy of parameters or settings: every value shown is read again
    from the processor on each tick, and every change goes at once into a
    parameter or a property of the processor's state tree. The processor
    outlives every panel. Message thread only.
*/
class ZovezContent : public juce::Component,
                     public juce::Timer
{
public:
    explicit ZovezContent (ZovezAudioProcessor&);
    ~ZovezContent() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /** One 33 ms tick: the graph's per-tick update, then every status display. */
    void timerCallback() override;

    //==============================================================================
    // Commands. Each is what a control does when used; tests call them directly.

    /** Creates the hints tooltip window when on and there is none; destroys it when off. */
    void updateTooltipWindow (bool on);

    /** The title's click: a modal About box over the panel. Needs a display. */
    void showAboutBox();

    /** The About box's text in the current language. */
    juce::String getAboutText() const;

    /** The mode menu as it would be shown now: three modes, each followed by a
        disabled line that describes it. */
    juce::PopupMenu buildModeMenu() const;
    void showModeMenu();
    void handleModeMenuResult (int result);

    /** The presets menu as it would be shown now, and the preset files it lists
        (item 1000 + i is files[i]). Lists the presets folder afresh. */
    juce::PopupMenu buildPresetsMenu (juce::Array<juce::File>& files) const;
    void showPresetsMenu();
    void handlePresetsMenuResult (int result, const juce::Array<juce::File>& files, const juce::File& folder);

    /** The save dialog's answer: saves to the chosen file, with ".zpreset" as its
        extension (presetFileFor); an empty file (dialog cancelled) does nothing.
        The dialog asked before returning a file that exists; when the file
        written is another one that exists, confirmReplacePreset asks first
        and nothing is written unless the user agrees. */
    void handleSavePresetChosen (const juce::FileChooser&);
    void savePresetAs (const juce::File& chosen);

    /** Asks whether an existing preset file may be replaced, then calls the
        answer with true to replace it; may answer later, or never (nothing is
        written then). Replaceable so that tests can answer without a display;
        by default askToReplacePreset. */
    std::function<void (const juce::File& existing, std::function<void (bool replace)> answer)> confirmReplacePreset =
        [this] (const juce::File& existing, std::function<void (bool)> answer) { askToReplacePreset (existing, std::move (answer)); };

    /** A modal box over the panel that names the file and offers Replace and
        Cancel (Escape); its answer is dropped when the panel is gone. Needs a display. */
    void askToReplacePreset (const juce::File& existing, std::function<void (bool replace)> answer);

    /** Where the save dialog starts: the preset's name (or "Preset") in the folder. */
    juce::File getProposedPresetFile (const juce::File& folder) const;

    /** Opens a folder in the system's file manager; replaceable so that tests
        can see the call without starting a program. */
    std::function<void (const juce::File&)> openFolder = [] (const juce::File& f) { f.startAsProcess(); };

    void handleGraphSelectionChanged();
    void handleDeleteBandRequest();
    void handleLanguageButton();
    void handleHintsButton();

    /** Binds a value box to a parameter: getter, setter, text, drag law (step
        per pixel, a tenth with Shift) and gestures. */
    void bindValueBox (ValueBox& box, const char* parameterID,
                       std::function<juce::String (double)> formatter, double step);

    //==============================================================================
    // Children and drawing areas, in construction order. Public so that tests
    // can work them as a user would.
    ZovezAudioProcessor& processor;
    ZovezLookAndFeel lookAndFeel;

    GraphView graph;
    BandStrip bandStrip;

    TitleButton titleButton;
    juce::TextButton presetsButton, undoButton, redoButton, slotAButton, slotBButton, copyButton;
    juce::TextButton analyserButton, analyserMenuButton, bypassButton, modeButton;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    std::unique_ptr<juce::FileChooser> presetChooser;

    ValueBox scaleBox, outputBox;
    juce::TextButton deltaButton;
    juce::TextButton monitorButtons[4];
    std::unique_ptr<juce::ButtonParameterAttachment> deltaAttachment;
    juce::TextButton levelMatchButton;
    std::unique_ptr<juce::ButtonParameterAttachment> matchAttachment;
    juce::TextButton languageButton, hintsButton;

    // Set by resized(), read by paint() and the timer; empty before the first layout.
    juce::Rectangle<int> titleArea, scaleLabelArea, outputLabelArea, clipArea, monitorArea;

    int clipHoldTicks = 0;      // ticks the CLIP lamp stays lit
    bool monitorLit = false;    // DELTA on or a monitor mode chosen

    std::unique_ptr<LangTooltipWindow> tooltipWindow;
    std::unique_ptr<juce::Drawable> emblem;
    std::unique_ptr<juce::AlertWindow> aboutWindow;
    std::unique_ptr<juce::AlertWindow> replacePresetWindow;

    /** Ticks the CLIP lamp stays lit after the last clip: about 2 s. */
    static constexpr int clipHoldLength = 60;

private:
    void createControls();
    void undo();
    void redo();
    void flushParameterChanges();
    void flushParameterChangesIfAny();
    void setTextIfChanged (juce::Button&, const juce::String&);
    void paintHeader (juce::Graphics&);
    void paintFooter (juce::Graphics&);
    void updateModeButton();

    /** Set by whatever thread changes a parameter: the parameter tree then
        has a value to write, which the timer makes it write. Only an atomic
        store, so it costs the setting thread nothing. */
    struct ParameterChangeFlag : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override       { changed.store (true); }
        void parameterGestureChanged (int, bool) override      {}

        std::atomic<bool> changed { true };
    };

    ParameterChangeFlag parameterChanges;
    bool flushOnNextTick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZovezContent)
};

/** SCALE's text: "+" above 0.5, the value with up to six significant digits
    and no trailing zeros, then " %". Pure. */
juce::String formatScaleText (double value);

/** A monitor button's click: selects the monitor mode `value` (1..4) as one
    change the host records (ChangeGestures::write), or back to Stereo when
    it is already chosen. */
void handleMonitorButton (ChangeGestures& gestures, juce::RangedAudioParameter& monitor, int value);

/** The mode button's text: the mode's name, its latency in the linear modes,
    and the menu mark. A rate not above 0 counts as 48000 Hz. Pure. */
juce::String formatModeText (int mode, double sampleRate);

/** Preset files in a folder (not its subfolders), sorted by full path
    ignoring case; none when the folder is missing. */
juce::Array<juce::File> findPresetFiles (const juce::File& folder);

/** The file a preset chosen as `chosen` is written to: the same file when its
    extension is "zpreset" (any case), else the text after the last dot of its
    name replaced by "zpreset" ("Mix v1.2" gives "Mix v1.zpreset"), or the
    extension added to a name without a dot. Pure. */
juce::File presetFileFor (const juce::File& chosen);

/** The question asked before replacing an existing preset file, naming it,
    in the current language. */
juce::String formatReplacePresetQuestion (const juce::File& existing);
