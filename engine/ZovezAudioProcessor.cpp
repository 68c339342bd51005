/*
 * Runs the plug-in instance: the constructor caches each parameter's raw-value pointer and starts
 * the FIR builder thread, and the destructor stops that thread before freeing any kernel. Each
 * processBlock refreshes a ProcessingSnapshot, rereading parameters only when their change count
 * has moved, and hands it to the engine. It then takes any kernel waiting in the builder's
 * one-slot mailbox and reports latency before processing the buffer in place, chunk by chunk.
 * Along the way it writes a mono input trace, delayed by the latency, and a mono output trace into
 * a lock-free FIFO that the message thread drains through readAnalyserSamples.
 */
#include "ZovezAudioProcessor.h"

#include "ParameterLayout.h"
#include "reaper/ReaperEmbed.h"

#include <cmath>

namespace
{
    // A host may send anything; a non-finite raw value reads as the parameter's default.
    float loadOr (const std::atomic<float>* p, float fallback) noexcept
    {
        // getRawParameterValue gives null for an ID the tree does not hold, so a missing parameter
        // reads as its fallback.
        if (p == nullptr)
            return fallback;

        const float v = p->load();
        return std::isfinite (v) ? v : fallback;
    }

    // The value must not be NaN, since NaN fails both comparisons and passes through unclamped;
    // callers pass loadOr results, which are finite.
    int truncateClamped (float v, int lo, int hi) noexcept
    {
        // Clamp in float first so the conversion to int is always defined.
        const float c = v < (float) lo ? (float) lo : (v > (float) hi ? (float) hi : v);
        // Truncates toward zero rather than rounding: 1.9 gives 1, and 3.7 with hi 2 gives 2.
        return (int) c;
    }
}

// Builds the stereo-in, stereo-out processor and caches every parameter pointer once, so the audio
// thread never looks a parameter up by its string ID.
ZovezAudioProcessor::ZovezAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "STATE", createParameterLayout())
{
    // The seven pointers of a band follow bandParamSuffixes in order, and readBandParameters reads
    // them by position: enabled, type, frequency, gain, Q, slope, channel.
    for (int b = 0; b < BandSnapshot::numBands; ++b)
        for (int k = 0; k < numBandParams; ++k)
            bandParamValues[b][k] = apvts.getRawParameterValue (bandParamID (b, bandParamSuffixes[k]));

    scaleParam = apvts.getRawParameterValue ("scale");
    outputParam = apvts.getRawParameterValue ("output");
    matchParam = apvts.getRawParameterValue ("match");
    bypassParam = apvts.getRawParameterValue ("bypass");
    deltaParam = apvts.getRawParameterValue ("delta");
    monitorParam = apvts.getRawParameterValue ("monitor");

    // Started only in the body, after every cached pointer above is set.
    firBuilder.startThread();
}

ZovezAudioProcessor::~ZovezAudioProcessor()
{
    // Waits up to 4000 ms for the builder to leave run().
    firBuilder.stopThread (4000);

    // The builder has stopped: this thread is now the only one touching kernels.
    delete pendingKernel.exchange (nullptr);

    // The retire rings are emptied last, so kernels these release and park steps leave there are
    // deleted as well.
    for (int i = 0; i < 2; ++i)
        engine.getConvolver (i).releaseKernels();

    engine.parkKernel (nullptr);

    for (int i = 0; i < 2; ++i)
        engine.getConvolver (i).retired().deleteAll();

    engine.retiredKernels.deleteAll();
}

juce::VST3ClientExtensions* ZovezAudioProcessor::getVST3ClientExtensions()
{
    if (reaperEmbed == nullptr)
        reaperEmbed = std::make_unique<ReaperEmbed> (*this);

    return reaperEmbed.get();
}

juce::AudioProcessorParameter* ZovezAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

// Accepts only a matching mono/mono or stereo/stereo main layout.
bool ZovezAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet()
        && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

ZovezAudioProcessor::ParameterChangeCount::ParameterChangeCount (juce::AudioProcessorValueTreeState& apvts)
    : state (apvts)
{
    // Parameters that are not RangedAudioParameter have no paramID to listen by and are skipped.
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            state.addParameterListener (ranged->paramID, this);
}

ZovezAudioProcessor::ParameterChangeCount::~ParameterChangeCount()
{
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            state.removeParameterListener (ranged->paramID, this);
}

