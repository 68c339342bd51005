// libFuzzer target: any bytes as a host state blob. Message-thread code, run
// on the fuzzer's thread with one processor for the whole run.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return 0;

    auto& p = FuzzSupport::processor();
    p.setStateInformation (data, static_cast<int> (size));
    FuzzSupport::checkInvariants (p);

    // Whatever was taken in must save again.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    if (saved.getSize() <= 9)
        __builtin_trap();

    return 0;
}
