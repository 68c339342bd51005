#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The one place that knows how JUCE's VST3 wrapper finds a processor's
    juce::VST3ClientExtensions object.

    JUCE 8 asks the processor for it through AudioProcessor::getVST3ClientExtensions().
    JUCE 7 has no such call: its wrapper dynamic_casts the processor itself to
    juce::VST3ClientExtensions. A processor derives from this class and overrides
    getVST3ClientExtensions() under either version; under JUCE 7 this class then
    forwards every extension call the wrapper makes on the processor to that object
    (getPluginHasMainInput keeps JUCE's default, true, which the object keeps too).
    Calls come from the wrapper on the message thread.
*/
#if JUCE_MAJOR_VERSION >= 8

class VST3ClientExtensionsProvider
{
};

/** The extensions object of a processor, found as JUCE's VST3 wrapper finds it. */
inline juce::VST3ClientExtensions* findVST3ClientExtensions (juce::AudioProcessor& processor)
{
    return processor.getVST3ClientExtensions();
}

#else

class VST3ClientExtensionsProvider : public juce::VST3ClientExtensions
{
public:
    /** The processor's extensions object; never null. */
    virtual juce::VST3ClientExtensions* getVST3ClientExtensions() = 0;

    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override
    {
        return getVST3ClientExtensions()->queryIEditController (iid, obj);
    }

    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override
    {
        return getVST3ClientExtensions()->queryIAudioProcessor (iid, obj);
    }

    void setIComponentHandler (Steinberg::FUnknown* handler) override
    {
        getVST3ClientExtensions()->setIComponentHandler (handler);
    }

    void setIHostApplication (Steinberg::FUnknown* host) override
    {
        getVST3ClientExtensions()->setIHostApplication (host);
    }
};

/** The extensions object of a processor, found as JUCE's VST3 wrapper finds it. */
inline juce::VST3ClientExtensions* findVST3ClientExtensions (juce::AudioProcessor& processor)
{
    return dynamic_cast<juce::VST3ClientExtensions*> (&processor);
}

#endif
