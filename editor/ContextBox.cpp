#include "ContextBox.h"

#include "EditorFonts.h"
#include "LanguageText.h"
#include "Palette.h"
#include "ValueText.h"

#include <cmath>

namespace
{
    constexpr int lowCutType = 4;
    constexpr int highCutType = 5;
    constexpr int tiltType = 3;

    constexpr double minFrequency = 10.0, maxFrequency = 22000.0;
    constexpr double maxGainDb = 30.0;
    constexpr double minQ = 0.1, maxShelfQ = 2.0, maxQ = 40.0;

    bool isShelf (int type) noexcept { return type == 1 || type == 2; }

    /** The slope index whose dB/oct is nearest to a value; a tie goes to the
        smaller slope (30 gives 24, 42 gives 36). */
    int nearestSlopeIndex (double dbPerOct) noexcept
    {
        int best = 0;

        for (int i = 1; i < numCutSlopes; ++i)
            if (std::abs (cutSlopes[i] - dbPerOct) < std::abs (cutSlopes[best] - dbPerOct))
                best = i;

        return best;
    }

    int currentSlopeDbPerOct (const BandParamAccess& params, int band)
    {
        return cutSlopes[juce::jlimit (0, numCutSlopes - 1, (int) params.getValue (band, "slope"))];
    }

    const char* const typeNames[7] = { "Bell", "Low Shelf", "High Shelf", "Tilt", "Low Cut", "High Cut", "Notch" };
}

//==============================================================================
ContextBox::ContextBox (ZovezAudioProcessor& p)
    : processor (p), params (p), accent (Palette::curve),
      millisecondClock ([] { return juce::Time::getMillisecondCounter(); }),
      shown (p)
{
    onOffButton.onClick = [this]
    {
        if (band >= 0 && showsBandsAsTheyAre())
            params.setValueWithGesture (band, "on", params.getValue (band, "on") > 0.5f ? 0.0f : 1.0f);
    };
    onOffButton.setTooltip (makeBilingualText ("Enciende o apaga la banda.", "Turns the band on or off."));

    listenButton.iconColour = Palette::amber;
    listenButton.onPress = [this]
    {
        if (band < 0 || ! showsBandsAsTheyAre())
            return;

        listenBand = band;
        listenStamp = shown;
        processor.listenedBand.store (band);
        sweepStartFrequency = params.getValue (band, "freq");

        auto& frequency = *params.getParameter (band, "freq");
        processor.gestures.begin (frequency);
        listenHold = ChangeGestures::Hold (processor.gestures, { &frequency }, [this] { endListening(); });
    };
    listenButton.onDrag = [this] (const juce::MouseEvent& e)
    {
        endListeningOfGoneBand();

        if (listenBand < 0)
            return;

        // Measured from the press point, so Shift pressed mid-sweep re-scales the whole distance.
        const int dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
        const double octaves = dx / (e.mods.isShiftDown() ? 600.0 : 60.0);
        const double f = juce::jlimit (minFrequency, maxFrequency, sweepStartFrequency * std::exp2 (octaves));
        params.setValue (listenBand, "freq", (float) f);
        freqBox.refresh();
    };
    listenButton.onRelease = [this]
    {
        // Always, so that no band stays soloed once the button is let go.
        processor.listenedBand.store (-1);
        endListening();
    };
    listenButton.setTooltip (makeBilingualText (
        "Mantén pulsado para escuchar la zona de la banda; arrastra a los lados para recorrer la frecuencia (Shift: fino).",
        "Hold to listen to the band's area; drag sideways to sweep the frequency (Shift: fine)."));

    deleteButton.onClick = [this]
    {
        if (onDeleteBand)
            onDeleteBand();
    };
    deleteButton.setTooltip (makeBilingualText ("Borra la banda (también con Supr).", "Deletes the band (also with Delete)."));

    typeButton.onClick = [this] { showTypeMenu (processor, band, typeButton, shown); };
    typeButton.setTooltip (makeBilingualText ("Tipo de filtro.", "Filter type."));

    typeChannelButton.onClick = [this] { showTypeChannelMenu (processor, band, typeChannelButton, shown); };
    typeChannelButton.setTooltip (makeBilingualText ("Tipo y canal (estéreo, Mid, Side, izquierdo, derecho).",
                                                     "Type and channel (stereo, Mid, Side, left, right)."));

    for (auto* b : { &onOffButton, &listenButton, &deleteButton, &typeButton, &typeChannelButton })
        addAndMakeVisible (*b);

    configureValueBoxes();
}

ContextBox::~ContextBox()
{
    // The host can close the window while the listen button is still held.
    endListening();
}

