// The processor's persistent side: the host state blob, preset files, "Init",
// the A/B slots and the readers of the state tree's root properties.
// Everything here but the two host state calls runs on the message thread.
// A save runs on any thread and reads only what PublishedState hands it; a
// restore runs on the message thread, as JUCE's VST3 wrapper requires. The
// audio thread never touches the state tree, the slots or a file.

#include "ZovezAudioProcessor.h"

#include "BoundedXml.h"
#include "EqMode.h"
#include "platform/DocumentsFolder.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };
    const juce::Identifier modeProperty { "mode" };
    const juce::Identifier presetNameProperty { "presetName" };
    const juce::Identifier stateVersionProperty { "stateVersion" };

    constexpr int currentStateVersion = 1;
    constexpr uint32_t stateBlobMagic = 0x21324356; // "VC2!" read as little-endian bytes

    //==============================================================================
    /** The XML inside a blob in the format of juce::AudioProcessor::copyXmlToBinary,
        read as getXmlFromBinary reads it, with BoundedXml's bounds. */
    std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != stateBlobMagic)
            return {};

        const auto length = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

        if (length <= 0)
            return {};

        const int numTextBytes = juce::jmin (sizeInBytes - 8, static_cast<int> (length));
        return BoundedXml::parseUtf8 (bytes + 8, static_cast<size_t> (numTextBytes));
    }

    //==============================================================================
    /** Puts a file holding exactly `bytes` in the target's place: written beside
        it first, then moved over it, so that the target is either the old file
        or the whole new one. JUCE's FileOutputStream notes a write that fails
        outright, but not one that writes only part of its bytes (a disk that
        fills up part-way): the size of the finished file tells that. */
    bool replaceFileWith (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        juce::TemporaryFile temporary (target);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk())
                return false;

            out.write (bytes.getData(), bytes.getSize());
            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return temporary.getFile().getSize() == static_cast<juce::int64> (bytes.getSize())
            && temporary.overwriteTargetFileWithTemporary();
    }

    //==============================================================================
    /** Reads text as String::getDoubleValue does (leading white space and '+'
        skipped, the longest number at the start taken, 0 when there is none),
        without its int overflow on a long exponent such as "1e3988888888".
        Out of double's range gives a non-finite value. Locale-independent. */
    double parseNumber (const juce::String& text)
    {
        const char* p = text.toRawUTF8();
        const char* const end = p + std::strlen (p);

        while (p != end && juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        if (p != end && *p == '+')
            ++p;

        double value = 0.0;
        const auto result = std::from_chars (p, end, value);

        if (result.ec == std::errc::result_out_of_range)
            return std::numeric_limits<double>::infinity();

        return result.ec == std::errc() ? value : 0.0;
    }

    /** A number read from a state or preset. Text that is not a number reads as 0,
        and so does a non-finite value ("nan", "inf"), which would otherwise pass
        every clamp. Finite values are kept within float's range so that the
        later conversion to float is defined. */
    double toFiniteNumber (const juce::var& v)
    {
        const double d = v.isString() ? parseNumber (v.toString()) : static_cast<double> (v);

        if (! std::isfinite (d))
            return 0.0;

        constexpr double floatMax = static_cast<double> (std::numeric_limits<float>::max());
        return juce::jlimit (-floatMax, floatMax, d);
    }

    /** The normalised value that gives a parameter a value read from a preset:
        the value snapped into the parameter's range (clamped; choices and
        switches rounded to whole steps), held exactly where the parameter can
        hold it, as it can every value saved from a parameter. The nearest
        normalised value alone may read back a few float steps away on a log
        range, so a preset would not come back as it was saved. */
    float presetValueToNormalised (const juce::RangedAudioParameter& parameter, double value)
    {
        const float snapped = parameter.getNormalisableRange().snapToLegalValue (static_cast<float> (value));
        return ParameterTreeSync::findExactNormalisedValue (parameter, snapped).value_or (parameter.convertTo0to1 (snapped));
    }

    /** Rewrites every parameter child's "value" as a finite number within the
        parameter's range before the parameter tree takes the state in: the tree
        would hand a NaN straight to the parameter, and a log range turns a
        negative value into one. Children without "value" keep meaning "the
        default". */
    void sanitiseParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts)
    {
        for (auto child : state)
        {
            if (! child.hasProperty (valueProperty))
                continue;

            if (auto* parameter = apvts.getParameter (child[idProperty].toString()))
            {
                const auto& range = parameter->getNormalisableRange();
                const float snapped = range.snapToLegalValue (static_cast<float> (toFiniteNumber (child[valueProperty])));
                child.setProperty (valueProperty, snapped, nullptr);
            }
        }
    }

    /** A root property read as a number: absent gives the default, text that is
        not a finite number reads as 0. */
    double readNumber (const juce::ValueTree& state, const juce::Identifier& id, double fallback)
    {
        if (const auto* v = state.getPropertyPointer (id))
            return toFiniteNumber (*v);

        return fallback;
    }

    int readClampedInt (const juce::ValueTree& state, const juce::Identifier& id, int fallback, int lo, int hi)
    {
        // Clamped as a double first, so that the truncation to int is always defined.
        return static_cast<int> (juce::jlimit (static_cast<double> (lo), static_cast<double> (hi),
                                               readNumber (state, id, fallback)));
    }

    //==============================================================================
    /** The part of an undo step that says the step replaces the bands as a
        whole: done, undone or redone, by whatever means, it raises the state
        replacement count, so an edit held across an UNDO or REDO of a preset
        load or Init ends as one held across the load itself. It touches the
        count only then, never when the undo manager deletes it. */
    class BandsReplacedAction final : public juce::UndoableAction
    {
    public:
        explicit BandsReplacedAction (std::atomic<uint32_t>& c) : count (c) {}

        bool perform() override { ++count; return true; }
        bool undo() override { ++count; return true; }
        int getSizeInUnits() override { return 1; }

    private:
        std::atomic<uint32_t>& count;
    };

    /** Raises the count for a replacement whose parameter changes have just been
        recorded into the current transaction, and marks the transaction so
        that its UNDO and REDO raise it again. A replacement that changed
        nothing leaves no undo step to mark, and makes none. */
    void recordBandsReplaced (juce::UndoManager& undoManager, std::atomic<uint32_t>& count)
    {
        if (undoManager.getNumActionsInCurrentTransaction() > 0)
            undoManager.perform (new BandsReplacedAction (count));
        else
            ++count;
    }
}

