#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../HostGestureCount.h"
#include "editor/BandParamAccess.h"
#include "editor/UserSettings.h"
#include "engine/ParameterLayout.h"

/** Helpers for tests of the controls that edit a band: a band set up in the
    processor, a log of its parameters' gestures and changes, undo steps
    counted, and the language chosen without touching the settings file. */
namespace bandediting
{
    struct BandSetup
    {
        int type = 0;
        float frequency = 1000.0f;
        float gainDb = 0.0f;
        float q = 1.0f;
        int slopeIndex = 3;
        int channel = 0;
        bool on = true;
    };

    /** Writes a band's seven parameters, then forgets the undo history, so a
        test sees only the steps its own actions make. */
    inline void setUpBand (ZovezAudioProcessor& processor, int band, const BandSetup& s)
    {
        const BandParamAccess params (processor);
        params.setValueWithGesture (band, "type", (float) s.type);
        params.setValueWithGesture (band, "freq", s.frequency);
        params.setValueWithGesture (band, "gain", s.gainDb);
        params.setValueWithGesture (band, "q", s.q);
        params.setValueWithGesture (band, "slope", (float) s.slopeIndex);
        params.setValueWithGesture (band, "ch", (float) s.channel);
        params.setValueWithGesture (band, "on", s.on ? 1.0f : 0.0f);
        processor.apvts.copyState(); // records the pending changes, so they can be forgotten
        processor.undoManager.clearUndoHistory();
    }

    /** Frees a slot the way a host's automation does: every parameter of the
        band set to its default, without a gesture and without ending the
        drags that hold them (which deleting the band in the editor does). */
    inline void automateToDefaults (ZovezAudioProcessor& processor, int band)
    {
        const BandParamAccess params (processor);

        for (const char* suffix : bandParamSuffixes)
        {
            auto* parameter = params.getParameter (band, suffix);
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
        }
    }

    /** The ways a preset, Init, a host state or an A/B switch replace the
        bands as a whole, as cases for a test that holds an edit across them.
        Each case's replace() puts other into slot (a preset, a host state,
        slot A) or frees the slot (Init); before() runs before the edit
        begins (it readies A/B's other slot). The preset and the state are
        made here, with other in the slot; keep the object where it is. */
    struct BandReplacements
    {
        struct Case
        {
            const char* what;
            std::function<void()> before, replace;
            bool freesTheSlot;
        };

        BandReplacements (ZovezAudioProcessor& p, int slot, const BandSetup& other) : processor (p)
        {
            setUpBand (processor, slot, other);
            EXPECT_TRUE (processor.savePresetFile (preset.getFile()));
            processor.getStateInformation (state);

            cases = {
                { "a preset", [] {}, [this] { EXPECT_TRUE (processor.loadPresetFile (preset.getFile())); }, false },
                { "Init", [] {}, [this] { processor.resetToDefaults(); }, true },
                { "a host state", [] {}, [this] { processor.setStateInformation (state.getData(), (int) state.getSize()); }, false },
                { "A/B", [this, slot, other] { setUpBand (processor, slot, other); processor.selectABSlot (1); },
                  [this] { processor.selectABSlot (0); }, false },
            };
        }

        ZovezAudioProcessor& processor;
        juce::TemporaryFile preset { ".zpreset" };
        juce::MemoryBlock state;
        std::vector<Case> cases;

        JUCE_DECLARE_NON_COPYABLE (BandReplacements)
    };

    /** How many undo steps the history holds (pending parameter changes are
        recorded first); undoes them all, so call it last. */
    inline int countUndoSteps (ZovezAudioProcessor& processor)
    {
        processor.apvts.copyState();
        int steps = 0;

        while (processor.undoManager.canUndo() && steps < 100)
        {
            processor.undoManager.undo();
            ++steps;
        }

        return steps;
    }

    /** Records "begin q", "set q", "end q" ... for the seven parameters of one
        band, in order; gestures that nest fail the test. */
    class ParameterLog : private juce::AudioProcessorParameter::Listener
    {
    public:
        ParameterLog (ZovezAudioProcessor& processor, int band)
        {
            const BandParamAccess params (processor);

            for (const char* suffix : bandParamSuffixes)
            {
                auto* p = params.getParameter (band, suffix);
                p->addListener (this);
                watched.push_back ({ p, suffix });
            }
        }

        ~ParameterLog() override
        {
            for (auto& w : watched)
                w.parameter->removeListener (this);
        }

        juce::String joined() const { return entries.joinIntoString (", "); }
        void clear() { entries.clear(); }

        /** Only the gesture entries, joined. */
        juce::String gestures() const
        {
            juce::StringArray g;

            for (const auto& e : entries)
                if (! e.startsWith ("set "))
                    g.add (e);

            return g.joinIntoString (", ");
        }

        juce::StringArray entries;

    private:
        struct Watched { juce::RangedAudioParameter* parameter; const char* suffix; };

        const char* suffixOf (int index) const
        {
            for (const auto& w : watched)
                if (w.parameter->getParameterIndex() == index)
                    return w.suffix;

            return "?";
        }

        void parameterValueChanged (int index, float) override { entries.add (juce::String ("set ") + suffixOf (index)); }
        void parameterGestureChanged (int index, bool starting) override
        {
            entries.add (juce::String (starting ? "begin " : "end ") + suffixOf (index));
            starting ? nesting.began (index, suffixOf (index)) : nesting.ended (index, suffixOf (index));
        }

        std::vector<Watched> watched;
        GestureNestingCheck nesting;    // gestures that nest fail the test
    };

    /** Chooses the editor's language for a scope through the process-wide
        cache, so the settings file is neither read nor written. */
    class ScopedLanguage
    {
    public:
        explicit ScopedLanguage (bool english) { languageFlagCache.store (english ? 1 : 0); }
        ~ScopedLanguage() { languageFlagCache.store (-1); }
    };

    /** The items of a menu, in order, with their ids, texts and ticks;
        section headers have id 0 and are marked as such. */
    struct MenuEntry { int id; juce::String text; bool ticked; bool header; };

    inline std::vector<MenuEntry> readMenu (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> entries;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
                continue;

            entries.push_back ({ item.itemID, item.text, item.isTicked, item.isSectionHeader });
        }

        return entries;
    }

    inline juce::String tickedTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray ticked;

        for (const auto& e : readMenu (menu))
            if (e.ticked)
                ticked.add (e.text);

        return ticked.joinIntoString (", ");
    }

    inline juce::MouseWheelDetails wheel (float deltaY)
    {
        juce::MouseWheelDetails w;
        w.deltaX = 0.0f;
        w.deltaY = deltaY;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        return w;
    }
}
