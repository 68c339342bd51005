// What the main panel's controls do when used: the value boxes, the monitor
// buttons, the mode menu, the About box, the presets menu and its save
// dialog, the language and hints buttons, and the answers to the graph's and
// the band strip's events. Message thread only.

#include "ZovezContent.h"

#include "LanguageText.h"
#include "UserSettings.h"

namespace
{
    const juce::String presetExtension = "zpreset";
    const juce::String presetPattern = "*.zpreset";

    using BoxSlot = std::unique_ptr<juce::AlertWindow> ZovezContent::*;

    /** Makes `box` the panel's box in `slot`, deleting the one there, and
        shows it modally; onResult gets the button's value when it is dismissed.
        JUCE dismisses a modal box that is deleted too, later, from the message
        loop: a box replaced while open calls back once its successor is up. So
        a dismissal clears the slot and acts only while the slot holds that very
        box, told by a safe pointer (a new box may be allocated where the old
        one was). Once the panel is gone nothing happens: its destructor has
        deleted the box. Message thread. */
    void showModalBox (ZovezContent& panel, BoxSlot slot, std::unique_ptr<juce::AlertWindow> box,
                       std::function<void (int)> onResult)
    {
        auto* shown = box.get();
        panel.*slot = std::move (box);

        shown->enterModalState (true,
                                juce::ModalCallbackFunction::create (
                                    [safePanel = juce::Component::SafePointer<ZovezContent> (&panel),
                                     safeBox = juce::Component::SafePointer<juce::Component> (shown),
                                     slot, onResult = std::move (onResult)] (int result)
                                    {
                                        auto* p = safePanel.getComponent();

                                        if (p == nullptr || safeBox == nullptr || (p->*slot).get() != safeBox.getComponent())
                                            return;

                                        (p->*slot).reset();

                                        if (onResult != nullptr)
                                            onResult (result);
                                    }),
                                false);
    }
}

//==============================================================================
juce::String formatScaleText (double value)
{
    // String (double) prints up to six significant digits without trailing zeros.
    return (value > 0.5 ? "+" : "") + juce::String (value) + " %";
}

void handleMonitorButton (ChangeGestures& gestures, juce::RangedAudioParameter& monitor, int value)
{
    const int current = (int) monitor.convertFrom0to1 (monitor.getValue());
    const int target = current == value ? 0 : value;

    gestures.write (monitor, monitor.convertTo0to1 ((float) target));
}

void ZovezContent::bindValueBox (ValueBox& box, const char* parameterID,
                                 std::function<juce::String (double)> formatter, double step)
{
    auto* p = processor.apvts.getParameter (parameterID);
    jassert (p != nullptr);

    if (p != nullptr)
    {
        // convertFrom0to1 clamps, converts and snaps; convertTo0to1 snaps (which clamps) and normalises.
        box.getter = [p] { return (double) p->convertFrom0to1 (p->getValue()); };
        box.setter = [p] (double v) { p->setValueNotifyingHost (p->convertTo0to1 ((float) v)); };
        box.dragMap = [step] (double start, double pixelsUp, bool fine) { return start + step * pixelsUp * (fine ? 0.1 : 1.0); };
        box.onGestureBegin = [this, p] { processor.gestures.begin (*p); };
        box.onGestureEnd = [this, p] { processor.gestures.end (*p); };
    }

    box.formatter = std::move (formatter);
    box.refresh();
    addAndMakeVisible (box);
}

//==============================================================================
juce::PopupMenu ZovezContent::buildModeMenu() const
{
    struct ModeText { const char* name; const char* spanish; const char* english; };
    static const ModeText modes[3] = {
        { "Zero Latency", "Sin latencia. Para grabar, tocar en directo y casi todo.",
                          "No latency. For tracking, live use and most work." },
        { "Linear Phase", "Fase lineal, latencia media. Para buses y mezcla cuando la fase importa.",
                          "Linear phase, medium latency. For buses and mixing when phase matters." },
        { "Linear HQ",    "Fase lineal con graves exactos y latencia alta. Para mastering.",
                          "Linear phase with exact lows and high latency. For mastering." },
    };

    const int current = processor.mode.load();
    juce::PopupMenu menu;

    for (int i = 0; i < 3; ++i)
    {
        menu.addItem (i + 1, modes[i].name, true, current == i);
        menu.addItem (100 + i, "   " + pickLanguageText (modes[i].spanish, modes[i].english), false, false);
    }

    return menu;
}

