/*
 * Reads and writes one band's parameters in plain units. Each value goes through the parameter's
 * normalisable range and is snapped, so callers pass Hz, dB or a type index and never a 0..1
 * value. Plain writes go straight to the parameter and notify the host. Gesture writes and resets
 * go through processor.gestures, and a reset first ends any hold on the band. The free functions
 * test whether a band still has its defaults, step through the cut slopes, and open an undo
 * transaction.
 */
#include "BandParamAccess.h"

#include "engine/ParameterLayout.h"

#include <algorithm>
#include <cmath>

juce::RangedAudioParameter* BandParamAccess::getParameter (int band, const char* suffix) const
{
    return processor.apvts.getParameter (bandParamID (band, suffix));
}

float BandParamAccess::getValue (int band, const char* suffix) const
{
    auto* p = getParameter (band, suffix);
    const auto& range = p->getNormalisableRange();
    // The normalised value is clamped first, so a value outside 0..1 reads as the nearest end of
    // the range.
    const float normalised = juce::jlimit (0.0f, 1.0f, p->getValue());
    // The result is snapped to the range, so a stepped parameter reads as one of its legal values.
    return range.snapToLegalValue (range.convertFrom0to1 (normalised));
}

void BandParamAccess::setValue (int band, const char* suffix, float value) const
{
    auto* p = getParameter (band, suffix);
    const auto& range = p->getNormalisableRange();
    // The value is snapped before it is normalised, so a value outside the range is limited to the
    // range.
    p->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
}

void BandParamAccess::setValueWithGesture (int band, const char* suffix, float value) const
{
    auto* p = getParameter (band, suffix);
    const auto& range = p->getNormalisableRange();
    // Same conversion as setValue, but the write goes through the gesture writer and not straight
    // to the parameter.
    processor.gestures.write (*p, range.convertTo0to1 (range.snapToLegalValue (value)));
}

void BandParamAccess::resetBand (int band) const
{
    // The band goes: a drag still holding one of its parameters ends first,
    // so each reset is a gesture of its own and the drag writes no more.
    for (const char* suffix : bandParamSuffixes)
        processor.gestures.endHoldsOn (*getParameter (band, suffix));

    // getDefaultValue is already normalised, so it is written without conversion.
    for (const char* suffix : bandParamSuffixes)
    {
        auto* p = getParameter (band, suffix);
        processor.gestures.write (*p, p->getDefaultValue());
    }
}

bool BandParamAccess::isFreeSlot (int band) const
{
    // A slot is free when its band in the current snapshot still has every default value.
    return isDefaultBand (processor.getBandSnapshot().bands[(size_t) band]);
}

void beginUndoTransaction (ZovezAudioProcessor& processor)
{
    processor.apvts.copyState();
    // The undo manager starts a new transaction, so the changes that follow undo as one step.
    processor.undoManager.beginNewTransaction();
}

// The tolerances are 0.01 Hz on frequency and 0.0001 on gain and q. Slope and the enum fields must
// match exactly.
bool isDefaultBand (const BandParams& b) noexcept
{
    // Written as positive tests, so that a non-finite value fails them.
    return ! b.enabled
        && b.type == FilterType::bell
        && std::abs (b.frequency - 1000.0) < 0.01
        && std::abs (b.gainDb) < 0.0001
        && std::abs (b.q - 1.0) < 0.0001
        && b.slopeDbPerOct == 24
        && b.channel == ChannelMode::stereo;
}

// A slope between two entries maps to the next steeper entry, and one above every entry maps to
// the last. Then the index moves by steps and is clamped at both ends, so stepping past the
// steepest entry returns the steepest.
int nextSlope (int slopeDbPerOct, int steps) noexcept
{
    int index = numCutSlopes - 1;
    for (int i = 0; i < numCutSlopes; ++i)
    {
        if (slopeDbPerOct <= cutSlopes[i])
        {
            index = i;
            break;
        }
    }

    return cutSlopes[std::clamp (index + steps, 0, numCutSlopes - 1)];
}
