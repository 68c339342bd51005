#include "ZovezAudioProcessor.h"

#include "FirKernel.h"
#include "LinearPhaseDesign.h"

void ZovezAudioProcessor::FirBuilder::freeRetiredKernels()
{
    // This thread is the only consumer of the three rings and the only place
    // kernels are freed while the processor lives.
    auto& eq = owner.engine;

    for (bool freedAny = true; freedAny;)
    {
        freedAny = false;

        for (auto* ring : { &eq.getConvolver (0).retired(), &eq.getConvolver (1).retired(), &eq.retiredKernels })
        {
            while (FirKernel* k = ring->pop())
            {
                delete k;
                freedAny = true;
            }
        }
    }
}

void ZovezAudioProcessor::FirBuilder::run()
{
    // The inputs of the last design; a pass in zero latency forgets the mode,
    // so coming back to a linear mode always rebuilds.
    LinearPhaseDesignInputs last;

    while (! threadShouldExit())
    {
        freeRetiredKernels();

        LinearPhaseDesignInputs now;
        now.mode = juce::jlimit (0, EqMode::count - 1, owner.mode.load());
        now.prepareCount = owner.prepareCount.load();
        now.sampleRate = owner.builderSampleRate.load();
        now.monoInput = owner.monoInput.load();
        now.snapshot = owner.getBandSnapshot();

        if (now.wantsKernel() && now != last)
        {
            auto kernel = designLinearPhaseKernel (now.snapshot, now.mode, now.sampleRate, now.monoInput,
                                                   [this] { return threadShouldExit(); });

            if (kernel == nullptr)
                return;   // asked to exit in the middle of a design

            // A kernel still in the mailbox was never taken by the audio thread.
            delete owner.pendingKernel.exchange (kernel.release());
            last = now;
        }

        wait (30);
        last.mode = now.mode;
    }
}
