// libFuzzer target: any bytes as the contents of a preset file, loaded through
// the real file path. Message-thread code, run on the fuzzer's thread with one
// processor for the whole run.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = FuzzSupport::processor();

    static const juce::File file = juce::File::createTempFile (".zpreset");

    if (! file.replaceWithData (data, size))
        return 0;

    p.loadPresetFile (file);
    FuzzSupport::checkInvariants (p);

    // An undo after a load must leave the parameters sane too.
    p.undoManager.undo();
    FuzzSupport::checkInvariants (p);
    return 0;
}