void ZovezAudioProcessor::readBandParameters (BandSnapshot& snapshot) const noexcept
{
    // A default BandParams supplies the fallback for non-finite frequency, gain and Q values.
    const BandParams defaults;

    for (int b = 0; b < BandSnapshot::numBands; ++b)
    {
        auto* const* v = bandParamValues[b];
        auto& band = snapshot.bands[b];

        // Boolean parameters count as on above 0.5.
        band.enabled = loadOr (v[0], 0.0f) > 0.5f;
        band.type = truncateClamped (loadOr (v[1], 0.0f), 0, FilterType::count - 1);
        band.frequency = (double) loadOr (v[2], (float) defaults.frequency);
        band.gainDb = (double) loadOr (v[3], (float) defaults.gainDb);
        band.q = (double) loadOr (v[4], (float) defaults.q);
        // The slope parameter is an index into cutSlopes; the clamp keeps it inside the table
        // whatever the host sends.
        band.slopeDbPerOct = cutSlopes[truncateClamped (loadOr (v[5], (float) defaultCutSlopeIndex), 0, numCutSlopes - 1)];
        band.channel = truncateClamped (loadOr (v[6], 0.0f), 0, ChannelMode::count - 1);
    }

    // Percent to a factor: 100 gives 1.0, 50 gives 0.5.
    snapshot.scale = (double) loadOr (scaleParam, 100.0f) * 0.01;
}

void ZovezAudioProcessor::readParameters (ProcessingSnapshot& s) const noexcept
{
    readBandParameters (s.bands);
    s.levelMatch = loadOr (matchParam, 1.0f) > 0.5f;
    s.outputDb = (double) loadOr (outputParam, 0.0f);
    s.bypass = loadOr (bypassParam, 0.0f) > 0.5f;
    s.delta = loadOr (deltaParam, 0.0f) > 0.5f;
    s.monitor = truncateClamped (loadOr (monitorParam, 0.0f), 0, ChannelMode::count - 1);
}

BandSnapshot ZovezAudioProcessor::getBandSnapshot() const noexcept
{
    BandSnapshot snapshot;
    readBandParameters (snapshot);
    return snapshot;
}

ProcessingSnapshot ZovezAudioProcessor::getProcessingSnapshot() const noexcept
{
    ProcessingSnapshot s;
    readParameters (s);
    s.listenedBand = listenedBand.load();
    s.mode = juce::jlimit (0, EqMode::count - 1, mode.load());
    return s;
}

const ProcessingSnapshot& ZovezAudioProcessor::updateBlockSnapshot (bool readAll) noexcept
{
    // Some 170 values scattered over as many parameter objects: most blocks
    // find none of them changed and read none.
    const uint32_t changes = parameterChanges.get();

    // Only equality is tested, so a wrapped uint32_t count still signals a change; readAll forces
    // a full read in prepareToPlay.
    if (readAll || changes != blockSnapshotChanges)
    {
        blockSnapshotChanges = changes;
        readParameters (blockSnapshot);
    }

    // Neither is a parameter, so the change count does not cover them and they are read every
    // block.
    blockSnapshot.listenedBand = listenedBand.load();
    blockSnapshot.mode = juce::jlimit (0, EqMode::count - 1, mode.load());
    return blockSnapshot;
}

void ZovezAudioProcessor::setMode (int newMode)
{
    const int m = juce::jlimit (0, EqMode::count - 1, newMode);
    mode.store (m);
    // Written with no undo manager, so a mode change is saved with the state but never undone.
    apvts.state.setProperty ("mode", m, nullptr);
    wakeFirBuilder();
}

void ZovezAudioProcessor::wakeFirBuilder()
{
    firBuilder.notify();
}

void ZovezAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The chunk is never below 512 samples, whatever block size the host announces.
    const auto n = (size_t) std::max (samplesPerBlock, 512);
    analyserPre.assign (n, 0.0f);

    engine.prepare (sampleRate);
    engine.setSnapshot (updateBlockSnapshot (true));

    analyserFifo.reset();
    // One slot more than the longest lag, so a lag of delaySize - 1 still reads a distinct slot.
    analyserDelay.assign ((size_t) (firLengthRateFactor (sampleRate) * 36864 + 1), 0.0f);
    analyserDelayPos = 0;

    builderSampleRate = sampleRate;
    monoInput = getTotalNumInputChannels() < 2;
    ++prepareCount;
    firBuilder.notify();

    // Told to the host here unconditionally; later blocks report it through reportLatency only
    // when it changes.
    currentLatency = engine.getLatency();
    setLatencySamples (currentLatency);
}

void ZovezAudioProcessor::acceptPendingKernel() noexcept
{
    const int current = engine.getCurrentMode();
    const int target = engine.getTargetMode();

    // A kernel given to a convolver needs one to two partition periods to take
    // over, and a newer one given meanwhile would displace it and its work. So
    // while the running convolver still has a kernel waiting, the newest design
    // stays in the mailbox, where the builder may replace it with a newer one.
    if (target == current && current != EqMode::zeroLatency && engine.convolverFor (current).getNextKernel() != nullptr)
        return;

    // From here this thread owns k until it passes it to a convolver, the parking slot or the
    // retire ring.
    FirKernel* k = pendingKernel.exchange (nullptr);
    if (k == nullptr)
        return;

    const double fs = engine.getSampleRate();
    // A kernel designed for another length or sample rate, such as one built before a prepare that
    // changed the rate, fails this test.
    const auto fits = [k, fs] (int m) { return k->length == firLengthFor (m, fs) && k->sampleRate == fs; };

    // The running mode takes the kernel directly, a pending mode switch parks it for the target
    // mode, and anything else (a zero-latency target or a misfit) is retired.
    if (target == current && current != EqMode::zeroLatency && fits (current))
        engine.convolverFor (current).setKernel (k);
    else if (target != current && target != EqMode::zeroLatency && fits (target))
        engine.parkKernel (k);
    else
        engine.retiredKernels.push (k);
}

