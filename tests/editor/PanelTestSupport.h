#pragma once

#include "../HostGestureCount.h"
#include "Rendering.h"
#include "ScopedTestHome.h"

#include "editor/UserSettings.h"
#include "editor/ZovezContent.h"
#include "engine/ParameterLayout.h"
#include "engine/ZovezAudioProcessor.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace panel_test
{
    using ::ScopedTestHome;

    /** Sets a parameter to a real value as a host would. */
    inline void setParam (ZovezAudioProcessor& p, const juce::String& id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    /** Puts a band in use, so that its slot is no longer free. */
    inline void useBand (ZovezAudioProcessor& p, int band, float gainDb = 6.0f)
    {
        setParam (p, bandParamID (band, "on"), 1.0f);
        setParam (p, bandParamID (band, "gain"), gainDb);
    }

    /** Blocks of white noise through the processor, the right channel a
        fraction of the left: both analyser traces move, apart. */
    inline void playNoise (ZovezAudioProcessor& processor, juce::Random& random, int blocks, float rightGain = 0.5f)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, rightGain * v);
            }

            processor.processBlock (buffer, midi);
        }
    }

    /** A host's parameter change as JUCE's VST3 wrapper applies one it reads
        from the host's parameter queues in process(): the new value and its
        listeners when the value differs, on the host's audio thread, with no
        gesture. (While the transport plays, the wrapper leaves the edit
        controller's copies of the changes unapplied: all automation arrives
        this way.) */
    inline void hostSets (juce::AudioProcessorParameter& parameter, float normalised)
    {
        if (parameter.getValue() == normalised)
            return;

        parameter.setValue (normalised);
        parameter.sendValueChangedMessageToListeners (normalised);
    }

    inline float getParam (ZovezAudioProcessor& p, const juce::String& id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    /** Writes pending parameter changes into the state tree, where the undo
        manager records them (the parameter tree does this on its own timer). */
    inline void flush (ZovezAudioProcessor& p)
    {
        (void) p.apvts.copyState();
    }

    /** A click as a user makes it: the press reaches the panel's listener
        first, then the button handles the click (what triggerClick() posts,
        delivered at once instead of through the message queue). */
    inline void click (ZovezContent& panel, juce::Button& button)
    {
        const auto centre = button.getLocalBounds().getCentre().toFloat();
        panel.mouseDown (rendering::mouseEvent (button, centre, centre));

        constexpr int buttonClickMessage = 0x2f3f4f99; // juce::Button's own command id for a click
        static_cast<juce::Component&> (button).handleCommandMessage (buttonClickMessage);
    }

    /** Counts begin and end gestures of one parameter; gestures that nest fail the test. */
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
        ~GestureCounter() override { param.removeListener (this); }

        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool starting) override
        {
            ++(starting ? begins : ends);
            starting ? nesting.began (index, param.getName (100)) : nesting.ended (index, param.getName (100));
        }

        juce::AudioProcessorParameter& param;
        int begins = 0, ends = 0;
        GestureNestingCheck nesting;
    };

    /** A fresh processor and a panel on it, in a temporary home. */
    class PanelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            home = std::make_unique<ScopedTestHome>();
            processor = std::make_unique<ZovezAudioProcessor>();
        }

        void TearDown() override
        {
            panel.reset();
            processor.reset();
            home.reset();
        }

        ZovezContent& makePanel()
        {
            panel = std::make_unique<ZovezContent> (*processor);
            return *panel;
        }

        juce::ValueTree state() { return processor->apvts.state; }

        int undoSteps()
        {
            flush (*processor);
            return processor->undoManager.getUndoDescriptions().size();
        }

        std::unique_ptr<ScopedTestHome> home;
        std::unique_ptr<ZovezAudioProcessor> processor;
        std::unique_ptr<ZovezContent> panel;
    };
}