void ContextBox::endListening()
{
    if (listenBand < 0)
        return;

    // Back to no band, unless the solo has been changed elsewhere since.
    int expected = listenBand;
    processor.listenedBand.compare_exchange_strong (expected, -1);
    processor.gestures.end (*params.getParameter (listenBand, "freq"));
    listenHold.release();
    listenBand = -1;
}

void ContextBox::endListeningOfGoneBand()
{
    // Whether its slot was freed or the bands were replaced as a whole, the
    // band the press took hold of is gone: the sweep would bring back a band
    // nobody made or move another one, and the solo would play it alone.
    if (listenBand >= 0
        && (! listenStamp.isCurrent (processor) || params.isFreeSlot (listenBand)))
        endListening();
}

void ContextBox::endValueGestureOfGoneBand()
{
    if (openValueGestures.empty())
        return;

    // The bands replaced as a whole, or the band in use when the gesture
    // began freed since (the host's automation, UNDO): the rest of the drag
    // would write into a slot that now holds another band, or none.
    const bool replaced = ! valueGestureStamp.isCurrent (processor);
    const bool freed = valueGestureBandInUse && band >= 0 && params.isFreeSlot (band);

    if (replaced || freed)
        cutValueGesture();
}

void ContextBox::cutValueGesture()
{
    // Ended here, once; the box's own end at the release then finds nothing open.
    while (! openValueGestures.empty())
    {
        auto* parameter = openValueGestures.back();
        openValueGestures.pop_back();
        processor.gestures.end (*parameter);
    }

    valueGestureHold.release();
    valueGestureCut = true;
}

bool ContextBox::valueBoxMayWrite()
{
    endValueGestureOfGoneBand();
    return band >= 0 && ! valueGestureCut;
}

void ContextBox::configureValueBoxes()
{
    // Each setter writes inside the gesture the box opened through its hooks
    // (around a drag or a typed entry), so none opens its own. The box is shown
    // only with a band; should a box be worked without one, it reads 0 and
    // writes nothing.
    freqBox.getter = [this] { return band >= 0 ? (double) params.getValue (band, "freq") : 0.0; };
    freqBox.setter = [this] (double hz)
    {
        if (valueBoxMayWrite())
            params.setValue (band, "freq", (float) juce::jlimit (minFrequency, maxFrequency, hz));
    };
    freqBox.formatter = [] (double hz) { return formatFrequencyText (hz); };
    freqBox.dragMap = [] (double start, double pixelsUp, bool fine)
    {
        return start * std::exp2 (pixelsUp / (fine ? 600.0 : 60.0));
    };
    freqBox.onGestureBegin = makeGestureHook (*this, [] { return "freq"; }, true);
    freqBox.onGestureEnd = makeGestureHook (*this, [] { return "freq"; }, false);

    gainBox.getter = [this] { return band >= 0 ? (double) params.getValue (band, "gain") : 0.0; };
    gainBox.setter = [this] (double dB)
    {
        if (valueBoxMayWrite())
            params.setValue (band, "gain", (float) juce::jlimit (-maxGainDb, maxGainDb, dB));
    };
    gainBox.formatter = [] (double dB) { return formatGainText (dB); };
    gainBox.dragMap = [] (double start, double pixelsUp, bool fine)
    {
        return start + pixelsUp * (fine ? 0.01 : 0.1);
    };
    gainBox.onGestureBegin = makeGestureHook (*this, [] { return "gain"; }, true);
    gainBox.onGestureEnd = makeGestureHook (*this, [] { return "gain"; }, false);

    // The third box edits Q, or for a cut its slope in dB/oct; it asks which
    // at every call, so a type change takes effect at once.
    qBox.getter = [this]
    {
        if (band < 0)
            return 0.0;

        return isCut() ? (double) currentSlopeDbPerOct (params, band) : (double) params.getValue (band, "q");
    };
    qBox.setter = [this] (double value)
    {
        if (! valueBoxMayWrite())
            return;

        if (isCut())
        {
            params.setValue (band, "slope", (float) nearestSlopeIndex (value));
            return;
        }

        const int type = (int) params.getValue (band, "type");
        params.setValue (band, "q", (float) juce::jlimit (minQ, isShelf (type) ? maxShelfQ : maxQ, value));
    };
    qBox.formatter = [this] (double value)
    {
        if (isCut())
            return juce::String ((int) value) + " dB/oct";

        return "Q: " + juce::String (value, 3);
    };
    qBox.dragMap = [this] (double start, double pixelsUp, bool fine)
    {
        if (isCut())
            return (double) nextSlope ((int) start, (int) (pixelsUp / 25.0)); // Shift makes no difference

        return start * std::exp2 (pixelsUp / (fine ? 800.0 : 80.0));
    };
    const auto qSuffix = [this] { return isCut() ? "slope" : "q"; };
    qBox.onGestureBegin = makeGestureHook (*this, qSuffix, true);
    qBox.onGestureEnd = makeGestureHook (*this, qSuffix, false);

    for (auto* box : { &freqBox, &gainBox, &qBox })
    {
        box->setFont (regularFont (11.5f));
        box->setColour (juce::Label::backgroundColourId, juce::Colour());
        addAndMakeVisible (*box);
    }

    freqBox.setTooltip (makeBilingualText ("Arrastra arriba o abajo (Shift: fino) o doble clic y escribe: 2k, 350.",
                                           "Drag up or down (Shift: fine) or double-click and type: 2k, 350."));
    gainBox.setTooltip (makeBilingualText ("Ganancia: arrastra o escribe.", "Gain: drag or type."));
    qBox.setTooltip (makeBilingualText ("Q (en los cortes, la pendiente): arrastra o escribe.",
                                        "Q (on cuts, the slope): drag or type."));
}

