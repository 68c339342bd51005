// The main panel: construction and wiring, the mouse and the keys, the
// layout, the painting and the 33 ms status timer. What each control does
// when used is in ZovezContentCommands.cpp.

#include "ZovezContent.h"

#include "AnalyserSettings.h"
#include "BandParamAccess.h"
#include "EditorFonts.h"
#include "LanguageText.h"
#include "Palette.h"
#include "StyleFlags.h"
#include "UserSettings.h"
#include "ValueText.h"
#include "engine/EqMode.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    /** The small menu mark after a button's text: two spaces and U+25BE. */
    const juce::String menuMark = juce::String::fromUTF8 ("  \xe2\x96\xbe");

    // Sets only the on colour, so the text colour when on stays whatever the look and feel gives;
    // used for the analyser and LEVEL MATCH toggles.
    void setOnColours (juce::TextButton& b, juce::Colour on)
    {
        b.setColour (juce::TextButton::buttonOnColourId, on);
    }

    // Sets the on colour and the text colour when on; with the fill flag set, the button is filled
    // with the first colour, so the second must contrast with it (the delta and monitor buttons
    // use the background colour).
    void setOnColours (juce::TextButton& b, juce::Colour on, juce::Colour onText)
    {
        b.setColour (juce::TextButton::buttonOnColourId, on);
        b.setColour (juce::TextButton::textColourOnId, onText);
    }
}

//==============================================================================
ZovezContent::ZovezContent (ZovezAudioProcessor& p)
    : processor (p),
      graph (p),
      bandStrip (p),
      undoButton ("UNDO"),
      redoButton ("REDO"),
      slotAButton ("A"),
      slotBButton ("B"),
      analyserButton ("ANALYZER"),
      analyserMenuButton (juce::String::fromUTF8 ("\xe2\x96\xbe")),
      bypassButton ("BYPASS"),
      deltaButton ("DELTA"),
      levelMatchButton ("LEVEL MATCH"),
      hintsButton ("?")
{
    // Every child inherits this look and feel; the destructor clears it again before the
    // lookAndFeel member is destroyed, because JUCE asserts when a LookAndFeel dies while
    // components still use it.
    setLookAndFeel (&lookAndFeel);
    // Needed for keyPressed() to receive Delete, Backspace and the undo shortcuts.
    setWantsKeyboardFocus (true);

    addAndMakeVisible (graph);
    addAndMakeVisible (bandStrip);

    bandStrip.onDeleteBand = [this] { handleDeleteBandRequest(); };
    graph.onSelectionChanged = [this] { handleGraphSelectionChanged(); };

    // The band selected when the last editor closed, if it is still in use.
    const int selected = processor.getSelectedProperty();
    // The stored property may be stale or out of range, so it is checked against the band count
    // and against free slots before the graph selects it; any other value leaves nothing selected.
    if (selected >= 0 && selected < BandSnapshot::numBands
        && ! BandParamAccess (processor).isFreeSlot (selected))
        graph.selectBand (selected);

    // Runs after the graph selection so the controls start from the restored state.
    createControls();

    // The result may be null; paintHeader() then draws only the title text.
    emblem = juce::Drawable::createFromImageData (BinaryData::emblema_pequeno_svg,
                                                  (size_t) BinaryData::emblema_pequeno_svgSize);

    // Every press anywhere in the window, on any child, starts a new undo step.
    addMouseListener (this, true);

    // Creates or omits the tooltip window according to the user's shared hints switch, read from
    // the settings cache.
    updateTooltipWindow (hintsEnabled());

    // Lays the children out at the logical size; the editor scales this panel with a transform, so
    // the layout never sees device pixels.
    setSize (900, 600);

    // Each parameter reports to parameterChanges, which only raises a flag that the timer reads;
    // the listeners must be removed in the destructor, since the parameters outlive this panel.
    for (auto* parameter : processor.getParameters())
        parameter->addListener (&parameterChanges);

    // The first frame must not wait 33 ms for its texts: one tick's work now
    // sets every status display (preset name, copy direction, mode, graph
    // range, language) and gives the graph its bands before anything paints.
    timerCallback();
    // 33 ms gives about 30 ticks a second; every status display, the undo buttons and the CLIP
    // hold count in these ticks.
    startTimer (33);
}

