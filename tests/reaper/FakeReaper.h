#pragma once

#include <gtest/gtest.h>

#include "platform/ReaperHostInterfaces.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

/** Stand-ins for what REAPER gives the plug-in: its host-application interface
    with a track and the four API functions, and the bitmap of the paint message.
    The API functions are plain C functions, so they reach the current fake
    through a static pointer; one FakeReaperHost may exist at a time.
*/
namespace fake_reaper
{
    inline std::string toString (const Steinberg::TUID iid) { return std::string (iid, 16); }

    /** A VST3 host context that may or may not be REAPER. Counts its references
        so tests can see the plug-in give back what it took. */
    class FakeReaperHost final : public IReaperHostApplication
    {
    public:
        explicit FakeReaperHost (bool isReaper = true) : reaper (isReaper) { current = this; }
        ~FakeReaperHost() { current = nullptr; }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queriedID, void** obj) override
        {
            if (reaper && sameInterfaceID (queriedID, reaperHostApplicationID))
            {
                addRef();
                *obj = static_cast<IReaperHostApplication*> (this);
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++refCount; }
        Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --refCount; }

        void* PLUGIN_API getReaperApi (const char* name) override
        {
            lookups.emplace_back (name);
            const std::string n (name);

            if (n == "TrackFX_GetCount" && offers[0])           return reinterpret_cast<void*> (&getCount);
            if (n == "TrackFX_GetRecCount" && offers[1])        return reinterpret_cast<void*> (&getRecCount);
            if (n == "TrackFX_GetNamedConfigParm" && offers[2]) return reinterpret_cast<void*> (&getNamedConfigParm);
            if (n == "TrackFX_Show" && offers[3])               return reinterpret_cast<void*> (&show);
            return nullptr;
        }

        void* PLUGIN_API getReaperParent (std::uint32_t selector) override
        {
            parentSelectors.push_back (selector);
            return hasTrack ? &track : nullptr;
        }

        struct ShowCall { void* track; int fx; int flag; };
        struct IdentRead { int fx; std::string parm; int size; };

        // The track's chains: the "fx_ident" texts; "!" makes that read fail.
        std::vector<std::string> normalChain, recordChain;
        bool offers[4] { true, true, true, true };
        bool hasTrack = true;

        std::vector<std::string> lookups;
        std::vector<std::uint32_t> parentSelectors;
        std::vector<std::string> countCalls;   // "count" / "rec", in call order
        std::vector<IdentRead> identReads;
        std::vector<ShowCall> shows;
        std::atomic<int> refCount { 1 };
        int track = 0;   // its address is the track

    private:
        static FakeReaperHost* current;

        static const std::string* identFor (int fx)
        {
            auto& h = *current;
            if (fx >= ReaperApi::recordChainFx)
            {
                const auto i = (size_t) (fx - ReaperApi::recordChainFx);
                return i < h.recordChain.size() ? &h.recordChain[i] : nullptr;
            }

            return fx >= 0 && (size_t) fx < h.normalChain.size() ? &h.normalChain[(size_t) fx] : nullptr;
        }

        static int getCount (void* t)
        {
            current->countCalls.emplace_back ("count");
            return t == &current->track ? (int) current->normalChain.size() : 0;
        }

        static int getRecCount (void* t)
        {
            current->countCalls.emplace_back ("rec");
            return t == &current->track ? (int) current->recordChain.size() : 0;
        }

        static bool getNamedConfigParm (void* t, int fx, const char* parm, char* buffer, int size)
        {
            current->identReads.push_back ({ fx, parm, size });
            const auto* ident = identFor (fx);

            if (t != &current->track || ident == nullptr || *ident == "!" || std::string (parm) != "fx_ident")
                return false;

            std::strncpy (buffer, ident->c_str(), (size_t) size - 1);
            return true;
        }

        static void show (void* t, int fx, int flag) { current->shows.push_back ({ t, fx, flag }); }

        const bool reaper;
    };

    inline FakeReaperHost* FakeReaperHost::current = nullptr;

    /** The paint message's bitmap: pixels kept in a vector, rows rowSpan apart;
        padding pixels start as a marker so stray writes show. */
    class FakeBitmap final : public REAPER_FXEMBED_IBitmap
    {
    public:
        static constexpr std::uint32_t marker = 0x12345678;

        FakeBitmap (int w, int h, int span = -1, bool flip = false, std::intptr_t scaling = 256)
            : width (w), height (h), rowSpan (span < 0 ? w : span), flipped (flip), advisoryScaling (scaling),
              pixels ((size_t) std::max (0, rowSpan * h), marker)
        {
        }

        std::uint32_t* getBits() override { return pixels.empty() ? nullptr : pixels.data(); }
        int getWidth() override { return width; }
        int getHeight() override { return height; }
        int getRowSpan() override { return rowSpan; }
        bool isFlipped() override { return flipped; }
        void reservedOperation1() override { ADD_FAILURE() << "not to be called"; }
        void reservedOperation2() override { ADD_FAILURE() << "not to be called"; }

        std::intptr_t Extended (int code, void* data) override
        {
            extendedCodes.push_back (code);
            EXPECT_EQ (data, nullptr);
            return code == REAPER_FXEMBED_EXT_GET_ADVISORY_SCALING ? advisoryScaling : 0;
        }

        /** Pixel (x, y) as the picture shows it (row 0 at the top, flipped or not). */
        std::uint32_t at (int x, int y) const
        {
            const int row = flipped ? height - 1 - y : y;
            return pixels[(size_t) (row * rowSpan + x)];
        }

        int width, height, rowSpan;
        bool flipped;
        std::intptr_t advisoryScaling;
        std::vector<std::uint32_t> pixels;
        std::vector<int> extendedCodes;
    };
}