//==============================================================================
void ZovezAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts save from threads of their own, so a save only reads: the state
    // as last published with the parameters' current values, the tree a
    // flush and copyState() would give, without writing the live state.
    const auto state = stampStateVersion (publishedState.copy());

    if (auto xml = state.createXml())
    {
        destData.reset();
        copyXmlToBinary (*xml, destData);
    }
}

void ZovezAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = parseStateBlob (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    xml.reset();

    sanitiseParameterValues (state, apvts);
    apvts.replaceState (stampStateVersion (state));
    undoManager.clearUndoHistory();
    ++stateReplacements;

    mode.store (getModeProperty());
    wakeFirBuilder();
}

//==============================================================================
bool ZovezAudioProcessor::savePresetFile (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();

    auto state = stampStateVersion (apvts.copyState());
    state.setProperty (presetNameProperty, name, nullptr);

    const auto xml = state.createXml();

    if (xml == nullptr)
        return false;

    file.getParentDirectory().createDirectory();

    juce::MemoryOutputStream document;
    xml->writeTo (document);

    if (! replaceFileWith (file, document.getMemoryBlock()))
        return false;

    apvts.state.setProperty (presetNameProperty, name, nullptr);
    return true;
}

bool ZovezAudioProcessor::loadPresetFile (const juce::File& file)
{
    auto xml = BoundedXml::parseFile (file);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return false;

    const auto preset = juce::ValueTree::fromXml (*xml);
    xml.reset();

    // Parameter changes are recorded as undo steps only when the parameter
    // tree flushes them into its tree (on its timer, or in copyState). Flushing
    // before the transaction keeps earlier edits out of this step; flushing
    // after it puts the whole load into this step now, whatever the timer does,
    // ahead of the mark that makes the step's UNDO and REDO end held edits.
    apvts.copyState();
    undoManager.beginNewTransaction();

    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr || ! isPresetParameter (parameter->paramID))
            continue;

        const auto child = preset.getChildWithProperty (idProperty, parameter->paramID);

        const float normalised = child.isValid()
                                     ? presetValueToNormalised (*parameter, toFiniteNumber (child[valueProperty]))
                                     : parameter->getDefaultValue();

        parameter->setValueNotifyingHost (normalised);
    }

    apvts.copyState();
    recordBandsReplaced (undoManager, stateReplacements);
    apvts.state.setProperty (presetNameProperty, file.getFileNameWithoutExtension(), nullptr);
    return true;
}

