#include "BandStrip.h"

#include "ContextBox.h"
#include "EditorFonts.h"
#include "LanguageText.h"
#include "Palette.h"
#include "StyleFlags.h"
#include "ValueBox.h"

#include "engine/ParameterLayout.h"

#include <utility>

namespace
{
    const char* const channelTexts[5] = { "ST", "M", "S", "L", "R" };

    const char* const channelHints[5][2] = {
        { "La banda actúa en los dos canales (estéreo).", "The band acts on both channels (stereo)." },
        { "La banda actúa solo en el centro (Mid).", "The band acts on the centre (Mid) only." },
        { "La banda actúa solo en los lados (Side).", "The band acts on the sides (Side) only." },
        { "La banda actúa solo en el canal izquierdo.", "The band acts on the left channel only." },
        { "La banda actúa solo en el canal derecho.", "The band acts on the right channel only." },
    };

    /** Two spaces and a small down triangle: the mark of a button that opens a menu. */
    juce::String menuMark() { return juce::String::fromUTF8 ("  \xe2\x96\xbe"); }

    int slopeIndexOf (const BandParamAccess& params, int band)
    {
        return juce::jlimit (0, numCutSlopes - 1, (int) params.getValue (band, "slope"));
    }

    /** Typed knob text read as the value boxes read it ("1,5k" is 1500); text
        without a number leaves the knob where it is. */
    void readTypedValuesLikeValueBoxes (BandStrip::Knob& knob)
    {
        knob.valueFromTextFunction = [&knob] (const juce::String& text)
        {
            double value = 0.0;
            return parseValueText (text.toStdString(), value) ? value : knob.getValue();
        };
    }
}

//==============================================================================
BandStrip::BandStrip (ZovezAudioProcessor& p)
    : processor (p), params (p), accent (Palette::curve), shown (p)
{
    onOffButton.setClickingTogglesState (true);
    onOffButton.setColour (juce::TextButton::buttonOnColourId, Palette::accent);
    onOffButton.onClick = [this]
    {
        // The click has already flipped the button; its press began the undo step.
        if (band < 0)
            return;

        if (showsBandsAsTheyAre())
            params.setValueWithGesture (band, "on", onOffButton.getToggleState() ? 1.0f : 0.0f);
        else
            refresh(); // the button shows the band that is there now
    };
    onOffButton.setTooltip (makeBilingualText ("Enciende o apaga la banda (también con doble clic en su punto).",
                                               "Turns the band on or off (also by double-clicking its point)."));

    typeButton.onClick = [this]
    {
        if (band >= 0)
            showTypeMenu (processor, band, typeButton, shown);
    };
    typeButton.setTooltip (makeBilingualText ("Tipo de filtro.", "Filter type."));

    slopeButton.onClick = [this] { showSlopeMenu(); };
    slopeButton.setTooltip (makeBilingualText ("Pendiente del corte (también con la rueda sobre su punto).",
                                               "Cut slope (also with the wheel over its point)."));

    for (int i = 0; i < 5; ++i)
    {
        auto& b = channelButtons[i];
        b.setButtonText (channelTexts[i]);
        StyleFlags::set (b, StyleFlags::fillId, true);
        b.setColour (juce::TextButton::textColourOnId, Palette::background); // dark text on the lit button
        b.setTooltip (makeBilingualText (channelHints[i][0], channelHints[i][1]));
        b.onClick = [this, i]
        {
            // The press already began an undo step; the channel starts its own
            // all the same, so it never shares one with what the press led to.
            if (band < 0)
                return;

            if (! showsBandsAsTheyAre())
            {
                refresh();
                return;
            }

            beginUndoTransaction (processor);
            params.setValueWithGesture (band, "ch", (float) i);
        };
        addAndMakeVisible (b);
    }

    deleteButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
    deleteButton.onClick = [this]
    {
        if (onDeleteBand)
            onDeleteBand();
    };
    deleteButton.setTooltip (makeBilingualText ("Borra la banda (también con Supr).", "Deletes the band (also with Delete)."));

    for (auto* b : { &onOffButton, &typeButton, &slopeButton, &deleteButton })
        addAndMakeVisible (*b);

    // A plain drag moves a knob directly; with Shift it switches to velocity
    // mode at a quarter of the usual sensitivity: the fine control.
    for (auto* knob : { &freqKnob, &gainKnob, &qKnob })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 16);
        knob->setTextBoxIsEditable (true);
        knob->setVelocityModeParameters (0.25, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
        knob->onDragStart = [this, knob]
        {
            // Begun on a band the strip no longer shows, the drag ends at its first move.
            knobDragStamp = shown;

            for (const auto& k : knobBindings())
                if (&k.knob == knob && band >= 0)
                    knobDragHold = ChangeGestures::Hold (processor.gestures, { params.getParameter (band, k.suffix) },
                                                         [this, knob]
                                                         {
                                                             for (const auto& b : knobBindings())
                                                                 if (&b.knob == knob)
                                                                     endKnobDrag (b);
                                                         });
        };
        knob->beforeDragMove = [this] { endKnobDragOfReplacedBands(); };
        knob->onDragEnd = [this, knob]
        {
            knobDragHold.release();
            knob->ignoresRestOfPress = false;
        };
        addAndMakeVisible (*knob);
    }

    freqKnob.setTooltip (makeBilingualText (
        "Frecuencia. Arrastra la perilla (Shift: fino) o escribe en la caja: 2k, 350, 1,5k.",
        "Frequency. Drag the knob (Shift: fine) or type in the box: 2k, 350, 1.5k."));
    gainKnob.setTooltip (makeBilingualText ("Ganancia. Doble clic en la perilla: 0 dB.", "Gain. Double-click the knob: 0 dB."));
    qKnob.setTooltip (makeBilingualText (
        "Q: lo estrecha o ancha que es la banda. En los shelves, la forma del codo (hasta 2).",
        "Q: how narrow or wide the band is. On shelves, the shape of the knee (up to 2)."));

    // Start from a band so that setBand (-1) runs in full and hides every control.
    band = 0;
    setBand (-1);
}