ZovezContent::~ZovezContent()
{
    // Removed first so no press reaches a panel that is being torn down.
    removeMouseListener (this);
    // Stopped before the parameter listeners go, so no tick reads parameterChanges or the children
    // mid-destruction.
    stopTimer();

    for (auto* parameter : processor.getParameters())
        parameter->removeListener (&parameterChanges);
    // The pop-up windows are closed here, while the look and feel they may use is still set.
    aboutWindow.reset();
    replacePresetWindow.reset();
    tooltipWindow.reset();
    // Must come last: the lookAndFeel member is destroyed after this body, and JUCE asserts if it
    // is still in use then.
    setLookAndFeel (nullptr);
}

void ZovezContent::createControls()
{
    // Stores both languages in one tooltip string; which one is shown is chosen when the tooltip
    // is displayed.
    auto tip = [] (juce::SettableTooltipClient& c, const char* spanish, const char* english)
    {
        c.setTooltip (makeBilingualText (spanish, english));
    };

    // Header ------------------------------------------------------------------
    titleButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    titleButton.onClick = [this] { showAboutBox(); };
    addAndMakeVisible (titleButton);

    tip (presetsButton, "Presets: los tuyos, guardar y volver a los valores de inicio.",
                        "Presets: your own, save, and back to the default settings.");
    presetsButton.onClick = [this] { showPresetsMenu(); };
    addAndMakeVisible (presetsButton);

    tip (undoButton, "Deshacer (Ctrl+Z).", "Undo (Ctrl+Z).");
    undoButton.onClick = [this] { undo(); };
    addAndMakeVisible (undoButton);

    tip (redoButton, "Rehacer (Ctrl+Y).", "Redo (Ctrl+Y).");
    redoButton.onClick = [this] { redo(); };
    addAndMakeVisible (redoButton);

    const char* abSpanish = "Compara dos ajustes completos: A y B. Cada uno guarda todas las bandas y los controles.";
    const char* abEnglish = "Compare two complete settings: A and B. Each one stores every band and control.";
    tip (slotAButton, abSpanish, abEnglish);
    // Both slot buttons only ask the processor to switch; their lit state comes from
    // processor.currentSlot on the next tick.
    slotAButton.onClick = [this] { processor.selectABSlot (0); };
    addAndMakeVisible (slotAButton);

    tip (slotBButton, abSpanish, abEnglish);
    slotBButton.onClick = [this] { processor.selectABSlot (1); };
    addAndMakeVisible (slotBButton);

    tip (copyButton, "Copia el ajuste actual al otro.", "Copy the current setting to the other one.");
    copyButton.onClick = [this] { processor.copyStateToOtherSlot(); };
    addAndMakeVisible (copyButton);

    analyserButton.setClickingTogglesState (true);
    setOnColours (analyserButton, Palette::accent);
    // The toggle is restored from the processor's stored property without a notification, so
    // restoring it runs no click handler.
    analyserButton.setToggleState (processor.getAnalyserProperty(), juce::dontSendNotification);
    // The processor's flag is set to match directly, since the click handler will not run for the
    // restored state.
    processor.analyserEnabled = analyserButton.getToggleState();
    tip (analyserButton,
         "Analizador: la línea gris es la entrada, el relleno la salida; entre ambas, en rosa lo que Zovez sube y en índigo lo que baja. Apagado no gasta nada.",
         "Analyzer: the grey line is the input, the fill is the output; between them, in pink what Zovez raises and in indigo what it lowers. Off, it costs nothing.");
    analyserButton.onClick = [this] { handleAnalyserToggle (processor, analyserButton); };
    addAndMakeVisible (analyserButton);

    bypassButton.setClickingTogglesState (true);
    setOnColours (bypassButton, Palette::amber, Palette::amber);
    tip (bypassButton,
         "Deja pasar la señal sin procesar, con un fundido corto para comparar sin saltos.",
         "Passes the signal unprocessed, with a short fade so you can compare without jumps.");
    // With the undo manager, each gesture of a switch (a click, RETURN while
    // it has the focus) starts a new undo step.
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (*processor.apvts.getParameter ("bypass"), bypassButton, &processor.undoManager);
    addAndMakeVisible (bypassButton);

    tip (analyserMenuButton,
         "Ajustes del analizador: resolución (más alta, más detalle en graves y se actualiza más despacio), velocidad de caída (sube siempre al instante), tilt alrededor de 1 kHz (0 por defecto; 4,5 dB/oct es lo más parecido al oído) y rango. Ventana: Blackman-Harris: nivel general con buena precisión. Flat Top: medir picos con exactitud. Hann: más detalle. Kaiser: equilibrio entre detalle y fugas (a más beta, menos fugas y menos detalle). Se guarda con la sesión.",
         "Analyzer settings: resolution (higher: more low-end detail, slower updates), fall speed (it always rises instantly), tilt around 1 kHz (0 by default; 4.5 dB/oct is closest to the ear) and range. Window: Blackman-Harris: overall level with good accuracy. Flat Top: exact peak measurement. Hann: more detail. Kaiser: balance between detail and leakage (higher beta, less leakage and less detail). Saved with the session.");
    analyserMenuButton.onClick = [this]
    {
        // The panel is passed as a SafePointer so that whatever runs when the menu closes can
        // check that the panel still exists.
        showAnalyserMenu (processor, analyserMenuButton, juce::Component::SafePointer<juce::Component> (this));
    };
    addAndMakeVisible (analyserMenuButton);

    // The mode text is long ("LINEAR HQ" plus a latency and the menu mark), so it uses the small
    // bold font whatever the button's height.
    StyleFlags::set (modeButton, StyleFlags::smallId, true);
    tip (modeButton,
         "Modo del ecualizador. Zero Latency: sin latencia, para casi todo. Linear Phase y Linear HQ: fase lineal (no cambia la fase entre frecuencias), con latencia que el DAW compensa solo. En fase lineal puede aparecer pre-ringing: un eco suave justo antes de los golpes, sobre todo con cortes empinados en graves. Las instancias nuevas empiezan en Zero Latency.",
         "Equalizer mode. Zero Latency: no latency, for almost everything. Linear Phase and Linear HQ: linear phase (no phase shift between frequencies), with latency the DAW compensates automatically. Linear phase can show pre-ringing: a soft echo just before transients, mostly with steep low cuts. New instances start in Zero Latency.");
    modeButton.onClick = [this, safeThis = juce::Component::SafePointer<ZovezContent> (this)]
    {
        if (safeThis != nullptr)
            showModeMenu();
    };
    addAndMakeVisible (modeButton);

    // Footer ------------------------------------------------------------------
    bindValueBox (scaleBox, "scale", formatScaleText, 0.5);
    tip (scaleBox,
         "Escala: cuánto de toda la curva se aplica. 100 % tal cual, 50 % la mitad, 0 % nada, −100 % la curva al revés. Para suavizar o exagerar un ajuste entero de una vez. No toca los cortes ni el notch.",
         "Scale: how much of the whole curve is applied. 100 % as is, 50 % half, 0 % none, −100 % the curve inverted. To soften or exaggerate a whole setting at once. Cuts and notch are not affected.");

    // The output box shows decibels with the same text as the LEVEL MATCH caption and the graph
    // labels.
    bindValueBox (outputBox, "output", formatGainText, 0.1);
    tip (outputBox,
         "Ganancia de salida. Con LEVEL MATCH, es un ajuste sobre el nivel ya compensado.",
         "Output gain. With LEVEL MATCH on, it trims the already matched level.");

    levelMatchButton.setClickingTogglesState (true);
    setOnColours (levelMatchButton, Palette::accent);
    tip (levelMatchButton,
         "Conserva el nivel percibido: compensa sola la sonoridad que añade o quita la curva (medida a medio plazo, como el oído). Así comparas el color, no el volumen.",
         "Preserves perceived level: automatically compensates the loudness the curve adds or removes (measured over a few seconds, like the ear). You compare tone, not volume.");
    addAndMakeVisible (levelMatchButton);

    deltaButton.setClickingTogglesState (true);
    // With the fill flag, an active DELTA is filled amber with background-coloured text instead of
    // getting an underline bar.
    StyleFlags::set (deltaButton, StyleFlags::fillId, true);
    setOnColours (deltaButton, Palette::amber, Palette::background);
    tip (deltaButton,
         "Escucha solo lo que Zovez cambia: lo procesado menos la entrada. Con LEVEL MATCH la diferencia ya va compensada de nivel. No lo dejes puesto al exportar.",
         "Listen only to what Zovez changes: the processed signal minus the input. With LEVEL MATCH the difference is already level-compensated. Do not leave it on when exporting.");
    addAndMakeVisible (deltaButton);
    deltaAttachment = std::make_unique<juce::ButtonParameterAttachment> (*processor.apvts.getParameter ("delta"), deltaButton, &processor.undoManager);

    struct MonitorText { const char* label; const char* spanish; const char* english; };
    static const MonitorText monitorTexts[4] = {
        { "MID",  "Escucha solo el centro (Mid) por los dos altavoces. Otra vez: estéreo.",
                  "Listen to the centre (Mid) only, on both speakers. Again: stereo." },
        { "SIDE", "Escucha solo los lados (Side) por los dos altavoces. Otra vez: estéreo.",
                  "Listen to the sides (Side) only, on both speakers. Again: stereo." },
        { "L",    "Escucha solo el canal izquierdo por los dos altavoces. Otra vez: estéreo.",
                  "Listen to the left channel only, on both speakers. Again: stereo." },
        { "R",    "Escucha solo el canal derecho por los dos altavoces. Otra vez: estéreo.",
                  "Listen to the right channel only, on both speakers. Again: stereo." },
    };

    auto* monitor = processor.apvts.getParameter ("monitor");

    // Button i selects monitor value i + 1 (MID 1, SIDE 2, L 3, R 4); value 0 is plain stereo,
    // shown by no button lit.
    for (int i = 0; i < 4; ++i)
    {
        auto& b = monitorButtons[i];
        b.setButtonText (monitorTexts[i].label);
        StyleFlags::set (b, StyleFlags::fillId, true);
        setOnColours (b, Palette::amber, Palette::background);
        tip (b, monitorTexts[i].spanish, monitorTexts[i].english);

        // Without a "monitor" parameter the buttons get no click handler and stay inert.
        if (monitor != nullptr)
            b.onClick = [this, monitor, value = i + 1] { handleMonitorButton (processor.gestures, *monitor, value); };

        addAndMakeVisible (b);
    }

    // Like the bypass and delta switches, each LEVEL MATCH click goes through the undo manager as
    // its own gesture.
    matchAttachment = std::make_unique<juce::ButtonParameterAttachment> (*processor.apvts.getParameter ("match"), levelMatchButton, &processor.undoManager);

    tip (languageButton, "Idioma de la ayuda: español / inglés.", "Help language: Spanish / English.");
    languageButton.onClick = [this] { handleLanguageButton(); };
    addAndMakeVisible (languageButton);

    hintsButton.setClickingTogglesState (true);
    // Restored from the user's settings, not from the host's project, so every instance starts
    // with the same state.
    hintsButton.setToggleState (hintsEnabled(), juce::dontSendNotification);
    tip (hintsButton, "Enciende o apaga estas ayudas.", "Turn these hints on or off.");
    hintsButton.onClick = [this] { handleHintsButton(); };
    addAndMakeVisible (hintsButton);
}