void ZovezAudioProcessor::resetToDefaults()
{
    // Flushed on both sides of the transaction for the reason given in loadPresetFile.
    apvts.copyState();
    undoManager.beginNewTransaction();

    for (auto* p : getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (isPresetParameter (parameter->paramID))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());

    apvts.copyState();
    recordBandsReplaced (undoManager, stateReplacements);
    apvts.state.setProperty (presetNameProperty, juce::String(), nullptr);
}

//==============================================================================
void ZovezAudioProcessor::selectABSlot (int index)
{
    if ((index != 0 && index != 1) || index == currentSlot)
        return;

    abSlots[currentSlot] = apvts.copyState();

    if (abSlots[index].isValid())
    {
        apvts.replaceState (abSlots[index].createCopy());

        // The processing mode is not part of A/B: the slot's stored mode gives
        // way to the running one, and the builder has nothing new to do.
        apvts.state.setProperty (modeProperty, mode.load(), nullptr);
        ++stateReplacements;
    }

    currentSlot = index;
    undoManager.clearUndoHistory();
}

void ZovezAudioProcessor::copyStateToOtherSlot()
{
    abSlots[1 - currentSlot] = apvts.copyState();
}

juce::String ZovezAudioProcessor::getPresetName() const
{
    return apvts.state.getProperty (presetNameProperty).toString();
}

juce::File ZovezAudioProcessor::getPresetsFolder()
{
    return getUserDocumentsFolder().getChildFile ("Vevizoruduza").getChildFile ("Zovez").getChildFile ("Presets");
}

bool ZovezAudioProcessor::isPresetParameter (const juce::String& parameterID)
{
    return parameterID != "bypass" && parameterID != "delta" && parameterID != "monitor";
}

juce::ValueTree ZovezAudioProcessor::stampStateVersion (juce::ValueTree tree)
{
    tree.setProperty (stateVersionProperty, currentStateVersion, nullptr);
    return tree;
}

//==============================================================================
double ZovezAudioProcessor::getUiScaleProperty() const
{
    return juce::jlimit (0.75, 2.0, readNumber (apvts.state, "uiScale", 1.0));
}

double ZovezAudioProcessor::getGraphRangeProperty() const
{
    const double range = readNumber (apvts.state, "graphRange", 12.0);
    return (range == 3.0 || range == 6.0 || range == 12.0 || range == 30.0) ? range : 12.0;
}

int ZovezAudioProcessor::getSelectedProperty() const
{
    const double band = readNumber (apvts.state, "selected", -1.0);
    return (band >= 0.0 && band < 24.0) ? static_cast<int> (band) : -1;
}

bool ZovezAudioProcessor::getAnalyserProperty() const
{
    if (const auto* v = apvts.state.getPropertyPointer ("analyser"))
        return static_cast<bool> (*v);

    return true;
}

int ZovezAudioProcessor::getModeProperty() const
{
    return readClampedInt (apvts.state, modeProperty, EqMode::zeroLatency, 0, EqMode::count - 1);
}

int ZovezAudioProcessor::getAnalyserWindowProperty() const
{
    return readClampedInt (apvts.state, "analyserWindow", 0, 0, 5);
}

int ZovezAudioProcessor::getAnalyserResolutionProperty() const
{
    return readClampedInt (apvts.state, "analyserResolution", 2, 0, 3);
}

int ZovezAudioProcessor::getAnalyserSpeedProperty() const
{
    return readClampedInt (apvts.state, "analyserSpeed", 2, 0, 4);
}

int ZovezAudioProcessor::getAnalyserTiltProperty() const
{
    return readClampedInt (apvts.state, "analyserTilt", 0, 0, 4);
}

int ZovezAudioProcessor::getAnalyserRangeProperty() const
{
    return readClampedInt (apvts.state, "analyserRange", 1, 0, 2);
}
