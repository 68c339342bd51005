/*
 * Loads the built plugin binary the way REAPER would and checks that its edit controller answers
 * the embedded-UI interface while talking back to a fake REAPER host. LoadedZovez enters the
 * module and takes the factory. It creates the audio-effect class and the controller class,
 * initialises both with the same host context and connects their connection points both ways. Its
 * destructor undoes these steps in reverse before calling the module's exit function. Ref owns one
 * reference per interface pointer, and the module stays loaded for the whole process.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "FakeReaper.h"

// The VST3 SDK headers are included with these warnings silenced so that they build under the
// project's warning flags.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wconversion", "-Wunused-parameter")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

/*  The built bundle as REAPER meets it: the module's own factory makes the
    component and the edit controller, the two are connected, and REAPER's
    context is given at initialisation. JUCE's hosting shows only the component
    side, so the module is driven by hand here.
*/
namespace
{
    using namespace Steinberg;

    // Holds one reference to a VST3 interface and releases it on destruction; copying is deleted
    // so that no second release can happen. Callers fill p directly from createInstance or
    // queryInterface, which hand over a reference.
    template <typename I>
    struct Ref
    {
        Ref() = default;
        ~Ref() { if (p != nullptr) p->release(); }
        Ref (const Ref&) = delete;
        Ref& operator= (const Ref&) = delete;

        I* operator->() const { return p; }
        I* p = nullptr;
    };

    juce::File bundleBinary()
    {
       #if JUCE_WINDOWS
        return juce::File (ZOVEZ_VST3_PATH).getChildFile ("Contents/x86_64-win/Zovez.vst3");
       #else
        return juce::File (ZOVEZ_VST3_PATH).getChildFile ("Contents/x86_64-linux/Zovez.so");
       #endif
    }

    /** The module, opened once and kept: JUCE's static objects in it are not
        meant to be unloaded and loaded again within one process. */
    juce::DynamicLibrary& bundleModule()
    {
        static juce::DynamicLibrary module (bundleBinary().getFullPathName());
        return module;
    }

    /** The loaded module with its component and controller connected. */
    struct LoadedZovez
    {
        explicit LoadedZovez (FUnknown* hostContext)
        {
            auto& module = bundleModule();
            if (module.getNativeHandle() == nullptr)
                return;

            // GetPluginFactory is only called after the platform entry function has succeeded.
            auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (module.getFunction ("GetPluginFactory"));
           #if JUCE_WINDOWS
            auto entry = reinterpret_cast<bool (*)()> (module.getFunction ("InitDll"));
            if (entry == nullptr || getFactory == nullptr || ! entry())
                return;
           #else
            auto entry = reinterpret_cast<bool (*) (void*)> (module.getFunction ("ModuleEntry"));
            if (entry == nullptr || getFactory == nullptr || ! entry (module.getNativeHandle()))
                return;
           #endif

            // Set only once the entry function has succeeded, so the destructor calls the matching
            // exit function only for a module that was actually entered.
            entered = true;
            factory.p = getFactory();
            if (factory.p == nullptr)
                return;

            // If a category is listed more than once, the last class of that category wins. If a
            // category is missing, its ID stays zeroed, createInstance leaves the pointer null and
            // the check below stops construction.
            TUID componentID {}, controllerID {};
            for (int32 i = 0; i < factory->countClasses(); ++i)
            {
                PClassInfo info;
                factory->getClassInfo (i, &info);
                if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    std::memcpy (componentID, info.cid, sizeof (TUID));
                else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                    std::memcpy (controllerID, info.cid, sizeof (TUID));
            }

            factory->createInstance (componentID, Vst::IComponent_iid, reinterpret_cast<void**> (&component.p));
            factory->createInstance (controllerID, Vst::IEditController_iid, reinterpret_cast<void**> (&controller.p));
            if (component.p == nullptr || controller.p == nullptr)
                return;

            // Both halves get the same context, so the fake REAPER host is what the controller
            // sees at initialisation.
            component->initialize (hostContext);
            controller->initialize (hostContext);

            component->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&componentPoint.p));
            controller->queryInterface (Vst::IConnectionPoint_iid, reinterpret_cast<void**> (&controllerPoint.p));
            if (componentPoint.p == nullptr || controllerPoint.p == nullptr)
                return;