void ZovezAudioProcessor::reportLatency (int latency)
{
    if (latency != currentLatency)
    {
        currentLatency = latency;
        setLatencySamples (latency);
    }
}

void ZovezAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numIn = getTotalNumInputChannels();
    // Before prepareToPlay analyserPre is empty, so the buffer passes through untouched.
    if (numIn == 0 || analyserPre.empty() || buffer.getNumChannels() == 0)
        return;

    const bool stereo = numIn >= 2 && buffer.getNumChannels() >= 2;
    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;
    const bool analyserOn = analyserEnabled.load();
    const int numSamples = buffer.getNumSamples();

    // Order matters: the snapshot first, then held and pending kernels, then the latency, which
    // may change with a mode switch.
    engine.setSnapshot (updateBlockSnapshot (false));
    engine.offerHeldKernels();
    acceptPendingKernel();
    reportLatency (engine.getLatency());

    const int W = (int) analyserPre.size();
    const int delaySize = (int) analyserDelay.size();

    // With 1200 samples and W = 512 the chunks are 512, 512 and 176.
    for (int offset = 0; offset < numSamples; offset += W)
    {
        const int chunk = std::min (numSamples - offset, W);
        float* outL = left + offset;
        float* outR = stereo ? right + offset : nullptr;
        const float* inL = outL;
        const float* inR = outR;
        float* pre = analyserPre.data();
        const bool delayed = currentLatency > 0 && delaySize > 0;

        // What of the chunk the analyser's FIFO takes: what fits now (its
        // reader only ever frees space). With nobody reading, nothing.
        const int toAnalyse = analyserOn ? std::min (chunk, analyserFifo.getFreeSpace()) : 0;

        // The input trace: only needed for what the analyser takes, or to keep
        // its delay line running. Taken before the engine overwrites the input.
        if (toAnalyse > 0 || delayed)
        {
            // The delay line needs every sample of the chunk to stay continuous; without it only
            // the part the FIFO takes is traced.
            const int traced = delayed ? chunk : toAnalyse;

            if (stereo)
                for (int i = 0; i < traced; ++i)
                    pre[i] = (inR[i] + inL[i]) * 0.5f;
            else
                std::copy (inL, inL + traced, pre);
        }

        if (delayed)
        {
            // The input trace is delayed by the reported latency so it lines up with the output.
            const int lag = std::min (currentLatency, delaySize - 1);

            for (int i = 0; i < chunk; ++i)
            {
                analyserDelay[(size_t) analyserDelayPos] = pre[i];
                pre[i] = analyserDelay[(size_t) ((analyserDelayPos - lag + delaySize) % delaySize)];
                if (++analyserDelayPos == delaySize)
                    analyserDelayPos = 0;
            }
        }

        // In place: the engine converts to double and back in its own passes.
        engine.process (outL, outR, chunk);

        if (toAnalyse > 0)
        {
            int start1, size1, start2, size2;
            // The ring may wrap, giving two regions; the second continues from source index size1.
            analyserFifo.prepareToWrite (toAnalyse, start1, size1, start2, size2);

            const auto fill = [&] (int start, int size, int j0)
            {
                for (int j = 0; j < size; ++j)
                {
                    const int src = j0 + j;
                    analyserBuffers[0][start + j] = analyserPre[(size_t) src];
                    // The output trace is read after engine.process, so it holds the processed
                    // samples.
                    analyserBuffers[1][start + j] = stereo ? (outR[src] + outL[src]) * 0.5f : outL[src];
                }
            };

            fill (start1, size1, 0);
            fill (start2, size2, size1);
            analyserFifo.finishedWrite (size1 + size2);
        }
    }

    // Published for the editor after the whole buffer is done.
    levelMatchGainDb = (float) engine.getLevelMatchGainDb();

    // The engine's flag is cleared and the shared flag raised, so a clip is reported once per
    // occurrence.
    if (engine.clipped)
    {
        engine.clipped = false;
        clipped = true;
    }
}

int ZovezAudioProcessor::readAnalyserSamples (float* pre, float* post, int maxSamples)
{
    // Never asks for more than is ready, so prepareToRead returns exactly n samples across its two
    // regions.
    const int n = std::min (maxSamples, analyserFifo.getNumReady());
    if (n <= 0)
        return 0;

    int start1, size1, start2, size2;
    analyserFifo.prepareToRead (n, start1, size1, start2, size2);

    std::copy_n (analyserBuffers[0] + start1, size1, pre);
    std::copy_n (analyserBuffers[1] + start1, size1, post);
    std::copy_n (analyserBuffers[0] + start2, size2, pre + size1);
    std::copy_n (analyserBuffers[1] + start2, size2, post + size1);

    analyserFifo.finishedRead (size1 + size2);
    return size1 + size2;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZovezAudioProcessor();
}
