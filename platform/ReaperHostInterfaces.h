#pragma once

/*  What the plug-in relies on of REAPER's VST3-side interfaces: the embedded-UI
    interface its edit controller answers, the host-application interface REAPER
    offers through the VST3 host context, the bitmap and size-hint records of the
    embedded-UI messages, and the four API functions the click calls.

    Only what the plug-in uses is declared, in the order and with the layout the
    plug-in depends on; everything else of REAPER's interfaces is left out. The
    virtual tables must match REAPER's own, so nothing may be reordered.
*/

#include <juce_core/system/juce_CompilerWarnings.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wconversion")
#include <pluginterfaces/base/funknown.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstdint>

//==============================================================================
/*  Interface IDs, built from their GUIDs with the VST3 SDK's own macro, so they
    lie in memory as every VST3 host of the platform lays out TUIDs: on Windows
    {049BF9E7-BC74-EAD0-C410-1E867F725981} is the bytes
    E7 F9 9B 04 74 BC D0 EA C4 10 1E 86 7F 72 59 81. They are compared as raw bytes.
*/
inline const Steinberg::TUID reaperUIEmbedInterfaceID      = INLINE_UID (0x049BF9E7, 0xBC74EAD0, 0xC4101E86, 0x7F725981);
inline const Steinberg::TUID reaperHostApplicationID       = INLINE_UID (0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);

/** True when two 16-byte interface IDs are the same bytes. */
inline bool sameInterfaceID (const Steinberg::TUID a, const Steinberg::TUID b) noexcept
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;

    return true;
}

//==============================================================================
// COM-style interfaces: FUnknown has no virtual destructor by design, since
// objects are ended through release(), never deleted through an interface.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

namespace reaper
{
    /** The interface REAPER asks the edit controller for when it wants to show a
        plug-in's picture in its track and mixer panels. REAPER calls it on its
        user-interface thread.
    */
    class IReaperUIEmbedInterface : public Steinberg::FUnknown
    {
    public:
        /** One embedded-UI message; parm2 and parm3 carry pointers or values
            depending on the message. */
        virtual std::intptr_t PLUGIN_API embed_message (int msg, std::intptr_t parm2, std::intptr_t parm3) = 0;

    protected:
        ~IReaperUIEmbedInterface() = default;
    };
}

/** REAPER's host-application interface, found through the VST3 host context.
    Only its first two operations are used.
*/
class IReaperHostApplication : public Steinberg::FUnknown
{
public:
    /** The address of a REAPER API function by name, or null. */
    virtual void* PLUGIN_API getReaperApi (const char* functionName) = 0;

    /** Selector 1 gives the track that holds this plug-in instance (may be null). */
    virtual void* PLUGIN_API getReaperParent (std::uint32_t selector) = 0;

protected:
    ~IReaperHostApplication() = default;
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

//==============================================================================
/*  Embedded-UI message numbers as REAPER sends them. */
constexpr int REAPER_FXEMBED_WM_IS_SUPPORTED  = 0;
constexpr int REAPER_FXEMBED_WM_PAINT         = 0x0F;
constexpr int REAPER_FXEMBED_WM_GETMINMAXINFO = 0x24;
constexpr int REAPER_FXEMBED_WM_LBUTTONDOWN   = 0x201;

/** The bitmap the paint message draws into: 32-bit pixels, rows rowSpan pixels
    apart, bottom row first when flipped.
*/
class REAPER_FXEMBED_IBitmap
{
public:
   #if defined (_WIN32) && ! defined (_MSC_VER)
    // REAPER for Windows is built with MSVC, whose virtual destructor takes one
    // slot of the virtual table; GCC's ABI (MinGW) would give it two and shift
    // every call below. One plain slot stands in for it; the plug-in never
    // deletes REAPER's bitmap.
    virtual void destructorSlot() {}

protected:
    ~REAPER_FXEMBED_IBitmap() = default;

public:
   #else
    virtual ~REAPER_FXEMBED_IBitmap() = default;
   #endif

    virtual std::uint32_t* getBits() = 0;
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual int getRowSpan() = 0;     // pixels, not bytes
    virtual bool isFlipped() = 0;     // row 0 is the bottom row

    // Two operations of REAPER's bitmap that the plug-in never calls; they only
    // keep the place of Extended in the virtual table.
    virtual void reservedOperation1() = 0;
    virtual void reservedOperation2() = 0;

    virtual std::intptr_t Extended (int code, void* data) = 0;
};

/** Extended code: the host's advisory scaling in 24.8 fixed point (256 = 100 %), data null. */
constexpr int REAPER_FXEMBED_EXT_GET_ADVISORY_SCALING = 0x2003;

/** Size limits the view asks for (message 36): ten consecutive 32-bit ints. */
struct REAPER_FXEMBED_SizeHints
{
    std::int32_t preferredAspect;
    std::int32_t minimumAspect;
    std::int32_t reserved[4];
    std::int32_t minWidth;
    std::int32_t minHeight;
    std::int32_t maxWidth;
    std::int32_t maxHeight;
};

static_assert (sizeof (REAPER_FXEMBED_SizeHints) == 40, "ten packed 32-bit integers");

//==============================================================================
/*  The REAPER API functions the click uses, as found by getReaperApi. A track is
    an opaque pointer of REAPER's. Effect indices: i for the i-th effect of the
    normal chain, recordChainFx + i for the i-th of the record (input) chain.
*/
namespace ReaperApi
{
    using TrackFX_GetCount           = int  (*) (void* track);
    using TrackFX_GetRecCount        = int  (*) (void* track);
    using TrackFX_GetNamedConfigParm = bool (*) (void* track, int fx, const char* parameterName, char* buffer, int bufferSize);
    using TrackFX_Show               = void (*) (void* track, int fx, int showFlag);

    constexpr int recordChainFx = 0x1000000;
    constexpr int showFloatingWindow = 3;          // TrackFX_Show's flag for the effect's own window
    constexpr std::uint32_t parentTrack = 1;       // getReaperParent selector
}
