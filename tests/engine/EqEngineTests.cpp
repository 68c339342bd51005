/*
 * Tests EqEngine, the stereo processing engine, by feeding it synthetic sines or constant buffers
 * at 48 kHz and checking the output sample by sample. The helpers build each test: sines makes a
 * two-channel signal, withBell makes a snapshot whose only active band is a bell, Engine prepares
 * an engine and applies its first snapshot, and run processes in blocks. Because run calls
 * setSnapshot before every block, snapshot changes take effect at block boundaries. The tests
 * cover delta silence, bypass alignment, gain glide, mode-switch fades, non-finite input,
 * clipping, float/double parity, monitor fold-down and band listening.
 */
#include <gtest/gtest.h>

#include "engine/BandFilterBank.h"
#include "engine/EqEngine.h"
#include "engine/FirKernel.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
    // Every time in the assertions is derived from this rate: 10 ms is 480 samples and 20 ms is
    // 960.
    constexpr double fs = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    struct Signal
    {
        std::vector<double> left, right;
    };

    // The right channel carries a 0.3 rad phase offset, so the channels differ even at the same
    // frequency; the listening test relies on this when it expects a mid amplitude of
    // amp·cos(0.15).
    Signal sines (int n, double fl, double fr, double amp = 0.25)
    {
        Signal s { std::vector<double> ((size_t) n), std::vector<double> ((size_t) n) };
        for (int i = 0; i < n; ++i)
        {
            s.left[(size_t) i] = amp * std::sin (2.0 * pi * fl * i / fs);
            s.right[(size_t) i] = amp * std::sin (2.0 * pi * fr * i / fs + 0.3);
        }
        return s;
    }

    // Level match is switched off so that automatic gain compensation cannot change the levels the
    // tests measure; only band 0 is configured.
    ProcessingSnapshot withBell (double gainDb, double frequency = 1000.0, int channel = ChannelMode::stereo)
    {
        ProcessingSnapshot s;
        s.levelMatch = false;
        auto& b = s.bands.bands[0];
        b.enabled = true;
        b.type = FilterType::bell;
        b.frequency = frequency;
        b.gainDb = gainDb;
        b.q = 1.0;
        b.channel = channel;
        return s;
    }

    /** Runs a signal through the engine in blocks, re-applying the snapshot before every block. */
    void run (EqEngine& engine, const ProcessingSnapshot& s, Signal& x, int blockSize, bool stereo = true)
    {
        const int n = (int) x.left.size();
        // The last block is shorter when blockSize does not divide the length: 60000 samples in
        // blocks of 333 give 180 full blocks and a final block of 60.
        for (int off = 0; off < n; off += blockSize)
        {
            engine.setSnapshot (s);
            engine.process (x.left.data() + off, stereo ? x.right.data() + off : nullptr, std::min (blockSize, n - off));
        }
    }

    /** An engine already in the given mode, its first snapshot applied at once. */
    struct Engine
    {
        // prepare must run before the first setSnapshot, because it sets the sample rate the
        // snapshot is applied at.
        explicit Engine (const ProcessingSnapshot& first)
        {
            engine.prepare (fs);
            engine.setSnapshot (first);
        }

        EqEngine engine;
    };
}

TEST (EqEngine, DeltaWithNoBandActiveIsExactSilenceInEveryMode)
{
    // Block size 333 is neither a power of two nor a multiple of the 256-sample sub-block, so
    // block-boundary handling is exercised as well.
    for (int mode : { EqMode::zeroLatency, EqMode::linear, EqMode::linearHQ })
    {
        ProcessingSnapshot s;
        s.delta = true;
        s.mode = mode;
        Engine e (s);

        auto x = sines (60000, 440.0, 3000.0, 0.5);
        run (e.engine, s, x, 333);

        for (size_t i = 0; i < x.left.size(); ++i)
        {
            // The check is exact equality, not a tolerance: the delta output of a flat chain must
            // cancel to true zero.
            ASSERT_EQ (x.left[i], 0.0) << "mode " << mode << " sample " << i;
            ASSERT_EQ (x.right[i], 0.0) << "mode " << mode << " sample " << i;
        }
    }
}