//==============================================================================
void ZovezContent::mouseDown (const juce::MouseEvent&)
{
    // The flush comes first so that changes still waiting in the parameter tree land in the
    // previous undo step, not in the one this press starts.
    flushParameterChanges();
    processor.undoManager.beginNewTransaction();
}

bool ZovezContent::keyPressed (const juce::KeyPress& key)
{
    // Deleting bands gets an undo step of its own, opened the same way as a mouse press.
    if (key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
    {
        flushParameterChanges();
        processor.undoManager.beginNewTransaction();
        graph.deleteSelectedBands();
        return true;
    }

    const auto mods = key.getModifiers();

    // Ctrl on Windows and Linux, Command on macOS; either one is enough.
    if (mods.isCtrlDown() || mods.isCommandDown())
    {
        // With Ctrl held some platforms report the lower-case letter.
        const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());

        // Ctrl+Z is undo; Ctrl+Shift+Z and Ctrl+Y (with or without Shift) fall through to redo
        // below.
        if (code == 'Z' && ! mods.isShiftDown())
        {
            undo();
            return true;
        }

        if (code == 'Z' || code == 'Y')
        {
            redo();
            return true;
        }
    }

    // Unhandled keys go on to the parent, so the host still gets its own shortcuts.
    return false;
}

void ZovezContent::undo()
{
    // Without this flush, changes not yet written to the state tree would be missing from the undo
    // stack, and undo would step back past them.
    flushParameterChanges();
    processor.undoManager.undo();
}