BandStrip::~BandStrip()
{
    // The attachments hold the knobs: release them before the knobs go.
    releaseKnobAttachments();
}

//==============================================================================
void BandStrip::releaseKnobAttachments()
{
    // Released with the button still held (the window closes, or the band
    // goes), an attachment ends its drag's gesture itself.
    for (const auto& k : knobBindings())
        k.attachment.reset();

    knobDragHold.release();
}

void BandStrip::setBand (int newBand)
{
    if (newBand == band)
        return;

    releaseKnobAttachments();
    band = newBand;

    const bool bound = band >= 0;

    for (juce::Component* c : { (juce::Component*) &onOffButton, (juce::Component*) &typeButton,
                                (juce::Component*) &slopeButton, (juce::Component*) &deleteButton,
                                (juce::Component*) &freqKnob, (juce::Component*) &gainKnob, (juce::Component*) &qKnob })
        c->setVisible (bound);

    for (auto& b : channelButtons)
        b.setVisible (bound);

    if (bound)
    {
        for (const auto& k : knobBindings())
            attachKnob (k);

        refresh();
    }

    resized();
    repaint();
}

std::array<BandStrip::KnobBinding, 3> BandStrip::knobBindings()
{
    return { { { freqKnob, freqAttachment, "freq", 1000.0 },
               { gainKnob, gainAttachment, "gain", 0.0 },
               { qKnob, qAttachment, "q", 1.0 } } };
}

void BandStrip::attachKnob (const KnobBinding& k)
{
    // With the undo manager, each gesture of the knob (a drag, a wheel turn,
    // typed text) starts a new undo step.
    k.attachment = std::make_unique<KnobAttachment> (*params.getParameter (band, k.suffix), k.knob, processor.gestures,
                                                     &processor.undoManager, [this] { return showsBandsAsTheyAre(); });

    // After the attachment, which installs its own text reading and double-click value.
    readTypedValuesLikeValueBoxes (k.knob);
    k.knob.setDoubleClickReturnValue (true, k.doubleClickValue);
}