TEST (EqEngine, BypassSettlesToTheExactlyDelayedInputWithin10ms)
{
    for (int mode : { EqMode::zeroLatency, EqMode::linear })
    {
        auto s = withBell (9.0);
        s.mode = mode;
        Engine e (s);

        const auto input = sines (40000, 1000.0, 500.0);
        auto x = input;
        const int switchAt = 20000;
        // The latency is read before bypass is switched on; the check below expects the bypassed
        // output to be delayed by this same amount.
        const int latency = e.engine.getLatency();

        for (int off = 0; off < (int) x.left.size(); off += 100)
        {
            // Bypass switches on at a block boundary, because 20000 is a multiple of the
            // 100-sample block size.
            s.bypass = off >= switchAt;
            e.engine.setSnapshot (s);
            e.engine.process (x.left.data() + off, x.right.data() + off, 100);
        }

        // Checking starts 480 samples (10 ms) after the switch, so the fade must be complete by
        // then. From that point the output must be bit-identical to the input delayed by the
        // latency, and zero during the first latency samples.
        for (int i = switchAt + 480; i < (int) x.left.size(); ++i)
        {
            const double expectedL = i >= latency ? input.left[(size_t) (i - latency)] : 0.0;
            const double expectedR = i >= latency ? input.right[(size_t) (i - latency)] : 0.0;
            ASSERT_EQ (x.left[(size_t) i], expectedL) << i;
            ASSERT_EQ (x.right[(size_t) i], expectedR) << i;
        }

        // Still fading 1 ms before the 10 ms are over (the linear modes pass the
        // delayed input here, having no kernel, so only zero latency shows it).
        const int j = switchAt + 430;
        if (mode == EqMode::zeroLatency)
        {
            EXPECT_NE (x.left[(size_t) j], input.left[(size_t) j]);
        }
    }
}

// The output gain of 20·log10(2) dB is a ×2 target; the snapshot's initial outputDb is assumed to
// be unity.
TEST (EqEngine, OutputGainGlidesWithA20msTimeConstant)
{
    ProcessingSnapshot s;
    s.levelMatch = false;
    Engine e (s);

    // Constant input makes the gain readable sample by sample.
    Signal x { std::vector<double> (9600, 0.1), std::vector<double> (9600, 0.1) };
    s.outputDb = 20.0 * std::log10 (2.0);
    run (e.engine, s, x, 256);

    for (int i : { 0, 479, 959, 1919, 4799 })
    {
        // This is a per-sample one-pole glide from 1 toward 2 with τ = 960 samples. At i = 959,
        // for example, the gain is 2 − e^−1 ≈ 1.632.
        const double expected = 2.0 - std::exp (-(i + 1) / (0.02 * fs));   // one pole from 1 to 2
        EXPECT_NEAR (x.left[(size_t) i] / 0.1, expected, 1e-6) << i;
    }

    EXPECT_NEAR (x.left.back() / 0.1, 2.0 - std::exp (-9600.0 / (0.02 * fs)), 1e-6);
}

// Switching to linear mode fades the output out over 480 samples in steps of 1/480. Sample 0
// already carries the first step, and sample 239 sits at 0.5·(1 − 240/480) = 0.25.
TEST (EqEngine, ModeSwitchFadesOutStaysSilentToTheNextSubBlockAndFadesIn)
{
    ProcessingSnapshot s;
    s.levelMatch = false;
    Engine e (s);

    Signal x { std::vector<double> (4096, 0.5), std::vector<double> (4096, 0.5) };
    s.mode = EqMode::linear;
    run (e.engine, s, x, 1024);

    // 10 ms out: samples 0..479 fade to zero.
    EXPECT_NEAR (x.left[0], 0.5 * (1.0 - 1.0 / 480.0), 1e-12);
    EXPECT_NEAR (x.left[239], 0.25, 1e-9);
    EXPECT_GT (x.left[478], 0.0);

    // Silence up to the start of the next 256-sample sub-block (512), and then
    // the convolver passes the input delayed by its latency: still silence.
    for (int i = 480; i < 4096; ++i)
        ASSERT_EQ (x.left[(size_t) i], 0.0) << i;

    EXPECT_EQ (e.engine.getCurrentMode(), EqMode::linear);
    // A latency of 9216 samples exceeds the 4096-sample run, so the delayed signal never arrives
    // and the rest of the buffer stays zero.
    EXPECT_EQ (e.engine.getLatency(), 9216);
}

