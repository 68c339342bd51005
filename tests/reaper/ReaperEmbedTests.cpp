/*
 * Tests the REAPER integration inside ZovezAudioProcessor without a host binary. The processor
 * hands out a single ReaperEmbed as its VST3 client extensions. That object holds the processor,
 * an embedded-UI object with its own reference count, and a host interface it keeps only when the
 * context is REAPER. The tests reach the extensions as JUCE's wrapper does, then send embed
 * messages straight to the UI object. They check size hints, painting and the click, which
 * searches the track's chains for a single Zovez instance and asks REAPER to show it.
 * findOwnFxIndex, the search itself, is also tested alone with a custom identity reader.
 */
#include <gtest/gtest.h>

#include "FakeReaper.h"
#include "engine/ZovezAudioProcessor.h"
#include "editor/Palette.h"
#include "reaper/FxChainSearch.h"
#include "reaper/ReaperEmbed.h"

#include <cstring>

using fake_reaper::FakeReaperHost;

namespace
{
    /** A processor and its REAPER object, reached as JUCE's wrapper reaches it. */
    struct ReaperEmbedTest : ::testing::Test
    {
        /** The extensions as JUCE's wrapper reaches them: under JUCE 7 through
            the processor itself, which forwards to the REAPER object. */
        juce::VST3ClientExtensions& extensions()
        {
            // The test fails rather than crashes before the dereference if no extensions are
            // found.
            auto* e = findVST3ClientExtensions (processor);
            EXPECT_NE (e, nullptr);
            return *e;
        }

        // The dynamic_cast is not checked here;
        // GetVST3ClientExtensionsMakesOneReaperEmbedAndKeepsIt checks that it succeeds.
        ReaperEmbed& embed() { return *dynamic_cast<ReaperEmbed*> (processor.getVST3ClientExtensions()); }

        std::intptr_t message (int msg, std::intptr_t parm2 = 0, std::intptr_t parm3 = 0)
        {
            return embed().embeddedUI.embed_message (msg, parm2, parm3);
        }

        ZovezAudioProcessor processor;
    };

    /** Gives the extensions a host context for a scope, taking it back before the
        host goes away. */
    struct HostAttachment
    {
        // Construct after the host so that this is destroyed first. The extensions then drop their
        // reference to the host while the host still exists.
        HostAttachment (juce::VST3ClientExtensions& e, Steinberg::FUnknown& host) : extensions (e) { e.setIHostApplication (&host); }
        ~HostAttachment() { extensions.setIHostApplication (nullptr); }
        juce::VST3ClientExtensions& extensions;
    };