void BandStrip::endKnobDragOfReplacedBands()
{
    if (band < 0 || knobDragStamp.isCurrent (processor))
        return;

    for (const auto& k : knobBindings())
        endKnobDrag (k);
}

void BandStrip::endKnobDrag (const KnobBinding& k)
{
    if (band < 0 || k.attachment == nullptr || k.knob.getThumbBeingDragged() < 0)
        return;

    k.attachment->cutPress();
    k.knob.ignoresRestOfPress = true;
    knobDragHold.release();
}

BandStrip::Knob::~Knob()
{
    // A drag still held when the knob goes (the editor closes with the button
    // down) is ended by juce::Slider's own destructor, which calls onDragEnd
    // on a knob already half destroyed, whose strip is gone. The strip has
    // ended the drag's gesture by then (releaseKnobAttachments, or the
    // replacement that cut the drag short), so nothing is left for the
    // callbacks to do.
    onDragStart = nullptr;
    onDragEnd = nullptr;
    beforeDragMove = nullptr;
}

void BandStrip::Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (beforeDragMove != nullptr)
        beforeDragMove();

    if (! ignoresRestOfPress)
        juce::Slider::mouseDrag (e);
}

void BandStrip::refresh()
{
    if (band < 0)
        return;

    endKnobDragOfReplacedBands();

    // A value being typed into a knob's box was meant for the band shown
    // before the replacement: the typing ends, and the box shows the band
    // that came in.
    if (! shown.isCurrent (processor))
        for (auto* knob : { &freqKnob, &gainKnob, &qKnob })
            knob->hideTextBox (true);

    // What follows reads the band as it is now, and shows it.
    shown = ReplacementStamp (processor);

    const int t = (int) params.getValue (band, "type");
    const int type = juce::jlimit (0, 6, t);
    const bool cut = t == 4 || t == 5;

    const bool on = params.getValue (band, "on") > 0.5f;
    onOffButton.setToggleState (on, juce::dontSendNotification);
    onOffButton.setButtonText (on ? "ON" : "OFF");

    // The type parameter's own choice text, the same in both languages.
    juce::String typeName;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (params.getParameter (band, "type")))
        typeName = choice->choices[type];

    typeButton.setButtonText (typeName + menuMark());

    const int channel = juce::jlimit (0, 4, (int) params.getValue (band, "ch"));

    for (int i = 0; i < 5; ++i)
        channelButtons[i].setToggleState (i == channel, juce::dontSendNotification);

    slopeButton.setVisible (cut);
    slopeButton.setButtonText (juce::String (cutSlopes[slopeIndexOf (params, band)]) + " dB/oct" + menuMark());

    // A tilt has no Q and a cut no gain; a cut's steepness is the slope button's.
    gainKnob.setEnabled (type <= 3);
    qKnob.setEnabled (! cut && type != 3);

    const auto colour = getBandColour (band);

    if (colour != accent)
    {
        accent = colour;

        for (auto* knob : { &freqKnob, &gainKnob, &qKnob })
            knob->setColour (juce::Slider::rotarySliderFillColourId, colour);

        for (auto& b : channelButtons)
            b.setColour (juce::TextButton::buttonOnColourId, colour);

        repaint();
    }
}

//==============================================================================
juce::PopupMenu BandStrip::makeSlopeMenu() const
{
    juce::PopupMenu menu;

    if (band < 0)
        return menu;

    const int current = (int) params.getValue (band, "slope");

    for (int i = 0; i < numCutSlopes; ++i)
        menu.addItem (i + 1, juce::String (cutSlopes[i]) + " dB/oct", true, i == current);

    return menu;
}

