#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <utility>

/** What a host that keeps one "touched" flag per parameter (as JUCE does)
    makes of a plug-in's gestures: a begin while the parameter's gesture is
    open, or an end with none open, is a fault. A parameter's first event may
    end a gesture begun before the check began to watch. The running test
    fails when the check goes with faults recorded. */
class GestureNestingCheck
{
public:
    ~GestureNestingCheck() { EXPECT_TRUE (faults.isEmpty()) << "gestures nested: " << faults.joinIntoString (", "); }

    void began (int index, const juce::String& name)
    {
        if (std::exchange (open[index], true))
            faults.add ("begin " + name + " while open");
    }

    void ended (int index, const juce::String& name)
    {
        const auto seen = open.find (index);

        if (seen != open.end() && ! seen->second)
            faults.add ("end " + name + " with none open");

        open[index] = false;
    }

    juce::StringArray faults;

private:
    std::map<int, bool> open;   // by parameter index, once seen: whether a gesture is open
};

/** Counts the change gestures a processor reports to its listeners, which is
    what the VST3 wrapper passes on to the host as beginEdit and endEdit (and,
    for a hosted plug-in, what reaches the host from the plug-in's
    IComponentHandler calls). A test reads which gestures were left open or
    ended once too often; gestures that nest (a begin while open, an end with
    none open) fail the test by themselves. Message thread. */
class HostGestureCount : private juce::AudioProcessorListener
{
public:
    explicit HostGestureCount (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostGestureCount() override { processor.removeListener (this); }

    /** The parameters whose begins and ends do not match, in parameter order:
        "b01_freq" for one gesture left open, "b01_freq x2" for two, "b01_freq -1"
        for an end without a begin; empty when all match. Our own parameters go
        by their IDs, a hosted plug-in's by their names ("Output", "Band 1 Freq"). */
    juce::String unmatched() const
    {
        juce::StringArray out;

        for (const auto& [index, balance] : openCount)
        {
            if (balance == 0)
                continue;

            const auto name = nameOf (index);
            out.add (balance == 1 ? name : name + (balance > 0 ? " x" : " ") + juce::String (balance));
        }

        return out.joinIntoString (", ");
    }

private:
    juce::String nameOf (int index) const
    {
        auto* p = processor.getParameters()[index];

        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            return withID->paramID;

        return p != nullptr ? p->getName (100) : juce::String (index);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++openCount[index];
        nesting.began (index, nameOf (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        --openCount[index];
        nesting.ended (index, nameOf (index));
    }

    juce::AudioProcessor& processor;
    std::map<int, int> openCount;   // begins minus ends, by parameter index

public:
    GestureNestingCheck nesting;
};