//==============================================================================
void ContextBox::setBand (int newBand)
{
    if (newBand == band)
        return;

    band = newBand;
    refresh();
}

void ContextBox::refresh()
{
    endListeningOfGoneBand();
    endValueGestureOfGoneBand();

    if (band < 0)
        return;

    // A value being typed was meant for the band shown before the
    // replacement: the typing ends, and the box shows the band that came in.
    if (! shown.isCurrent (processor))
        for (auto* box : { &freqBox, &gainBox, &qBox })
            box->hideEditor (true);

    // What follows reads the band as it is now, and shows it.
    shown = ReplacementStamp (processor);
    const int type = juce::jlimit (0, 6, (int) params.getValue (band, "type"));

    onOffButton.setToggleState (params.getValue (band, "on") > 0.5f, juce::dontSendNotification);

    typeButton.subKind = type;
    typeButton.repaint();

    gainBox.setEnabled (type <= tiltType);
    qBox.setEnabled (type != tiltType);

    freqBox.refresh();
    gainBox.refresh();
    qBox.refresh();

    const auto colour = getBandColour (band);

    if (colour != accent)
    {
        accent = colour;
        onOffButton.iconColour = colour;
        repaint();
    }
}

bool ContextBox::isCut() const
{
    if (band < 0)
        return false;

    const int type = (int) params.getValue (band, "type");
    return type == lowCutType || type == highCutType;
}

bool ContextBox::isBusy() const
{
    if (! isVisible())
        return false;

    return isMouseOverOrDragging (true) || isMouseButtonDown (true)
        || freqBox.isBeingEdited() || gainBox.isBeingEdited() || qBox.isBeingEdited();
}

void ContextBox::hideDiscardingTypedText()
{
    endListeningOfGoneBand();
    endValueGestureOfGoneBand();

    for (auto* box : { &freqBox, &gainBox, &qBox })
        box->hideEditor (true);

    setVisible (false);
}

//==============================================================================
void ContextBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Not passed on: the graph below must not act on the same wheel event.
    if (band < 0 || wheel.deltaY == 0.0f || ! showsBandsAsTheyAre())
        return;

    // Wheel events closer than 600 ms together make one undo step.
    const auto now = millisecondClock();

    if ((juce::uint32) (now - lastWheelTime) > 600)
        beginUndoTransaction (processor);

    lastWheelTime = now;

    const int type = (int) params.getValue (band, "type");

    if (type == lowCutType || type == highCutType)
    {
        const int slope = nextSlope (currentSlopeDbPerOct (params, band), wheel.deltaY > 0.0f ? 1 : -1);
        params.setValueWithGesture (band, "slope", (float) nearestSlopeIndex (slope));
    }
    else if (type != tiltType)
    {
        const double factor = e.mods.isShiftDown() ? 0.1 : 1.0;
        const double q = params.getValue (band, "q") * std::exp2 ((double) wheel.deltaY * 2.0 * factor);
        params.setValueWithGesture (band, "q", (float) juce::jlimit (minQ, isShelf (type) ? maxShelfQ : maxQ, q));
    }

    refresh();
}

void ContextBox::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1),
                                    (float) juce::jmax (0, getHeight() - 1));

    g.setColour (Palette::panel.withAlpha ((juce::uint8) 0xf7));
    g.fillRoundedRectangle (r, 4.0f);

    g.setColour (Palette::outline.brighter (0.25f));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

void ContextBox::resized()
{
    auto area = getLocalBounds().reduced (4, 3);
    const int d = area.getHeight() / 3; // row height, and the side of the square buttons

    auto row1 = area.removeFromTop (d);
    onOffButton.setBounds (row1.removeFromLeft (d));
    deleteButton.setBounds (row1.removeFromRight (d));
    listenButton.setBounds (row1.removeFromRight (d));
    freqBox.setBounds (row1);

    gainBox.setBounds (area.removeFromTop (d).reduced (d, 0));

    typeButton.setBounds (area.removeFromLeft (d + 4));
    typeChannelButton.setBounds (area.removeFromRight (d));
    qBox.setBounds (area);
}