void ZovezContent::redo()
{
    // Flushed for the same reason as undo(): a redo over pending changes would be applied on top
    // of a tree that is about to change.
    flushParameterChanges();
    processor.undoManager.redo();
}

void ZovezContent::flushParameterChanges()
{
    // Parameter changes are recorded into the undo manager only when the
    // parameter tree writes them into its state tree, which it does on its own
    // timer up to half a second later. Undo steps must hold what came before this
    // point, so that write is forced here.
    (void) processor.apvts.copyState();
}

void ZovezContent::flushParameterChangesIfAny()
{
    // copyState() copies the whole tree: on a tick it is worth it only when a
    // parameter moved. The tree may mark a changed parameter to be written a
    // moment after the flag was set (on another thread, a host's automation),
    // so the tick after a change writes again.
    const bool changed = parameterChanges.changed.exchange (false);

    // Example: a change on tick 1 flushes and sets flushOnNextTick; tick 2 flushes again even with
    // no new change and clears it; tick 3 does nothing unless the flag is raised again.
    if (changed || flushOnNextTick)
        flushParameterChanges();

    flushOnNextTick = changed;
}

//==============================================================================
void ZovezContent::resized()
{
    // Works in logical pixels: the panel is 900 x 600 whatever the window size, so the area is 876
    // x 576.
    auto area = getLocalBounds().reduced (12);

    auto header = area.removeFromTop (30);
    // The title button starts at the same point as titleArea but is 8 pixels narrower, covering
    // the emblem and the title text beneath it.
    titleArea = header.removeFromLeft (130);
    titleButton.setBounds (12, 12, 122, header.getHeight());

    header.removeFromLeft (12);
    // The left run of the header uses 526 pixels, counting the title area.
    presetsButton.setBounds (header.removeFromLeft (140));
    header.removeFromLeft (10);
    undoButton.setBounds (header.removeFromLeft (50));
    header.removeFromLeft (4);
    redoButton.setBounds (header.removeFromLeft (50));
    header.removeFromLeft (10);
    slotAButton.setBounds (header.removeFromLeft (30));
    header.removeFromLeft (4);
    slotBButton.setBounds (header.removeFromLeft (30));
    header.removeFromLeft (4);
    copyButton.setBounds (header.removeFromLeft (52));

    // The right run uses 216 pixels; with the 10-pixel gap below, the mode button gets the 124
    // pixels left in an 876-pixel header.
    bypassButton.setBounds (header.removeFromRight (80));
    header.removeFromRight (8);
    analyserMenuButton.setBounds (header.removeFromRight (24));
    header.removeFromRight (2);
    analyserButton.setBounds (header.removeFromRight (90));
    header.removeFromRight (12);
    header.removeFromLeft (10);
    modeButton.setBounds (header);

    area.removeFromTop (8);
    // The footer is carved before the band strip and graph so that they take only what remains.
    auto footer = area.removeFromBottom (26);

    scaleLabelArea = footer.removeFromLeft (44);
    footer.removeFromLeft (6);
    scaleBox.setBounds (footer.removeFromLeft (70));
    footer.removeFromLeft (16);
    levelMatchButton.setBounds (footer.removeFromLeft (138));
    footer.removeFromLeft (6);
    // The painted frame and the MONITOR caption use this whole area; the buttons sit inside it,
    // inset 5 by 3.
    monitorArea = footer.removeFromLeft (270);

    // 260 pixels wide: 56 caption, 54 delta, 6 gap, then 42+2+44+2+26+2+26; the final 2-pixel gap
    // finds nothing left to take.
    auto monitorRow = monitorArea.reduced (5, 3);
    monitorRow.removeFromLeft (56); // caption
    deltaButton.setBounds (monitorRow.removeFromLeft (54));
    monitorRow.removeFromLeft (6);

    const int monitorWidths[4] = { 42, 44, 26, 26 };
    for (int i = 0; i < 4; ++i)
    {
        monitorButtons[i].setBounds (monitorRow.removeFromLeft (monitorWidths[i]));
        monitorRow.removeFromLeft (2);
    }

    footer.removeFromLeft (8);
    outputLabelArea = footer.removeFromLeft (50);
    footer.removeFromLeft (6);
    outputBox.setBounds (footer.removeFromLeft (76));
    footer.removeFromLeft (10);
    // 20 pixels tall, so the CLIP lamp sits inside the 26-pixel footer row.
    clipArea = footer.removeFromLeft (44).reduced (0, 3);

    // These are carved from the right, leaving the 58 pixels between the clip lamp and the
    // language button empty.
    hintsButton.setBounds (footer.removeFromRight (30));
    footer.removeFromRight (4);
    languageButton.setBounds (footer.removeFromRight (40));

    area.removeFromBottom (8);
    // The graph gets the rest: 876 x 400 logical pixels.
    bandStrip.setBounds (area.removeFromBottom (96));
    area.removeFromBottom (8);
    graph.setBounds (area);
}