// The switch point is found from the output itself, as the first non-zero sample after the
// 480-sample fade-out.
TEST (EqEngine, SwitchingIntoZeroLatencyFadesInOnFiltersThatAreNotClearedAgain)
{
    // Reference: the same bell, snapped once, fed the input with the engine's fade-in.
    for (int blockSize : { 64, 256, 441, 512 })
    {
        auto s = withBell (12.0, 1000.0);
        s.mode = EqMode::linear;
        Engine e (s);

        const int n = 8192;
        const auto input = sines (n, 1000.0, 1000.0, 0.2);
        auto x = input;

        s.mode = EqMode::zeroLatency;
        run (e.engine, s, x, blockSize);

        // Where the switch happened: the first sub-block boundary after the fade-out.
        int switchAt = -1;
        for (int i = 480; i < n; ++i)
            if (x.left[(size_t) i] != 0.0) { switchAt = i; break; }

        // The switch must land where a 256-sample sub-block begins within a host block. With
        // blocks of 441, for instance, that is offset 0 or 256 inside a block.
        ASSERT_EQ ((switchAt % blockSize) % 256, 0) << "switches where a sub-block starts";

        BandFilterBank reference;
        reference.prepare (fs);

        std::vector<double> l ((size_t) (n - switchAt)), r ((size_t) (n - switchAt));
        double gain = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
        {
            // The reference fade-in adds 1/480 per sample before it is applied, so its first
            // sample already has gain 1/480; the engine's ramp has to match this.
            gain = std::min (gain + 1.0 / (0.01 * fs), 1.0);
            l[i] = input.left[(size_t) switchAt + i] * gain;
            r[i] = input.right[(size_t) switchAt + i] * gain;
        }

        for (size_t off = 0; off < l.size(); off += (size_t) blockSize)
        {
            // The reference is refed its bands before every block, the same way run refeeds the
            // engine's snapshot. The filter starts fresh at the switch point, matching filters
            // that are not cleared again.
            reference.setBands (s.bands);
            reference.run (l.data() + off, r.data() + off, (int) std::min ((size_t) blockSize, l.size() - off));
        }

        double maxError = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
            maxError = std::max (maxError, std::abs (x.left[(size_t) switchAt + i] - l[i]));

        EXPECT_LT (maxError, 1e-9) << "block size " << blockSize;
    }
}

// The snapshot is flat, so finite samples pass through unchanged. This is why the neighbours of
// the bad samples stay at exactly 0.5.
TEST (EqEngine, NonFiniteInputBecomesZeroAtThatSample)
{
    ProcessingSnapshot s;
    s.levelMatch = false;
    Engine e (s);

    Signal x { std::vector<double> (64, 0.5), std::vector<double> (64, 0.5) };
    x.left[10] = std::numeric_limits<double>::infinity();
    x.right[11] = std::numeric_limits<double>::quiet_NaN();
    run (e.engine, s, x, 64);

    EXPECT_EQ (x.left[10], 0.0);
    EXPECT_EQ (x.right[11], 0.0);
    EXPECT_EQ (x.left[11], 0.5);
    EXPECT_EQ (x.right[10], 0.5);
}

TEST (EqEngine, ClipFlagRisesOnlyBeyondFullScale)
{
    // At its centre frequency, +12 dB is about ×3.98. An amplitude of 0.2 therefore peaks near
    // 0.80, below full scale, while 0.9 peaks near 3.6, above it.
    auto s = withBell (12.0, 1000.0);
    Engine e (s);

    auto quiet = sines (4800, 1000.0, 1000.0, 0.2);
    run (e.engine, s, quiet, 256);
    EXPECT_FALSE (e.engine.clipped);

    auto loud = sines (4800, 1000.0, 1000.0, 0.9);
    run (e.engine, s, loud, 256);
    EXPECT_TRUE (e.engine.clipped);
}