//==============================================================================
std::function<void()> makeGestureHook (ContextBox& box, std::function<const char*()> suffixOf, bool begin)
{
    if (! begin)
    {
        // The end goes to the parameter the matching begin opened, even when
        // the box's band or the band's type (and with it the third box's
        // parameter) has changed in between.
        return [boxPointer = &box]
        {
            auto& open = boxPointer->openValueGestures;

            if (open.empty())
                return;

            auto* parameter = open.back();
            open.pop_back();
            boxPointer->processor.gestures.end (*parameter);
            boxPointer->valueGestureHold.release();
        };
    }

    return [boxPointer = &box, suffixOf = std::move (suffixOf)]
    {
        auto& b = *boxPointer;

        if (b.band < 0)
            return;

        // Begun on a band the box no longer shows: the drag or the typed
        // value writes nothing.
        if (! b.showsBandsAsTheyAre())
        {
            b.valueGestureCut = true;
            return;
        }

        auto* parameter = b.params.getParameter (b.band, suffixOf());
        b.processor.gestures.begin (*parameter);
        b.openValueGestures.push_back (parameter);
        b.valueGestureHold = ChangeGestures::Hold (b.processor.gestures, { parameter }, [boxPointer] { boxPointer->cutValueGesture(); });
        b.valueGestureStamp = ReplacementStamp (b.processor);
        b.valueGestureBandInUse = ! b.params.isFreeSlot (b.band);
        b.valueGestureCut = false;
    };
}

//==============================================================================
void addTypeItems (juce::PopupMenu& menu, int currentType)
{
    for (int t = 0; t < 7; ++t)
        menu.addItem (100 + t, typeNames[t], true, t == currentType);
}

void addChannelItems (juce::PopupMenu& menu, int currentChannel)
{
    static const char* const names[5][2] = {
        { "Estéreo", "Stereo" }, { "Mid", "Mid" }, { "Side", "Side" }, { "Izquierdo", "Left" }, { "Derecho", "Right" }
    };

    for (int c = 0; c < 5; ++c)
        menu.addItem (200 + c, pickLanguageText (names[c][0], names[c][1]), true, c == currentChannel);
}

juce::PopupMenu makeTypeMenu (ZovezAudioProcessor& processor, int band)
{
    juce::PopupMenu menu;

    if (band >= 0)
        addTypeItems (menu, (int) BandParamAccess (processor).getValue (band, "type"));

    return menu;
}

juce::PopupMenu makeTypeChannelMenu (ZovezAudioProcessor& processor, int band)
{
    juce::PopupMenu menu;

    if (band < 0)
        return menu;

    const BandParamAccess params (processor);
    menu.addSectionHeader (pickLanguageText ("TIPO", "TYPE"));
    addTypeItems (menu, (int) params.getValue (band, "type"));
    menu.addSectionHeader (pickLanguageText ("CANAL", "CHANNEL"));
    addChannelItems (menu, (int) params.getValue (band, "ch"));
    return menu;
}

void showTypeMenu (ZovezAudioProcessor& processor, int band, juce::Component& target, ReplacementStamp shown)
{
    if (band >= 0)
        showBandPopup (processor, band, target, makeTypeMenu (processor, band), shown);
}

void showTypeChannelMenu (ZovezAudioProcessor& processor, int band, juce::Component& target, ReplacementStamp shown)
{
    if (band >= 0)
        showBandPopup (processor, band, target, makeTypeChannelMenu (processor, band), shown);
}

void showBandPopup (ZovezAudioProcessor& processor, int band, juce::Component& target, juce::PopupMenu menu,
                    ReplacementStamp shown)
{
    // Menus do not inherit a component's look and feel.
    menu.setLookAndFeel (&target.getLookAndFeel());

    // The processor outlives every editor, so the callback may hold it; the
    // band is the one the menu was opened for, not another one a preset,
    // Init, A/B or a host state put into its slot meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [&processor, band, shown] (int result)
                        {
                            if (shown.isCurrent (processor))
                                handleTypeChannelResult (processor, band, result);
                        });
}

void handleTypeChannelResult (ZovezAudioProcessor& processor, int band, int result)
{
    const BandParamAccess params (processor);

    if (result < 1 || band < 0 || params.isFreeSlot (band))
        return;

    beginUndoTransaction (processor);

    if (result >= 100 && result <= 106)
        params.setValueWithGesture (band, "type", (float) (result - 100));
    else if (result >= 200 && result <= 204)
        params.setValueWithGesture (band, "ch", (float) (result - 200));
}
