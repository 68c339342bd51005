#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BandParamAccess.h"
#include "KnobAttachment.h"
#include "ReplacementStamp.h"

#include <array>
#include <functional>
#include <memory>

/** The row of controls along the bottom of the main panel that edits the band
    selected in the graph: its number, ON/OFF, the filter type, the cut slope
    (cuts only), five channel buttons, delete, and knobs with text boxes for
    frequency, gain and Q. With no band bound it paints only a hint.

    It keeps no band settings: the buttons write the band's parameters through
    params, and the knobs are bound to "freq", "gain" and "q" by
    KnobAttachments (which bring the parameters' ranges, texts, gestures and
    undo grouping, and ask showsBandsAsTheyAre() before every write). The
    main panel binds the band with setBand and calls refresh() on every
    timer tick. Message thread only.
*/
class BandStrip : public juce::Component
{
public:
    explicit BandStrip (ZovezAudioProcessor&);
    ~BandStrip() override;

    /** Binds a band (0..23) or none (-1): recreates the knob attachments,
        shows or hides the controls, refreshes, lays out and repaints. */
    void setBand (int newBand);

    /** Brings the buttons, the knobs' enablement and the colours up to date
        from the parameters; nothing without a band. */
    void refresh();

    /** The slope menu of the bound band as showSlopeMenu shows it: six slopes,
        ids 1..6, the current one ticked. Empty without a band. */
    juce::PopupMenu makeSlopeMenu() const;

    /** Shows the slope menu against the slope button; nothing without a band. */
    void showSlopeMenu();

    /** True while the bands have not been replaced as a whole since the strip
        last read its band (refresh). Every control of the strip asks it
        before it writes (the knobs through their attachments, whatever moved
        them): once they have, the band's slot holds a band the strip has not
        shown, which the control leaves alone. */
    bool showsBandsAsTheyAre() const noexcept { return shown.isCurrent (processor); }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called by the delete button (also without a band); set by the main panel. */
    std::function<void()> onDeleteBand;

    ZovezAudioProcessor& processor;
    BandParamAccess params;
    int band = -1;                 // 0..23, or -1 when nothing is bound
    juce::Colour accent;           // band colour last given to the knobs and channel buttons

    juce::TextButton onOffButton;
    juce::TextButton typeButton;
    juce::TextButton slopeButton;
    juce::TextButton deleteButton;
    juce::TextButton channelButtons[5];

    /** A knob of the strip: a slider whose strip sees each move of a drag
        before the slider acts on it, and can have it ignore the rest of the
        press (so that it stays where the parameter is). Whether a change of
        the knob may be written is its attachment's to ask. */
    class Knob : public juce::Slider
    {
    public:
        /** Drops the drag callbacks: see the definition. */
        ~Knob() override;

        std::function<void()> beforeDragMove;   // called before each move of a drag
        bool ignoresRestOfPress = false;        // set when the strip ends the drag early; cleared at its end

        void mouseDrag (const juce::MouseEvent&) override;
    };

    Knob freqKnob;
    Knob gainKnob;
    Knob qKnob;

    juce::Rectangle<int> freqCaptionArea, gainCaptionArea, qCaptionArea, channelCaptionArea, titleArea;

    std::unique_ptr<KnobAttachment> freqAttachment, gainAttachment, qAttachment;
    ReplacementStamp knobDragStamp;      // the bands the strip showed when the latest knob drag began
    ChangeGestures::Hold knobDragHold;   // that drag's hold on its parameter's gesture

private:
    struct KnobBinding
    {
        Knob& knob;
        std::unique_ptr<KnobAttachment>& attachment;
        const char* suffix;
        double doubleClickValue;
    };

    /** The three knobs with their attachments, parameters and double-click values. */
    std::array<KnobBinding, 3> knobBindings();

    /** Binds a knob to its parameter of the bound band. */
    void attachKnob (const KnobBinding&);

    /** Ends the knob's drag now, if one is in progress: its gesture ends, the
        attachment writes nothing more in the press and the knob ignores the
        rest of it. */
    void endKnobDrag (const KnobBinding&);

    /** Ends a knob drag when the bands have been replaced as a whole since it
        began (a preset, Init, A/B, a host state): its gesture ends here and
        the knob ignores the rest of the press, so nothing more is written to
        a slot that now holds another band. At every tick and before each
        move of a knob drag. */
    void endKnobDragOfReplacedBands();

    /** Destroys the three knob attachments; each ends the gesture of a knob
        drag still in progress. */
    void releaseKnobAttachments();

    ReplacementStamp shown;   // taken as refresh() reads the band

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandStrip)
};

/** The slope menu's result: in a new undo step, one gesture setting the slope
    index result - 1 of the band the strip has now. Nothing when the strip is
    gone, the menu was dismissed (0) or no band is bound.
*/
void handleSlopeMenuResult (juce::Component::SafePointer<BandStrip> strip, int result);
