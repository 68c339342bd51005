/*
 * Bridges REAPER's embedded-UI protocol to the processor. The edit controller hands out the
 * embeddedUI member for REAPER's interface ID, and REAPER then sends it messages that reach
 * handleEmbedMessage. Those messages paint the mini view into REAPER's bitmap or open the plug-in
 * window. The host interface kept by setIHostApplication is what showPluginWindow uses to find
 * REAPER's API functions and this instance's track.
 */
#include "ReaperEmbed.h"

#include "EmbeddedView.h"
#include "FxChainSearch.h"

#include <cstring>
#include <utility>

ReaperEmbed::ReaperEmbed (ZovezAudioProcessor& owner)
    : processor (owner)
{
}

ReaperEmbed::~ReaperEmbed()
{
    // Passing null releases whatever host interface is still held and keeps none.
    setIHostApplication (nullptr);
}

int32_t ReaperEmbed::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    if (obj == nullptr)
        return Steinberg::kInvalidArgument;

    if (sameInterfaceID (iid, reaperUIEmbedInterfaceID))
    {
        // The returned pointer carries a reference, as with addRef; release only counts it down.
        embeddedUI.refCount.fetch_add (1);
        *obj = static_cast<reaper::IReaperUIEmbedInterface*> (&embeddedUI);
        return Steinberg::kResultOk;
    }

    *obj = nullptr;
    return Steinberg::kNoInterface;
}

void ReaperEmbed::setIHostApplication (Steinberg::FUnknown* host)
{
    // The old interface is let go first, so a repeated call or a null host never keeps two
    // references.
    if (auto* old = std::exchange (reaperHost, nullptr))
        old->release();

    void* found = nullptr;
    // A successful queryInterface hands over a reference, which the next call or the destructor
    // releases; any other result leaves reaperHost null.
    if (host != nullptr && host->queryInterface (reaperHostApplicationID, &found) == Steinberg::kResultOk)
        reaperHost = static_cast<IReaperHostApplication*> (found);
}

//==============================================================================
Steinberg::tresult PLUGIN_API ReaperEmbed::EmbeddedUI::queryInterface (const Steinberg::TUID queriedID, void** obj)
{
    // Routed through the owner, so the only ID it answers is REAPER's embedded-UI ID.
    return owner->queryIEditController (queriedID, obj);
}

Steinberg::uint32 PLUGIN_API ReaperEmbed::EmbeddedUI::addRef()
{
    return (Steinberg::uint32) (refCount.fetch_add (1) + 1);
}

Steinberg::uint32 PLUGIN_API ReaperEmbed::EmbeddedUI::release()
{
    // Never deletes: this object is a member of its ReaperEmbed.
    return (Steinberg::uint32) (refCount.fetch_sub (1) - 1);
}

std::intptr_t PLUGIN_API ReaperEmbed::EmbeddedUI::embed_message (int msg, std::intptr_t parm2, std::intptr_t parm3)
{
    return owner->handleEmbedMessage (msg, parm2, parm3);
}

//==============================================================================
std::intptr_t ReaperEmbed::handleEmbedMessage (int msg, std::intptr_t parm2, std::intptr_t parm3)
{
    switch (msg)
    {
        case REAPER_FXEMBED_WM_IS_SUPPORTED:
            return 1;

        case REAPER_FXEMBED_WM_PAINT:
            // parm2 carries the bitmap and parm3 the draw info; either being zero paints nothing.
            if (parm2 == 0 || parm3 == 0)
                return 0;

            return paintEmbedded (reinterpret_cast<REAPER_FXEMBED_IBitmap*> (parm2), reinterpret_cast<void*> (parm3));

        case REAPER_FXEMBED_WM_GETMINMAXINFO:
        {
            if (parm3 == 0)
                return 0;

            auto* hints = reinterpret_cast<REAPER_FXEMBED_SizeHints*> (parm3);
            hints->preferredAspect = 0;
            hints->minimumAspect = 0;
            hints->minWidth = 40;
            // A height of 24 leaves H = 18 in the view, just enough for the band dots to be drawn.
            hints->minHeight = 24;
            hints->maxWidth = 1000;
            hints->maxHeight = 1000;
            return 1;
        }

        case REAPER_FXEMBED_WM_LBUTTONDOWN:
            showPluginWindow();
            return 1;

        default:
            return 0;
    }
}

std::intptr_t ReaperEmbed::paintEmbedded (REAPER_FXEMBED_IBitmap* bitmap, void* drawInfo)
{
    if (bitmap == nullptr || drawInfo == nullptr)
        return 0;

    const int w = bitmap->getWidth();
    const int h = bitmap->getHeight();
    auto* bits = bitmap->getBits();

    if (w <= 0 || h <= 0 || bits == nullptr)
        return 0;

    // REAPER's advisory scaling is 24.8 fixed point; the view is laid out in
    // logical pixels and drawn scaled so it fills the bitmap.
    const auto advisory = bitmap->Extended (REAPER_FXEMBED_EXT_GET_ADVISORY_SCALING, nullptr);
    // For example, 512 gives 2.0, so a 200 by 100 bitmap is laid out as a 100 by 50 view.
    const float scale = advisory > 0 ? (float) advisory / 256.0f : 1.0f;

    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());

    {
        // g is scoped to this block so drawing has ended before the pixels are read below.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintEmbeddedView (g, { 0, 0, juce::roundToInt ((float) w / scale), juce::roundToInt ((float) h / scale) }, processor);
    }

    // JUCE's ARGB pixels are 32-bit premultiplied, blue-green-red-alpha in
    // memory: REAPER's layout, so rows are copied as they are.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const int rowSpan = bitmap->getRowSpan();
    const bool flipped = bitmap->isFlipped();

    for (int i = 0; i < h; ++i)
    {
        // A flipped bitmap stores rows bottom-up, so image row 0 goes to the bitmap's last row.
        const int row = flipped ? h - 1 - i : i;
        std::memcpy (bits + (std::ptrdiff_t) row * rowSpan, pixels.getLinePointer (i), (size_t) w * sizeof (std::uint32_t));
    }

    return 1;
}

void ReaperEmbed::showPluginWindow()
{
    if (reaperHost == nullptr)
        return;

    void* track = reaperHost->getReaperParent (ReaperApi::parentTrack);
    if (track == nullptr)
        return;

    auto* getCount = reinterpret_cast<ReaperApi::TrackFX_GetCount> (reaperHost->getReaperApi ("TrackFX_GetCount"));
    auto* getRecCount = reinterpret_cast<ReaperApi::TrackFX_GetRecCount> (reaperHost->getReaperApi ("TrackFX_GetRecCount"));
    auto* getNamedConfigParm = reinterpret_cast<ReaperApi::TrackFX_GetNamedConfigParm> (reaperHost->getReaperApi ("TrackFX_GetNamedConfigParm"));
    auto* show = reinterpret_cast<ReaperApi::TrackFX_Show> (reaperHost->getReaperApi ("TrackFX_Show"));

    // All four functions must be found, or nothing is shown.
    if (getCount == nullptr || getRecCount == nullptr || getNamedConfigParm == nullptr || show == nullptr)
        return;

    const int recordCount = getRecCount (track);
    const int normalCount = getCount (track);

    // The reader counts an empty identity as unreadable, which makes the whole search give -1 and
    // leaves the window closed.
    const int index = findOwnFxIndex (normalCount, recordCount, [&] (int fx, char* buffer, int size)
    {
        return getNamedConfigParm (track, fx, "fx_ident", buffer, size) && buffer[0] != 0;
    });

    if (index >= 0)
        show (track, index, ReaperApi::showFloatingWindow);
}