            componentPoint->connect (controllerPoint.p);
            controllerPoint->connect (componentPoint.p);
            // ready is true only when every step succeeded; tests assert on it before touching any
            // pointer.
            ready = true;
        }

        ~LoadedZovez()
        {
            if (ready)
            {
                controllerPoint->disconnect (componentPoint.p);
                componentPoint->disconnect (controllerPoint.p);
            }

            // Terminate runs before any reference is dropped, and the controller goes before the
            // component.
            if (controller.p != nullptr) controller->terminate();
            if (component.p != nullptr) component->terminate();

            release (controllerPoint); release (componentPoint);
            // Resetting each Ref to null here keeps its destructor from releasing a second time.
            // All references are gone before the module's exit function runs below.
            release (controller); release (component); release (factory);

           #if JUCE_WINDOWS
            const char* exitName = "ExitDll";
           #else
            const char* exitName = "ModuleExit";
           #endif

            if (entered)
                if (auto exitFn = reinterpret_cast<bool (*)()> (bundleModule().getFunction (exitName)))
                    exitFn();
        }

        // Releases and nulls, so that the order of teardown is decided here and not by member
        // destruction order.
        template <typename I>
        static void release (Ref<I>& r) { if (r.p != nullptr) { r.p->release(); r.p = nullptr; } }

        bool entered = false, ready = false;
        Ref<IPluginFactory> factory;
        Ref<Vst::IComponent> component;
        Ref<Vst::IEditController> controller;
        Ref<Vst::IConnectionPoint> componentPoint, controllerPoint;
    };
}

TEST (ReaperBundle, EditControllerAnswersTheEmbeddedUIAndReachesReaper)
{
    fake_reaper::FakeReaperHost reaperHost;
    // Zovez sits at index 1 of the normal chain, which is what the click later shows.
    reaperHost.normalChain = { "VST3: ReaEQ", "VST3: Zovez (Vevizoruduza)" };

    LoadedZovez zovez (&reaperHost);
    ASSERT_TRUE (zovez.ready) << bundleBinary().getFullPathName();

    void* obj = nullptr;
    ASSERT_EQ (zovez.controller->queryInterface (reaperUIEmbedInterfaceID, &obj), kResultOk);
    ASSERT_NE (obj, nullptr);
    // Declared after zovez, so this reference is released before the module is torn down.
    Ref<reaper::IReaperUIEmbedInterface> embedded;
    embedded.p = static_cast<reaper::IReaperUIEmbedInterface*> (obj);

    // The component side does not answer it.
    void* fromComponent = nullptr;
    EXPECT_NE (zovez.component->queryInterface (reaperUIEmbedInterfaceID, &fromComponent), kResultOk);
    EXPECT_EQ (fromComponent, nullptr);

    EXPECT_EQ (embedded->embed_message (REAPER_FXEMBED_WM_IS_SUPPORTED, 0, 0), 1);
    // An unknown message number gives 0 rather than 1.
    EXPECT_EQ (embedded->embed_message (1, 0, 0), 0);

    REAPER_FXEMBED_SizeHints hints {};
    EXPECT_EQ (embedded->embed_message (REAPER_FXEMBED_WM_GETMINMAXINFO, 0, reinterpret_cast<std::intptr_t> (&hints)), 1);
    EXPECT_EQ (hints.minWidth, 40);
    EXPECT_EQ (hints.maxHeight, 1000);

    fake_reaper::FakeBitmap bitmap (100, 40);
    int drawInfo = 0;
    EXPECT_EQ (embedded->embed_message (REAPER_FXEMBED_WM_PAINT,
                                        reinterpret_cast<std::intptr_t> (static_cast<REAPER_FXEMBED_IBitmap*> (&bitmap)),
                                        reinterpret_cast<std::intptr_t> (&drawInfo)), 1);
    EXPECT_EQ (bitmap.at (0, 0), 0xff0d0b12u) << "the view's background";

    // The host context given at initialisation is REAPER's: the click shows
    // the one effect on the track that is Zovez.
    EXPECT_EQ (embedded->embed_message (REAPER_FXEMBED_WM_LBUTTONDOWN, 0, reinterpret_cast<std::intptr_t> (&drawInfo)), 1);
    ASSERT_EQ (reaperHost.shows.size(), 1u);
    EXPECT_EQ (reaperHost.shows[0].fx, 1);
    // Index 1 matches the position of the Zovez entry in normalChain above.
    EXPECT_EQ (reaperHost.shows[0].flag, 3);
}