TEST (EqEngine, FloatBuffersGiveTheDoubleResultConvertedToFloat)
{
    // The float process() converts inside its own passes (with AVX2 or SSE2);
    // every path of the output stage must give what converting, processing
    // and converting back gives, and raise the clip flag at the same blocks.
    struct Case
    {
        const char* name;
        bool levelMatch, bypassHalfway, mono;
        double outputDb, amplitude;
        int blockSize;
    };

    const Case cases[] = {
        { "at rest, nothing to apply", false, false, false, 0.0, 0.9, 256 },
        { "level match and output gain", true, false, false, -6.0, 0.9, 100 },
        { "bypass switched on halfway", false, true, false, 0.0, 0.5, 300 },
        { "mono, level match", true, false, true, 3.0, 0.9, 256 },
        { "mono at rest", false, false, true, 0.0, 0.3, 77 },
    };

    for (const bool avx2 : { false, true })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (avx2 ? "AVX2 where present" : "SSE2");
        auto s = withBell (12.0);
        s.levelMatch = c.levelMatch;
        s.outputDb = c.outputDb;

        // The two engines receive identical snapshots; only viaFloat has its AVX2 permission
        // changed.
        auto viaDouble = std::make_unique<EqEngine>(), viaFloat = std::make_unique<EqEngine>();
        for (auto* e : { viaDouble.get(), viaFloat.get() })
        {
            e->prepare (fs);
            e->setSnapshot (s);
        }

        viaFloat->setAvx2Allowed (avx2);

        const int n = 9600;
        const auto x = sines (n, 1000.0, 1300.0, c.amplitude);
        std::vector<float> fl ((size_t) n), fr ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            fl[(size_t) i] = (float) x.left[(size_t) i];
            fr[(size_t) i] = (float) x.right[(size_t) i];
        }

        // NaN and infinity are inserted before the double copy is made, so both engines see the
        // same non-finite input samples.
        fl[333] = std::numeric_limits<float>::quiet_NaN();
        fr[334] = std::numeric_limits<float>::infinity();

        std::vector<double> dl (fl.begin(), fl.end()), dr (fr.begin(), fr.end());

        for (int off = 0; off < n; off += c.blockSize)
        {
            const int len = std::min (c.blockSize, n - off);
            s.bypass = c.bypassHalfway && off >= n / 2;
            viaDouble->setSnapshot (s);
            viaFloat->setSnapshot (s);
            viaDouble->process (dl.data() + off, c.mono ? nullptr : dr.data() + off, len);
            viaFloat->process (fl.data() + off, c.mono ? nullptr : fr.data() + off, len);

            for (int i = off; i < off + len; ++i)
            {
                // In mono the right float buffer is never processed, so r is read from fr itself
                // and the comparison checks only the left channel.
                const float l = (float) dl[(size_t) i], r = c.mono ? fr[(size_t) i] : (float) dr[(size_t) i];
                // memcmp compares bit patterns, so a different sign of zero or a different NaN is
                // a failure, not only a difference in value.
                ASSERT_EQ (std::memcmp (&l, &fl[(size_t) i], sizeof (float)), 0) << c.name << " left " << i;
                ASSERT_EQ (std::memcmp (&r, &fr[(size_t) i], sizeof (float)), 0) << c.name << " right " << i;
            }

            ASSERT_EQ (viaDouble->clipped, viaFloat->clipped) << c.name << " block at " << off;
            // The flags are cleared after every block, so each block's clip decision is compared
            // on its own.
            viaDouble->clipped = viaFloat->clipped = false;
        }
    }
}

