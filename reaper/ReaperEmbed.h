#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "platform/ReaperHostInterfaces.h"

#include <atomic>
#include <cstdint>

class ZovezAudioProcessor;

/** The processor's VST3 client extensions: it lets the edit controller answer
    REAPER's embedded-UI interface, so REAPER can show a small response picture
    of the plug-in in its track and mixer panels and open the plug-in's window
    when that picture is clicked.

    The processor makes one on the wrapper's first request and owns it; the
    embedded-UI object lives inside it, so it lives exactly as long as the
    processor whatever REAPER does with its reference count.

    Threads: the wrapper and REAPER call everything here on the message thread
    (REAPER's user-interface thread); only the reference count is atomic.
*/
class ReaperEmbed : public juce::VST3ClientExtensions
{
public:
    explicit ReaperEmbed (ZovezAudioProcessor& owner);

    /** Gives back the reference taken on REAPER's host interface. */
    ~ReaperEmbed() override;

    /** Answers only REAPER's embedded-UI ID, with embeddedUI (counted); null and
        kNoInterface otherwise (kInvalidArgument when obj itself is null). */
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;

    /** Keeps REAPER's host-application interface when the host context offers it,
        else null. May be called again with another context, or null; the
        interface held before is released. */
    void setIHostApplication (Steinberg::FUnknown* host) override;

    /** The embedded-UI dispatch: the result of one message (0 for unknown ones). */
    std::intptr_t handleEmbedMessage (int msg, std::intptr_t parm2, std::intptr_t parm3);

    /** Draws the mini response view into REAPER's bitmap at its advisory scale.
        Returns 1 when it drew, 0 when either pointer is null or the bitmap has no pixels. */
    std::intptr_t paintEmbedded (REAPER_FXEMBED_IBitmap* bitmap, void* drawInfo);

    /** Asks REAPER to show this plug-in's floating window, when this instance can
        be told apart on its track; otherwise does nothing. */
    void showPluginWindow();

    /** REAPER's host interface, or null outside REAPER. */
    IReaperHostApplication* getReaperHost() const noexcept { return reaperHost; }

    /** The object REAPER talks to. Reference counting only counts: the object
        is a member of its ReaperEmbed and is never deleted by release(). */
    struct EmbeddedUI final : public reaper::IReaperUIEmbedInterface
    {
        explicit EmbeddedUI (ReaperEmbed& o) noexcept : owner (&o) {}

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queriedID, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override;
        Steinberg::uint32 PLUGIN_API release() override;
        std::intptr_t PLUGIN_API embed_message (int msg, std::intptr_t parm2, std::intptr_t parm3) override;

        ReaperEmbed* owner;
        std::atomic<std::int32_t> refCount { 1 };
    };

    ZovezAudioProcessor& processor;
    EmbeddedUI embeddedUI { *this };

private:
    IReaperHostApplication* reaperHost = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ReaperEmbed)
};