//==============================================================================
void ZovezContent::paint (juce::Graphics& g)
{
    {
        // The graph covers its plot with an opaque fill of its own: the
        // background there would only be painted over (kept one pixel in, for
        // scales where the plot's edges fall between device pixels).
        juce::Graphics::ScopedSaveState state (g);

        // Skipped when the graph is hidden, since its plot would then leave a hole in the
        // background.
        if (graph.isVisible())
            g.excludeClipRegion (graph.getPlotArea().toNearestInt().reduced (1) + graph.getPosition());

        g.fillAll (Palette::background);
    }

    // The rest lies in the header and footer rows: a repaint of the graph
    // alone (every analyser tick) skips laying out their texts.
    if (g.clipRegionIntersects (titleArea.expanded (2)))
        paintHeader (g);

    // Tests a full-width band across the footer row, 2 pixels taller, so any repaint that touches
    // the footer paints its texts, frame and lamp together.
    if (g.clipRegionIntersects (scaleLabelArea.getUnion (clipArea).withX (0).withWidth (getWidth()).expanded (0, 2)))
        paintFooter (g);
}

void ZovezContent::paintHeader (juce::Graphics& g)
{
    // The emblem fills a 30-pixel column at the left of the title area; the text starts 38 pixels
    // in, after an 8-pixel gap.
    if (emblem != nullptr)
        emblem->drawWithin (g, juce::Rectangle<int> (titleArea.getX(), titleArea.getY(), 30, titleArea.getHeight()).toFloat(),
                            juce::RectanglePlacement::centred, 1.0f);

    g.setColour (Palette::text);
    // The title is drawn by the panel, not the button, so the button's veil lies on top of it.
    g.setFont (boldFont (17.0f).withExtraKerningFactor (0.14f));
    g.drawText ("ZOVEZ",
                juce::Rectangle<int> (titleArea.getX() + 38, titleArea.getY(),
                                      juce::jmax (0, titleArea.getWidth() - 38), titleArea.getHeight()),
                juce::Justification::centredLeft, true);
}