void BandStrip::showSlopeMenu()
{
    if (band < 0)
        return;

    auto menu = makeSlopeMenu();
    menu.setLookAndFeel (&getLookAndFeel()); // menus do not inherit it

    // The answer is for the bands the strip showed: not for another band a
    // preset, Init, A/B or a host state put into its slot meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&slopeButton),
                        [strip = juce::Component::SafePointer<BandStrip> (this), stamp = shown] (int result)
                        {
                            if (strip != nullptr && stamp.isCurrent (strip->processor))
                                handleSlopeMenuResult (strip, result);
                        });
}

void handleSlopeMenuResult (juce::Component::SafePointer<BandStrip> strip, int result)
{
    // Acts on the band the strip has when the answer comes, not when the menu
    // opened; a slot freed meanwhile (the host's automation, UNDO) is left
    // alone, as every band menu leaves it: a slope would bring a band back.
    if (strip == nullptr || result == 0 || strip->band < 0
        || strip->params.isFreeSlot (strip->band))
        return;

    beginUndoTransaction (strip->processor);
    strip->params.setValueWithGesture (strip->band, "slope", (float) (result - 1));
}

//==============================================================================
void BandStrip::paint (juce::Graphics& g)
{
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    g.setFont (boldFont (10.5f));
    g.setColour (Palette::textDim);

    if (band < 0)
    {
        g.drawText (pickLanguageText ("Pasa el ratón por la curva y haz clic en el círculo para crear una banda",
                                      "Move the mouse over the curve and click the circle to create a band"),
                    getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    g.drawText (pickLanguageText ("BANDA ", "BAND ") + juce::String (band + 1), titleArea,
                juce::Justification::centredLeft, true);

    g.setFont (boldFont (9.5f));
    g.drawText ("FREQ", freqCaptionArea, juce::Justification::centred, true);
    g.drawText ("GAIN", gainCaptionArea, juce::Justification::centred, true);
    g.drawText ("Q", qCaptionArea, juce::Justification::centred, true);
    g.drawText (pickLanguageText ("CANAL", "CHANNEL"), channelCaptionArea, juce::Justification::centred, true);
}

void BandStrip::resized()
{
    // Every halving truncates toward zero, as integer division does.
    auto inner = getLocalBounds().reduced (10, 6);
    const int top = inner.getY();
    const int h = inner.getHeight();

    auto column = inner.removeFromLeft (80);
    titleArea = column.removeFromTop (20);
    column.removeFromTop (6);
    onOffButton.setBounds (column.removeFromTop (24).removeFromLeft (52));

    inner.removeFromLeft (8);
    const auto typeColumn = inner.removeFromLeft (128);
    const int typeX = typeColumn.getX() + (typeColumn.getWidth() - 128) / 2;
    const int typeY = top + (h - 54) / 2;
    typeButton.setBounds (typeX, typeY, 128, 24);
    slopeButton.setBounds (typeX, typeY + 30, 128, 24);

    const auto deleteColumn = inner.removeFromRight (28);
    deleteButton.setBounds (deleteColumn.getX(), top + (h - 24) / 2, 28, 24);
    inner.removeFromRight (8);

    // Three knobs 96 wide, a gap of 16, then the channel group 160 wide: 464 in all, centred.
    const int s = typeColumn.getRight() + (inner.getWidth() - 464) / 2;
    const int captionHeight = juce::jmin (12, h);
    const int knobHeight = juce::jmax (0, h - 12);

    juce::Rectangle<int>* captions[3] = { &freqCaptionArea, &gainCaptionArea, &qCaptionArea };
    juce::Slider* knobs[3] = { &freqKnob, &gainKnob, &qKnob };

    for (int i = 0; i < 3; ++i)
    {
        *captions[i] = { s + 96 * i, top, 96, captionHeight };
        knobs[i]->setBounds (s + 96 * i, top + 12, 96, knobHeight);
    }

    channelCaptionArea = { s + 304, top, 160, 12 };
    const int channelY = top + 12 + (h - 12 - 26) / 2;

    for (int i = 0; i < 5; ++i)
        channelButtons[i].setBounds (s + 304 + 32 * i, channelY, 30, 26);
}