    const Steinberg::TUID funknownID = INLINE_UID (0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    const Steinberg::TUID someOtherID = INLINE_UID (0x12345678, 0x9ABCDEF0, 0x12345678, 0x9ABCDEF0);
}

TEST_F (ReaperEmbedTest, GetVST3ClientExtensionsMakesOneReaperEmbedAndKeepsIt)
{
    auto* first = processor.getVST3ClientExtensions();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (processor.getVST3ClientExtensions(), first);

    auto* embedObject = dynamic_cast<ReaperEmbed*> (first);
    ASSERT_NE (embedObject, nullptr);
    EXPECT_EQ (&embedObject->processor, &processor);
    EXPECT_EQ (embedObject->embeddedUI.owner, embedObject);
    // The count starts at 1 for the owner's own hold, so later queries and releases are measured
    // from 1.
    EXPECT_EQ (embedObject->embeddedUI.refCount.load(), 1);
    EXPECT_EQ (embedObject->getReaperHost(), nullptr);
}

TEST_F (ReaperEmbedTest, InterfaceIDsLieInMemoryAsTheHostLaysThemOut)
{
   #if COM_COMPATIBLE
    const unsigned char embedBytes[16] = { 0xE7, 0xF9, 0x9B, 0x04, 0x74, 0xBC, 0xD0, 0xEA, 0xC4, 0x10, 0x1E, 0x86, 0x7F, 0x72, 0x59, 0x81 };
    const unsigned char hostBytes[16]  = { 0x36, 0x5E, 0x65, 0x79, 0xEE, 0x77, 0x67, 0x42, 0xA5, 0x73, 0xFE, 0xF7, 0x49, 0x12, 0xC2, 0x7C };
   #else
    // Elsewhere VST3 lays a GUID's words out most significant byte first.
    const unsigned char embedBytes[16] = { 0x04, 0x9B, 0xF9, 0xE7, 0xBC, 0x74, 0xEA, 0xD0, 0xC4, 0x10, 0x1E, 0x86, 0x7F, 0x72, 0x59, 0x81 };
    const unsigned char hostBytes[16]  = { 0x79, 0x65, 0x5E, 0x36, 0x77, 0xEE, 0x42, 0x67, 0xA5, 0x73, 0xFE, 0xF7, 0x49, 0x12, 0xC2, 0x7C };
   #endif

    EXPECT_EQ (std::memcmp (reaperUIEmbedInterfaceID, embedBytes, 16), 0);
    EXPECT_EQ (std::memcmp (reaperHostApplicationID, hostBytes, 16), 0);
}

TEST_F (ReaperEmbedTest, EditControllerQueryAnswersOnlyTheEmbeddedUIAndCountsEachAnswer)
{
    auto& e = extensions();
    auto& ui = embed().embeddedUI;

    // Each refused ID must null the out-pointer, even when it held a value before, and must leave
    // the count unchanged.
    for (const auto* iid : { &reaperHostApplicationID, &funknownID, &someOtherID })
    {
        void* obj = &ui;
        EXPECT_EQ (e.queryIEditController (*iid, &obj), Steinberg::kNoInterface);
        EXPECT_EQ (obj, nullptr);
        EXPECT_EQ (ui.refCount.load(), 1);
    }

    void* obj = nullptr;
    EXPECT_EQ (e.queryIEditController (reaperUIEmbedInterfaceID, &obj), Steinberg::kResultOk);
    EXPECT_EQ (obj, static_cast<reaper::IReaperUIEmbedInterface*> (&ui));
    // Each successful query adds one reference: 1 becomes 2 here and 3 below.
    EXPECT_EQ (ui.refCount.load(), 2);

    obj = nullptr;
    EXPECT_EQ (e.queryIEditController (reaperUIEmbedInterfaceID, &obj), Steinberg::kResultOk);
    EXPECT_EQ (ui.refCount.load(), 3);

    // Through the answered interface itself: the same rule, FUnknown's own ID refused.
    auto* answered = static_cast<reaper::IReaperUIEmbedInterface*> (obj);
    void* again = nullptr;
    EXPECT_EQ (answered->queryInterface (reaperUIEmbedInterfaceID, &again), Steinberg::kResultOk);
    EXPECT_EQ (again, obj);
    EXPECT_EQ (ui.refCount.load(), 4);

    again = &ui;
    // The refusal of FUnknown's own ID also holds when asked through the interface that was handed
    // out.
    EXPECT_EQ (answered->queryInterface (funknownID, &again), Steinberg::kNoInterface);
    EXPECT_EQ (again, nullptr);
    EXPECT_EQ (ui.refCount.load(), 4);

    // The audio-processor side keeps JUCE's default: nothing added.
    obj = &ui;
    EXPECT_NE (e.queryIAudioProcessor (reaperUIEmbedInterfaceID, &obj), Steinberg::kResultOk);
    EXPECT_EQ (obj, nullptr);
}

TEST_F (ReaperEmbedTest, ReleaseOnlyCountsAndNeverEndsTheObject)
{
    auto& ui = embed().embeddedUI;
    reaper::IReaperUIEmbedInterface& i = ui;

    EXPECT_EQ (i.addRef(), 2u);
    EXPECT_EQ (i.release(), 1u);
    // Counting goes past zero to -1 without destroying anything, because the UI object lives
    // inside ReaperEmbed and is owned by the processor, not by its count.
    EXPECT_EQ (i.release(), 0u);
    EXPECT_EQ (i.release(), (Steinberg::uint32) -1);
    EXPECT_EQ (ui.refCount.load(), -1);

    EXPECT_EQ (i.embed_message (REAPER_FXEMBED_WM_IS_SUPPORTED, 0, 0), 1);
    EXPECT_EQ (processor.getVST3ClientExtensions(), &embed());
}

TEST_F (ReaperEmbedTest, HostInterfaceIsKeptOnlyWhenTheContextIsReaper)
{
    auto& e = extensions();

    {
        // A host built with false is not REAPER: it is not kept, and its count is left at its
        // initial 1.
        FakeReaperHost other (false);
        e.setIHostApplication (&other);
        EXPECT_EQ (embed().getReaperHost(), nullptr);
        EXPECT_EQ (other.refCount.load(), 1);
    }

    FakeReaperHost reaperHost;
    // A REAPER host is kept with one added reference, so its count goes from 1 to 2.
    e.setIHostApplication (&reaperHost);
    EXPECT_EQ (embed().getReaperHost(), &reaperHost);
    EXPECT_EQ (reaperHost.refCount.load(), 2);

    // A new context replaces the old one, which gets its reference back.
    e.setIHostApplication (nullptr);
    EXPECT_EQ (embed().getReaperHost(), nullptr);
    EXPECT_EQ (reaperHost.refCount.load(), 1);

    e.setIHostApplication (&reaperHost);
    EXPECT_EQ (reaperHost.refCount.load(), 2);
    // Setting the host that is already kept adds no second reference; the count stays at 2.
    e.setIHostApplication (&reaperHost);
    EXPECT_EQ (reaperHost.refCount.load(), 2);

    // Cleared before the local host goes away, since the fixture's processor outlives this body.
    e.setIHostApplication (nullptr);
}

TEST (ReaperEmbed, GivesTheHostInterfaceBackWhenTheProcessorEnds)
{
    FakeReaperHost host;
    {
        ZovezAudioProcessor processor;
        // The count goes to 2 while kept, and falls back to 1 when the processor and its
        // ReaperEmbed are destroyed.
        processor.getVST3ClientExtensions()->setIHostApplication (&host);
        EXPECT_EQ (host.refCount.load(), 2);
    }
    EXPECT_EQ (host.refCount.load(), 1);
}

TEST_F (ReaperEmbedTest, MessagesOutsideTheProtocolAnswerZero)
{
    // The support query does not depend on a host interface being set.
    EXPECT_EQ (message (REAPER_FXEMBED_WM_IS_SUPPORTED), 1) << "supported before any host is known";

    // Each listed number, with non-zero parameters, must give 0.
    for (int msg : { 1, 2, 14, 16, 35, 37, 512, 514, 522, -1 })
        EXPECT_EQ (message (msg, 1, 1), 0) << msg;
}

TEST_F (ReaperEmbedTest, SizeHintsSetLimitsAndLeaveTheReservedIntegers)
{
    // The 40-byte record is read back as ten 32-bit integers. It is prefilled with 0x7F so that
    // untouched bytes can be told apart from written ones.
    unsigned char record[40];
    std::memset (record, 0x7F, sizeof (record));

    // A null record pointer gives 0 and writes nothing.
    EXPECT_EQ (message (REAPER_FXEMBED_WM_GETMINMAXINFO, 0, 0), 0);
    EXPECT_EQ (message (REAPER_FXEMBED_WM_GETMINMAXINFO, 0, reinterpret_cast<std::intptr_t> (record)), 1);

    std::int32_t v[10];
    std::memcpy (v, record, sizeof (v));
    EXPECT_EQ (v[0], 0);
    EXPECT_EQ (v[1], 0);
    // Bytes 8 to 23, which are integers 2 to 5, must keep the 0x7F fill. Integers 0, 1 and 6 to 9
    // are written; the bundle test's minWidth and maxHeight of 40 and 1000 match v[6] and v[9].
    for (int i = 8; i < 24; ++i)
        EXPECT_EQ (record[i], 0x7F) << "reserved byte " << i;
    EXPECT_EQ (v[6], 40);
    EXPECT_EQ (v[7], 24);
    EXPECT_EQ (v[8], 1000);
    EXPECT_EQ (v[9], 1000);
}

TEST_F (ReaperEmbedTest, PaintWithAMissingPointerDrawsNothing)
{
    fake_reaper::FakeBitmap bitmap (20, 10);
    int drawInfo = 0;
    const auto b = reinterpret_cast<std::intptr_t> (static_cast<REAPER_FXEMBED_IBitmap*> (&bitmap));

    // A missing bitmap or a missing info pointer gives 0, and every pixel keeps the fake bitmap's
    // marker.
    EXPECT_EQ (message (REAPER_FXEMBED_WM_PAINT, 0, reinterpret_cast<std::intptr_t> (&drawInfo)), 0);
    EXPECT_EQ (message (REAPER_FXEMBED_WM_PAINT, b, 0), 0);
    EXPECT_EQ (bitmap.pixels, std::vector<std::uint32_t> (200, fake_reaper::FakeBitmap::marker));

    EXPECT_EQ (message (REAPER_FXEMBED_WM_PAINT, b, reinterpret_cast<std::intptr_t> (&drawInfo)), 1);
    EXPECT_EQ (bitmap.pixels.front(), Palette::background.getARGB());
}

//==============================================================================
namespace
{
    /** The click (message 513) against a fake REAPER whose track holds the given chains. */
    struct ClickTest : ReaperEmbedTest
    {
        std::intptr_t click()
        {
            int drawInfo = 0;
            return message (REAPER_FXEMBED_WM_LBUTTONDOWN, 0, reinterpret_cast<std::intptr_t> (&drawInfo));
        }
    };
}

TEST_F (ClickTest, ShowsTheOneMatchingEffectsWindow)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> normal, record;
        // In expectedFx, record-chain entries are numbered from 0x1000000: the second record entry
        // is 0x1000000 + 1.
        int expectedFx;   // -1: nothing shown
    };

    const Case cases[] = {
        { "third in the normal chain", { "VST3: ReaEQ", "VST3: Comp", "{ABCD}Zovez.vst3" }, {}, 2 },
        { "only in the record chain", { "VST3: ReaEQ" }, { "Gate", "VST3: Zovez (Vevizoruduza)" }, 0x1000000 + 1 },
        { "alone on the track", { "zovez" }, {}, 0 },
        { "two instances", { "Zovez", "Gate", "Zovez" }, {}, -1 },
        { "one in each chain", { "Zovez" }, { "Zovez" }, -1 },
        { "another effect with the word in capitals", { "Zovez", "MyZOVEZClone" }, {}, -1 },
        { "no match", { "ReaEQ", "ReaComp" }, {}, -1 },
        { "an identity that cannot be read", { "Zovez", "!" }, {}, -1 },
        { "an empty identity", { "", "Zovez" }, {}, -1 },
        { "an empty track", {}, {}, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeReaperHost host;
        host.normalChain = c.normal;
        host.recordChain = c.record;
        const HostAttachment attached (extensions(), host);

        // The click gives 1 whether or not anything is shown.
        EXPECT_EQ (click(), 1);

        if (c.expectedFx < 0)
        {
            EXPECT_TRUE (host.shows.empty());
        }
        else
        {
            ASSERT_EQ (host.shows.size(), 1u);
            EXPECT_EQ (host.shows[0].track, &host.track);
            EXPECT_EQ (host.shows[0].fx, c.expectedFx);
            EXPECT_EQ (host.shows[0].flag, 3);
        }
    }
}