void ZovezContent::showModeMenu()
{
    auto menu = buildModeMenu();
    menu.setLookAndFeel (&lookAndFeel);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (modeButton),
                        [safeThis = juce::Component::SafePointer<ZovezContent> (this)] (int result)
                        {
                            if (auto* panel = safeThis.getComponent())
                                panel->handleModeMenuResult (result);
                        });
}

void ZovezContent::handleModeMenuResult (int result)
{
    if (result >= 1 && result <= 3)
        processor.setMode (result - 1);
}

//==============================================================================
juce::String ZovezContent::getAboutText() const
{
    const auto version = juce::String (JucePlugin_VersionString);
    const auto folder = ZovezAudioProcessor::getPresetsFolder().getFullPathName();

    if (isEnglish())
        return "Zovez " + version + "\n24-band parametric equalizer by Vevizoruduza.\n\nYour presets are kept in:\n" + folder;

    return "Zovez " + version + juce::String::fromUTF8 ("\nEcualizador paramétrico de 24 bandas, de Vevizoruduza.\n\nTus presets se guardan en:\n") + folder;
}

void ZovezContent::showAboutBox()
{
    aboutWindow.reset();
    auto box = std::make_unique<juce::AlertWindow> ("Zovez", getAboutText(), juce::MessageBoxIconType::NoIcon, this);
    box->setLookAndFeel (&lookAndFeel);
    box->addButton (isEnglish() ? "Close" : "Cerrar", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    showModalBox (*this, &ZovezContent::aboutWindow, std::move (box), nullptr);
}

//==============================================================================
juce::Array<juce::File> findPresetFiles (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, presetPattern);

    // By full path, ignoring case, whatever the file system's own rule.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });

    return files;
}

juce::PopupMenu ZovezContent::buildPresetsMenu (juce::Array<juce::File>& files) const
{
    juce::PopupMenu menu;
    menu.addItem (1, pickLanguageText ("Init (valores por defecto)", "Init (default settings)"));

    files = findPresetFiles (ZovezAudioProcessor::getPresetsFolder());

    menu.addSeparator();
    menu.addSectionHeader (pickLanguageText ("Mis presets", "My presets"));

    if (files.isEmpty())
        menu.addItem (2, pickLanguageText ("(todavía no hay ninguno)", "(none yet)"), false, false);

    for (int i = 0; i < files.size(); ++i)
        menu.addItem (1000 + i, files.getReference (i).getFileNameWithoutExtension());

    menu.addSeparator();
    menu.addItem (3, pickLanguageText ("Guardar preset...", "Save preset..."));
    menu.addItem (4, pickLanguageText ("Abrir la carpeta de presets", "Open the presets folder"));
    return menu;
}

void ZovezContent::showPresetsMenu()
{
    // The callback keeps the list and the folder as shown, so that an item
    // always means the file that was listed at its place.
    juce::Array<juce::File> files;
    auto menu = buildPresetsMenu (files);
    menu.setLookAndFeel (&lookAndFeel);

    // The menu closes when its button goes, and then answers 0 to a panel that
    // is gone: hence the safe pointer.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (presetsButton),
                        [safeThis = juce::Component::SafePointer<ZovezContent> (this),
                         files, folder = ZovezAudioProcessor::getPresetsFolder()] (int result)
                        {
                            if (auto* panel = safeThis.getComponent())
                                panel->handlePresetsMenuResult (result, files, folder);
                        });
}