TEST (EqEngine, MonitorFoldsDownStereoAndIsForcedOffInMono)
{
    struct Case { int monitor; double expectedLeft; };
    const double l = 0.3, r = 0.1;
    // With l = 0.3 and r = 0.1, mid is (l + r)/2 = 0.2 and side is (l − r)/2 = 0.1; left and right
    // pick one input.
    const Case cases[] = { { ChannelMode::mid, 0.2 }, { ChannelMode::side, 0.1 }, { ChannelMode::left, 0.3 }, { ChannelMode::right, 0.1 } };

    for (const auto& c : cases)
    {
        ProcessingSnapshot s;
        s.levelMatch = false;
        Engine e (s);
        s.monitor = c.monitor;

        Signal x { std::vector<double> (2048, l), std::vector<double> (2048, r) };
        run (e.engine, s, x, 256);

        // Fades in over 10 ms, then both outputs carry the fold-down.
        EXPECT_NEAR (x.left[240], l + (c.expectedLeft - l) * 240.0 / 480.0, 1e-9) << c.monitor;
        EXPECT_NEAR (x.left.back(), c.expectedLeft, 1e-12) << c.monitor;
        EXPECT_NEAR (x.right.back(), c.expectedLeft, 1e-12) << c.monitor;
    }

    ProcessingSnapshot s;
    s.levelMatch = false;
    s.monitor = ChannelMode::side;
    Engine e (s);
    std::vector<double> mono (1024, 0.3);
    e.engine.setSnapshot (s);
    e.engine.process (mono.data(), nullptr, 1024);
    // With a null right channel the side monitor is ignored, so the constant 0.3 passes through
    // unchanged.
    EXPECT_NEAR (mono.back(), 0.3, 1e-12);
}

TEST (EqEngine, ListeningPlaysTheDryInputThroughTheListeningFilter)
{
    // A bell at 1 kHz, listened: a 1 kHz sine passes at unity whatever the bell's
    // gain, a 100 Hz sine is strongly attenuated, and DELTA is ignored.
    for (int freq : { 1000, 100 })
    {
        auto s = withBell (-12.0, 1000.0);
        s.bands.bands[0].q = 4.0;
        s.delta = true;
        Engine e (s);
        // listenedBand is set only after the engine has been built, so listening starts through
        // setSnapshot inside run.
        s.listenedBand = 0;

        auto x = sines (19200, freq, freq, 0.5);
        run (e.engine, s, x, 256);

        double peak = 0.0;
        // The peak is taken only after sample 9600 (200 ms), once the listening fade and filter
        // transients have settled.
        for (size_t i = 9600; i < x.left.size(); ++i)
            peak = std::max (peak, std::abs (x.left[i]));

        // The listened source is the mid of two sines 0.3 rad apart.
        if (freq == 1000)
            EXPECT_NEAR (peak, 0.5 * std::cos (0.15), 0.003);
        else
            EXPECT_LT (peak, 0.5 * 0.05);
    }

    struct MonoCase { int channel; double expectedPeak; };
    // Each case applies a band with a different channel to a mono input: a side band yields
    // nothing to listen to, while a right band passes the single channel at full amplitude.
    for (const auto& c : { MonoCase { ChannelMode::side, 0.0 }, MonoCase { ChannelMode::right, 0.5 } })
    {
        auto s = withBell (6.0, 1000.0, c.channel);
        Engine e (s);
        s.listenedBand = 0;

        auto x = sines (19200, 1000.0, 1000.0, 0.5);
        const int n = (int) x.left.size();
        for (int off = 0; off < n; off += 256)
        {
            e.engine.setSnapshot (s);
            e.engine.process (x.left.data() + off, nullptr, 256);
        }

        double peak = 0.0;
        for (size_t i = 9600; i < x.left.size(); ++i)
            peak = std::max (peak, std::abs (x.left[i]));

        EXPECT_NEAR (peak, c.expectedPeak, 0.005) << "channel " << c.channel;
    }
}

TEST (EqEngine, ListeningToATiltDisabledOrOutOfRangeBandDoesNothing)
{
    // The lambda takes the snapshot by value and builds a fresh engine on each call, so every
    // output comes from the same initial state.
    const auto reference = [] (ProcessingSnapshot s)
    {
        Engine e (s);
        auto x = sines (4800, 440.0, 660.0);
        run (e.engine, s, x, 256);
        return x.left;
    };

    auto base = withBell (6.0);
    base.bands.bands[1].enabled = true;
    base.bands.bands[1].type = FilterType::tilt;
    base.bands.bands[1].gainDb = 3.0;
    const auto expected = reference (base);

    // Band 1 is a tilt, band 2 is disabled, and 24 and −5 are out of range. In each case the
    // output must equal the unlistened output exactly.
    for (int listened : { 1, 2, 24, -5 })
    {
        auto s = base;
        s.listenedBand = listened;
        EXPECT_EQ (reference (s), expected) << listened;
    }
}