void ZovezContent::paintFooter (juce::Graphics& g)
{
    g.setFont (boldFont (9.5f));
    g.setColour (Palette::textDim);
    g.drawText ("SCALE", scaleLabelArea, juce::Justification::centredRight, true);
    g.drawText ("OUTPUT", outputLabelArea, juce::Justification::centredRight, true);

    const auto frame = monitorArea.toFloat();
    g.setColour (monitorLit ? Palette::amber : Palette::outline);
    // The frame is inset by 0.75 pixels so a 1.5-pixel stroke stays inside monitorArea; jmax keeps
    // the size non-negative if the area collapses.
    g.drawRoundedRectangle (frame.getX() + 0.75f, frame.getY() + 0.75f,
                            juce::jmax (0.0f, frame.getWidth() - 1.5f), juce::jmax (0.0f, frame.getHeight() - 1.5f),
                            4.0f, monitorLit ? 1.5f : 1.0f);

    g.setColour (monitorLit ? Palette::amber : Palette::textDim);
    // Read on every paint; cheap after the first call since isEnglish() serves a process-wide
    // cache.
    g.drawText (isEnglish() ? "MONITOR" : "ESCUCHA",
                juce::Rectangle<int> (monitorArea.getX(), monitorArea.getY(), 62, monitorArea.getHeight()),
                juce::Justification::centred, true);

    // The lamp stays lit while the hold counter from timerCallback() is above zero.
    const bool clipLit = clipHoldTicks > 0;
    g.setColour (clipLit ? Palette::amber : Palette::outline);
    g.fillRoundedRectangle (clipArea.toFloat(), 3.0f);
    g.setColour (clipLit ? Palette::background : Palette::textDim);
    g.drawText ("CLIP", clipArea, juce::Justification::centred, true);
}