void ZovezContent::handlePresetsMenuResult (int result, const juce::Array<juce::File>& files, const juce::File& folder)
{
    if (result == 1)
    {
        processor.resetToDefaults();
    }
    else if (result >= 1000)
    {
        const int i = result - 1000;
        if (i < files.size())
            processor.loadPresetFile (files.getReference (i));
    }
    else if (result == 4)
    {
        folder.createDirectory();
        if (folder.getFullPathName().isNotEmpty() && folder.exists())
            openFolder (folder);
    }
    else if (result == 3)
    {
        folder.createDirectory();
        presetChooser = std::make_unique<juce::FileChooser> (pickLanguageText ("Guardar preset", "Save preset"),
                                                             getProposedPresetFile (folder), presetPattern, true);
        presetChooser->launchAsync (juce::FileBrowserComponent::saveMode
                                        | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::warnAboutOverwriting,
                                    [this] (const juce::FileChooser& chooser) { handleSavePresetChosen (chooser); });
    }
}

juce::File ZovezContent::getProposedPresetFile (const juce::File& folder) const
{
    auto name = processor.getPresetName();
    if (name.isEmpty())
        name = "Preset";

    return folder.getChildFile (name + "." + presetExtension);
}

void ZovezContent::handleSavePresetChosen (const juce::FileChooser& chooser)
{
    savePresetAs (chooser.getResult());
}

juce::File presetFileFor (const juce::File& chosen)
{
    return chosen.hasFileExtension (presetExtension) ? chosen : chosen.withFileExtension (presetExtension);
}

juce::String formatReplacePresetQuestion (const juce::File& existing)
{
    return pickLanguageText ("Ya existe el archivo de preset \"%1\". ¿Reemplazarlo por los ajustes actuales?",
                             "The preset file \"%1\" already exists. Replace it with the current settings?")
        .replaceFirstOccurrenceOf ("%1", existing.getFileName());
}

void ZovezContent::savePresetAs (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    const auto file = presetFileFor (chosen);

    // The dialog warned only about the file it returned; the one written in
    // its place needs a question of its own.
    if (file != chosen && file.existsAsFile())
    {
        confirmReplacePreset (file, [safeThis = juce::Component::SafePointer<ZovezContent> (this), file] (bool replace)
        {
            if (auto* panel = safeThis.getComponent(); panel != nullptr && replace)
                panel->processor.savePresetFile (file);
        });
        return;
    }

    processor.savePresetFile (file);
}

void ZovezContent::askToReplacePreset (const juce::File& existing, std::function<void (bool)> answer)
{
    auto box = std::make_unique<juce::AlertWindow> (pickLanguageText ("Reemplazar preset", "Replace preset"),
                                                    formatReplacePresetQuestion (existing),
                                                    juce::MessageBoxIconType::WarningIcon, this);
    box->setLookAndFeel (&lookAndFeel);
    box->addButton (pickLanguageText ("Reemplazar", "Replace"), 1);
    box->addButton (pickLanguageText ("Cancelar", "Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    showModalBox (*this, &ZovezContent::replacePresetWindow, std::move (box),
                  [answer = std::move (answer)] (int result) { answer (result == 1); });
}

//==============================================================================
void ZovezContent::handleGraphSelectionChanged()
{
    const int band = graph.primaryBand;
    bandStrip.setBand (band);
    processor.apvts.state.setProperty ("selected", band, nullptr);
}

void ZovezContent::handleDeleteBandRequest()
{
    flushParameterChanges();
    processor.undoManager.beginNewTransaction();
    graph.deleteSelectedBands();
}

void ZovezContent::handleLanguageButton()
{
    setEnglish (! isEnglish());
    repaint();
}

void ZovezContent::handleHintsButton()
{
    const bool on = hintsButton.getToggleState();
    setHintsEnabled (on);
    updateTooltipWindow (on);
}

void ZovezContent::updateTooltipWindow (bool on)
{
    if (! on)
    {
        tooltipWindow.reset();
        return;
    }

    if (tooltipWindow != nullptr)
        return;

    tooltipWindow = std::make_unique<LangTooltipWindow> (nullptr, 600);

    if (&tooltipWindow->getLookAndFeel() != &lookAndFeel)
        tooltipWindow->setLookAndFeel (&lookAndFeel);
}