TEST_F (ClickTest, AsksForTheTrackTheFunctionsAndEveryIdentityInOrder)
{
    FakeReaperHost host;
    host.normalChain = { "A", "Zovez" };
    host.recordChain = { "B" };
    const HostAttachment attached (extensions(), host);

    EXPECT_EQ (click(), 1);

    // The four functions are looked up in this order. The record count is asked for before the
    // normal count, but identities are read in normal-chain order first (0, 1), then the record
    // chain (0x1000000).
    EXPECT_EQ (host.parentSelectors, std::vector<std::uint32_t> { 1 });
    EXPECT_EQ (host.lookups, (std::vector<std::string> { "TrackFX_GetCount", "TrackFX_GetRecCount",
                                                          "TrackFX_GetNamedConfigParm", "TrackFX_Show" }));
    EXPECT_EQ (host.countCalls, (std::vector<std::string> { "rec", "count" }));

    ASSERT_EQ (host.identReads.size(), 3u);
    const int expectedFx[] = { 0, 1, 0x1000000 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (host.identReads[i].fx, expectedFx[i]);
        EXPECT_EQ (host.identReads[i].parm, "fx_ident");
        // Each identity read asks for "fx_ident" into a 1024-byte buffer.
        EXPECT_EQ (host.identReads[i].size, 1024);
    }

    ASSERT_EQ (host.shows.size(), 1u);
    EXPECT_EQ (host.shows[0].fx, 1);

    // Nothing is kept between clicks: a second click searches again.
    host.normalChain = { "Zovez" };
    host.recordChain.clear();
    EXPECT_EQ (click(), 1);
    ASSERT_EQ (host.shows.size(), 2u);
    EXPECT_EQ (host.shows[1].fx, 0);
}