//==============================================================================
void ZovezContent::timerCallback()
{
    // The children refresh from the processor on this panel's timer.
    graph.refresh();
    bandStrip.refresh();
    scaleBox.refresh();
    outputBox.refresh();

    // CLIP: lit for clipHoldLength ticks after the last clip the audio thread reported.
    if (processor.clipped.exchange (false))
    {
        // Each new clip restarts the hold, so repeated clips keep the lamp lit without a gap.
        clipHoldTicks = clipHoldLength;
        repaint (clipArea);
    }
    else if (clipHoldTicks > 0)
    {
        // Repaints only on the tick the hold runs out, not on every tick of the countdown.
        if (--clipHoldTicks == 0)
            repaint (clipArea);
    }

    const float matchDb = processor.levelMatchGainDb.load();
    // Shows the gain only while matching is on and the gain is at least 0.05 dB either way;
    // otherwise the plain caption shows.
    setTextIfChanged (levelMatchButton,
                      levelMatchButton.getToggleState() && std::abs (matchDb) >= 0.05f
                          ? "LEVEL MATCH " + formatGainText (matchDb)
                          : juce::String ("LEVEL MATCH"));

    // Stays 0 (stereo) when the parameter is missing; the float value is truncated to pick the
    // mode.
    int monitorMode = 0;
    if (auto* raw = processor.apvts.getRawParameterValue ("monitor"))
        monitorMode = (int) raw->load();

    // Set from the parameter on every tick, so host automation and undo also change which button
    // is lit.
    for (int i = 0; i < 4; ++i)
        monitorButtons[i].setToggleState (monitorMode == i + 1, juce::dontSendNotification);

    // DELTA or any monitor mode lights the frame amber; it repaints only when that changes.
    const bool lit = deltaButton.getToggleState() || monitorMode > 0;
    if (lit != monitorLit)
    {
        monitorLit = lit;
        repaint (monitorArea);
    }

    const int slot = processor.currentSlot;
    slotAButton.setToggleState (slot == 0, juce::dontSendNotification);
    slotBButton.setToggleState (slot == 1, juce::dontSendNotification);
    // The copy button names its direction from the current slot: A copies to B, B to A.
    setTextIfChanged (copyButton, slot == 0 ? "A > B" : "B > A");

    // The flush comes before the canUndo/canRedo checks so the buttons reflect changes made since
    // the last tick.
    flushParameterChangesIfAny();
    undoButton.setEnabled (processor.undoManager.canUndo());
    redoButton.setEnabled (processor.undoManager.canRedo());

    // The language is the user's, shared by every open editor: switched in
    // another one, every caption here follows too (the strip's, the box's).
    const juce::String language (isEnglish() ? "EN" : "ES");
    if (languageButton.getButtonText() != language)
    {
        languageButton.setButtonText (language);
        // The whole panel is repainted because texts it paints itself, such as the MONITOR
        // caption, depend on the language.
        repaint();
    }

    // Polled every tick, so a mode or sample-rate change shows within 33 ms.
    updateModeButton();

    const auto presetName = processor.getPresetName();
    // An empty preset name is shown as "Init".
    setTextIfChanged (presetsButton, (presetName.isEmpty() ? juce::String ("Init") : presetName) + menuMark);
}