TEST_F (ClickTest, DoesNothingWithoutHostTrackOrAnyOfTheFourFunctions)
{
    // With no host interface, the click still gives 1 and does nothing.
    EXPECT_EQ (click(), 1) << "no host interface";

    {
        FakeReaperHost host;
        host.normalChain = { "Zovez" };
        // Without a track, no function is even looked up.
        host.hasTrack = false;
        const HostAttachment attached (extensions(), host);

        EXPECT_EQ (click(), 1);
        EXPECT_TRUE (host.lookups.empty());
        EXPECT_TRUE (host.shows.empty());
    }

    for (int missing = 0; missing < 4; ++missing)
    {
        SCOPED_TRACE (missing);
        FakeReaperHost host;
        host.normalChain = { "Zovez" };
        // offers indexes the four functions. With any one of them missing, no count is asked for,
        // so all four are looked up before the search starts.
        host.offers[missing] = false;
        const HostAttachment attached (extensions(), host);

        EXPECT_EQ (click(), 1);
        EXPECT_TRUE (host.countCalls.empty());
        EXPECT_TRUE (host.shows.empty());
    }
}

TEST (FindOwnFxIndex, ReadsIdentitiesIntoAClearedBufferAndStopsAtTheFirstFailure)
{
    // The first argument is the normal-chain count and the second the record-chain count. An empty
    // track, or a negative count, gives -1 without calling the reader.
    EXPECT_EQ (findOwnFxIndex (0, 0, [] (int, char*, int) { ADD_FAILURE(); return true; }), -1);
    EXPECT_EQ (findOwnFxIndex (-3, 2, [] (int, char*, int) { ADD_FAILURE(); return true; }), -1);

    // Each read sees a zeroed buffer, whatever the previous one left in it.
    std::vector<int> seen;
    const int index = findOwnFxIndex (2, 1, [&] (int fx, char* buffer, int size)
    {
        seen.push_back (fx);
        EXPECT_EQ (size, 1024);
        for (int i = 0; i < size; ++i)
            EXPECT_EQ (buffer[i], 0) << "byte " << i;

        // Filling the whole buffer leaves fx 0 and fx 1 unterminated; they must not match. Only fx
        // 0x1000000 holds a name that matches, ignoring case.
        std::memset (buffer, fx == 1 ? 'x' : 'y', (size_t) size);   // no terminator at all
        if (fx == 0x1000000)
            std::strcpy (buffer, "zOvEz");
        return true;
    });
    EXPECT_EQ (index, 0x1000000);
    EXPECT_EQ (seen, (std::vector<int> { 0, 1, 0x1000000 }));

    seen.clear();
    // fx 0 reads "Zovez" successfully, but the failed read at fx 1 ends the search with -1 and
    // drops that earlier match.
    EXPECT_EQ (findOwnFxIndex (3, 0, [&] (int fx, char* buffer, int) { seen.push_back (fx); std::strcpy (buffer, "Zovez"); return fx != 1; }), -1);
    EXPECT_EQ (seen, (std::vector<int> { 0, 1 })) << "the search stops at the failed read";
}