void ZovezContent::updateModeButton()
{
    // The stored mode is clamped to 0..2, the range formatModeText() can name.
    const int mode = juce::jlimit (0, 2, processor.mode.load());
    const auto text = formatModeText (mode, processor.getSampleRate());

    if (text != modeButton.getButtonText())
    {
        modeButton.setButtonText (text);
        // The colour changes only with the text; linear modes, which have latency, are drawn in
        // the alternative curve colour.
        modeButton.setColour (juce::TextButton::textColourOffId, mode > 0 ? Palette::altCurve : Palette::textDim);
    }
}

void ZovezContent::setTextIfChanged (juce::Button& b, const juce::String& text)
{
    // Compared first so an unchanged text causes no repaint on each tick.
    if (b.getButtonText() != text)
        b.setButtonText (text); // repaints the button
}

//==============================================================================
juce::String formatModeText (int mode, double sampleRate)
{
    static const char* const names[] = { "ZERO LATENCY", "LINEAR", "LINEAR HQ" };
    // Clamped again here, since this function is also called with values that have not gone
    // through updateModeButton().
    mode = juce::jlimit (0, 2, mode);
    juce::String text (names[mode]);

    if (mode > 0)
    {
        // A rate not above 0 counts as 48 kHz, so the text never divides by zero.
        const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        // Example: a length of 8192 at 48 kHz gives max(512, 256) + 4096 = 4608 samples, or 96 ms;
        // a length of 2048 gives 256 + 1024 = 1280 samples, shown as 27 ms.
        const int length = firLengthFor (mode, rate);
        // The latency the processor reports: one partition plus half the FIR.
        const double ms = (juce::jmax (length / 16, 256) + length / 2) * 1000.0 / rate;
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << juce::roundToInt (ms) << " ms";
    }

    // Every mode text ends with the menu mark, as the button opens a menu.
    return text + menuMark;
}
