/*
 * Computes in-place complex FFTs of power-of-two size by iterative radix-2 decimation in time.
 * prepare() builds, once, a list of bit-reversal swaps and runs of twiddles for each stage.
 * perform() then permutes the data and runs butterfly stages from half-size 1 upward, reading the
 * twiddles of stage h from stageTwiddles at offset h. On x86-64 the stages use SSE2, or AVX2 with
 * FMA when the CPU reports it; these kernels fuse two or three stages into one pass over the data,
 * while elsewhere a scalar loop does one stage per pass. Only performInverse() scales by 1/N, so
 * perform (data, true) alone leaves the inverse N times too large.
 */
#include "Radix2Fft.h"

#include "Avx2.h"

#include <cmath>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
 // Every x86-64 CPU has SSE2, so on that target the vector path needs no runtime check.
 #define ZOVEZ_FFT_SSE2 1
 #include <immintrin.h>
#endif

// This only decides whether the AVX2 kernels are compiled at all; prepare() still checks at run
// time whether the CPU can execute them.
#define ZOVEZ_FFT_AVX2 (ZOVEZ_FFT_SSE2 && ZOVEZ_AVX2)

void Radix2Fft::prepare (int n)
{
    size = n;
    // log2Size is the smallest b with 2^b >= n, e.g. n = 512 gives 9 and n = 1 gives 0; the bit
    // reversal and the stage loops are built for n = 2^log2Size.
    log2Size = 0;
    while ((1 << log2Size) < n)
        ++log2Size;

    bitReverse.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // r is i with its log2Size low bits mirrored, e.g. log2Size 3 and i = 1 (001) give r = 4
        // (100).
        int r = 0;
        for (int b = 0; b < log2Size; ++b)
            r |= ((i >> b) & 1) << (log2Size - 1 - b);
        bitReverse[(size_t) i] = r;
    }

    // The swaps are disjoint, so their order is free: take them in tiles.
    // With i = (high q bits, middle, low q bits), its partner is (reversed
    // low, reversed middle, reversed high); for one middle value both sides
    // touch only 2^q short runs of 2^q neighbours, which stay in the cache.
    swapPairs.clear();
    // Tiling pays only once the data outgrows the cache; below 256 points q = 0 and the loops walk
    // i in plain order.
    const int q = log2Size >= 8 ? 3 : 0;
    const int middleBits = log2Size - 2 * q;
    for (int middle = 0; middle < (1 << middleBits); ++middle)
    {
        for (int high = 0; high < (1 << q); ++high)
        {
            for (int low = 0; low < (1 << q); ++low)
            {
                // Example with log2Size 9 and q 3: middleBits is 3, so each middle value visits 64
                // indices drawn from 8 runs of 8 neighbours on each side.
                const int i = (high << (log2Size - q)) | (middle << q) | low;
                const int r = bitReverse[(size_t) i];
                // Each pair is listed once, from its smaller index, and indices that reverse to
                // themselves stay put; swapping a pair twice would undo it.
                if (i < r)
                {
                    swapPairs.push_back (i);
                    swapPairs.push_back (r);
                }
            }
        }
    }

    constexpr double twoPi = 6.28318530717958647692;
    twiddles.resize ((size_t) (n / 2));
    for (int k = 0; k < n / 2; ++k)
    {
        // The forward kernel is e^(-2 pi i k / n); the inverse path conjugates these twiddles in
        // the butterflies instead of keeping a second table.
        const double angle = -twoPi * k / n;
        twiddles[(size_t) k] = { std::cos (angle), std::sin (angle) };
    }

    // Stage with half-size h uses twiddles[k * N / (2h)] for k < h: copy them
    // next to each other so that a stage reads its twiddles in one stream.
    stageTwiddles.resize ((size_t) (n > 1 ? n : 1));
    // Stage h occupies stageTwiddles[h .. 2h - 1], which as doubles starts at offset 2h, the tw +
    // 2 * h every stage kernel uses. The last stage, h = n/2, ends at index n - 1, so n entries
    // are enough and index 0 stays unused.
    for (int h = 1; h < n; h <<= 1)
        for (int k = 0; k < h; ++k)
            stageTwiddles[(size_t) (h + k)] = twiddles[(size_t) (k * (n / (2 * h)))];

   #if ZOVEZ_FFT_AVX2
    // This runtime check guards the AVX2 kernels, whose instructions would fault on a CPU without
    // AVX2 and FMA.
    useAvx2 = Avx2::isPresentWithFma();
   #else
    useAvx2 = false;
   #endif
}

void Radix2Fft::perform (Complex* data, bool inverse) const noexcept
{
    // Transforms of 0 or 1 points leave the data unchanged; returning here also keeps the 2- and
    // 4-point kernels from reading past the end.
    if (size <= 1)
        return;

   #if ZOVEZ_FFT_AVX2
    if (useAvx2)
    {
        if (inverse)
            performAvx2<true> (data);
        else
            performAvx2<false> (data);
        return;
    }
   #endif

    if (inverse)
        performSse2<true> (data);
    else
        performSse2<false> (data);
}

void Radix2Fft::performInverse (Complex* data) const noexcept
{
    perform (data, true);

    // perform() with inverse set computes the sum with conjugate twiddles, which is N times the
    // inverse DFT; this loop over all 2N doubles brings a forward-then-inverse round trip back to
    // the input.
    const double scale = 1.0 / size;
    auto* d = reinterpret_cast<double*> (data);
    for (int i = 0; i < 2 * size; ++i)
        d[i] *= scale;
}

void Radix2Fft::permute (Complex* data) const noexcept
{
    const int32_t* pair = swapPairs.data();
    const size_t numPairs = swapPairs.size() / 2;

    // Every swap touches two elements not touched by any other swap, so this single pass leaves
    // data in bit-reversed order.
    for (size_t k = 0; k < numPairs; ++k, pair += 2)
        std::swap (data[pair[0]], data[pair[1]]);
}

//==============================================================================
namespace
{
#if ZOVEZ_FFT_SSE2
    using V2 = __m128d;   // one complex value: (re, im)

    inline V2 load (const double* p) noexcept         { return _mm_loadu_pd (p); }
    inline void store (double* p, V2 v) noexcept      { _mm_storeu_pd (p, v); }

    /** w * x (forward) or conj (w) * x (inverse), without a library call. */
    template <bool inverse>
    inline V2 multiply (V2 w, V2 x) noexcept
    {
        // Both lanes of wr hold re(w) and both lanes of wi hold im(w), so one multiply covers the
        // real and imaginary parts at once.
        const V2 wr = _mm_unpacklo_pd (w, w);
        const V2 wi = _mm_unpackhi_pd (w, w);
        const V2 swapped = _mm_shuffle_pd (x, x, 1);        // (im, re)
        // Since _mm_set_pd takes the high lane first, the forward sign negates the low lane and
        // gives (wr re - wi im, wr im + wi re). The inverse sign negates the high lane and gives
        // (wr re + wi im, wr im - wi re), which is conj (w) times x.
        const V2 sign = inverse ? _mm_set_pd (-0.0, 0.0)     // (+, -)
                                : _mm_set_pd (0.0, -0.0);    // (-, +)
        return _mm_add_pd (_mm_mul_pd (wr, x), _mm_xor_pd (_mm_mul_pd (wi, swapped), sign));
    }

    /** x times -i (forward) or +i (inverse): the second twiddle of the 4-point stage. */
    template <bool inverse>
    inline V2 rotateQuarter (V2 x) noexcept
    {
        const V2 swapped = _mm_shuffle_pd (x, x, 1);
        // Forward, (re, im) becomes (im, -re), which is -i times x; an XOR with -0.0 flips only
        // the sign bit.
        const V2 sign = inverse ? _mm_set_pd (0.0, -0.0) : _mm_set_pd (-0.0, 0.0);
        return _mm_xor_pd (swapped, sign);
    }

    /** The stages with half-sizes 1 and 2 in one pass: their twiddles are 1 and -i,
        so they need no multiplications. */
    template <bool inverse>
    inline void firstTwoStages (double* d, int n) noexcept
    {
        // With 2 points there is only the stage of half-size 1, so a single butterfly is the whole
        // transform.
        if (n == 2)
        {
            const V2 a0 = load (d), a1 = load (d + 2);
            store (d, _mm_add_pd (a0, a1));
            store (d + 2, _mm_sub_pd (a0, a1));
            return;
        }

        for (int g = 0; g < n; g += 4)
        {
            double* p = d + 2 * g;
            const V2 a0 = load (p), a1 = load (p + 2), a2 = load (p + 4), a3 = load (p + 6);
            const V2 b0 = _mm_add_pd (a0, a1), b1 = _mm_sub_pd (a0, a1);
            // This is the stage of half-size 2: its twiddles are 1 for the pair (b0, b2) and -i
            // for (b1, b3), so the second pair needs only a rotation.
            const V2 b2 = _mm_add_pd (a2, a3), b3 = rotateQuarter<inverse> (_mm_sub_pd (a2, a3));
            store (p,     _mm_add_pd (b0, b2));
            store (p + 4, _mm_sub_pd (b0, b2));
            store (p + 2, _mm_add_pd (b1, b3));
            store (p + 6, _mm_sub_pd (b1, b3));
        }
    }

    /** The stages with half-sizes 1, 2 and 4 in one pass: an 8-point transform
        per group, whose twiddles are 1, -i and the four of half-size 4. For
        sizes whose remaining stages then come in threes, this saves a pass. */
    template <bool inverse>
    inline void firstThreeStages (double* d, const double* tw, int n) noexcept
    {
        // The doubles at offsets 10, 12 and 14 are stageTwiddles[5..7], twiddles 1 to 3 of stage
        // 4. Twiddle 0 is 1, so c4 goes in unmultiplied; this needs n >= 8, which holds whenever
        // log2Size is a positive multiple of 3.
        const V2 w1 = load (tw + 10), w2 = load (tw + 12), w3 = load (tw + 14);

        for (int g = 0; g < n; g += 8)
        {
            double* p = d + 2 * g;
            const V2 a0 = load (p),     a1 = load (p + 2),  a2 = load (p + 4),  a3 = load (p + 6);
            const V2 a4 = load (p + 8), a5 = load (p + 10), a6 = load (p + 12), a7 = load (p + 14);

            const V2 b0 = _mm_add_pd (a0, a1), b1 = _mm_sub_pd (a0, a1);
            const V2 b2 = _mm_add_pd (a2, a3), b3 = rotateQuarter<inverse> (_mm_sub_pd (a2, a3));
            const V2 b4 = _mm_add_pd (a4, a5), b5 = _mm_sub_pd (a4, a5);
            const V2 b6 = _mm_add_pd (a6, a7), b7 = rotateQuarter<inverse> (_mm_sub_pd (a6, a7));

            const V2 c0 = _mm_add_pd (b0, b2), c2 = _mm_sub_pd (b0, b2);
            const V2 c1 = _mm_add_pd (b1, b3), c3 = _mm_sub_pd (b1, b3);
            const V2 c4 = _mm_add_pd (b4, b6), c6 = _mm_sub_pd (b4, b6);
            const V2 c5 = _mm_add_pd (b5, b7), c7 = _mm_sub_pd (b5, b7);

            const V2 t5 = multiply<inverse> (w1, c5), t6 = multiply<inverse> (w2, c6), t7 = multiply<inverse> (w3, c7);
            store (p,      _mm_add_pd (c0, c4));
            store (p + 8,  _mm_sub_pd (c0, c4));
            store (p + 2,  _mm_add_pd (c1, t5));
            store (p + 10, _mm_sub_pd (c1, t5));
            store (p + 4,  _mm_add_pd (c2, t6));
            store (p + 12, _mm_sub_pd (c2, t6));
            store (p + 6,  _mm_add_pd (c3, t7));
            store (p + 14, _mm_sub_pd (c3, t7));
        }
    }

    template <bool inverse>
    void stagePairSse2 (double* d, const double* tw, int n, int h) noexcept
    {
        // Stages h and 2h are fused here. Stage 2h pairs b0 with b2 using its twiddles 0..h-1 (w2)
        // and b1 with b3 using twiddles h..2h-1 (w3, at tw + 6h).
        for (int g = 0; g < n; g += 4 * h)
        {
            double* p0 = d + 2 * g;
            double* p1 = p0 + 2 * h;
            double* p2 = p0 + 4 * h;
            double* p3 = p0 + 6 * h;
            const double* w1 = tw + 2 * h;
            const double* w2 = tw + 4 * h;
            const double* w3 = tw + 6 * h;

            for (int i = 0; i < 2 * h; i += 2)
            {
                const V2 a0 = load (p0 + i), a1 = load (p1 + i), a2 = load (p2 + i), a3 = load (p3 + i);
                const V2 w = load (w1 + i);
                const V2 t1 = multiply<inverse> (w, a1), t3 = multiply<inverse> (w, a3);
                const V2 b0 = _mm_add_pd (a0, t1), b1 = _mm_sub_pd (a0, t1);
                const V2 b2 = _mm_add_pd (a2, t3), b3 = _mm_sub_pd (a2, t3);
                const V2 u2 = multiply<inverse> (load (w2 + i), b2);
                const V2 u3 = multiply<inverse> (load (w3 + i), b3);
                store (p0 + i, _mm_add_pd (b0, u2));
                store (p2 + i, _mm_sub_pd (b0, u2));
                store (p1 + i, _mm_add_pd (b1, u3));
                store (p3 + i, _mm_sub_pd (b1, u3));
            }
        }
    }

    template <bool inverse>
    void stageSse2 (double* d, const double* tw, int n, int h) noexcept
    {
        for (int g = 0; g < n; g += 2 * h)
        {
            double* p0 = d + 2 * g;
            double* p1 = p0 + 2 * h;
            const double* w = tw + 2 * h;

            for (int i = 0; i < 2 * h; i += 2)
            {
                const V2 a0 = load (p0 + i);
                const V2 t = multiply<inverse> (load (w + i), load (p1 + i));
                store (p0 + i, _mm_add_pd (a0, t));
                store (p1 + i, _mm_sub_pd (a0, t));
            }
        }
    }
#endif

#if ZOVEZ_FFT_AVX2
    using V4 = __m256d;   // two complex values: (re0, im0, re1, im1)

    ZOVEZ_AVX2_FMA_FUNCTION inline V4 load4 (const double* p) noexcept      { return _mm256_loadu_pd (p); }
    ZOVEZ_AVX2_FMA_FUNCTION inline void store4 (double* p, V4 v) noexcept   { _mm256_storeu_pd (p, v); }

    template <bool inverse>
    ZOVEZ_AVX2_FMA_FUNCTION inline V4 multiply4 (V4 w, V4 x) noexcept
    {
        const V4 wr = _mm256_movedup_pd (w);
        const V4 wi = _mm256_permute_pd (w, 0xf);
        const V4 cross = _mm256_mul_pd (wi, _mm256_permute_pd (x, 0x5));   // (wi im, wi re)
        return inverse ? _mm256_fmsubadd_pd (wr, x, cross)                 // (wr re + wi im, wr im - wi re)
                       : _mm256_fmaddsub_pd (wr, x, cross);                // (wr re - wi im, wr im + wi re)
    }

    template <bool inverse>
    ZOVEZ_AVX2_FMA_FUNCTION void stagePairAvx2 (double* d, const double* tw, int n, int h) noexcept
    {
        const double* w1 = tw + 2 * h;
        const double* w2 = tw + 4 * h;
        const double* w3 = tw + 6 * h;

        for (int g = 0; g < n; g += 4 * h)
        {
            double* p0 = d + 2 * g;
            double* p1 = p0 + 2 * h;
            double* p2 = p0 + 4 * h;
            double* p3 = p0 + 6 * h;

            // Each step handles two complex values, so h must be at least 2; the AVX2 kernels are
            // only reached with h >= 4.
            for (int i = 0; i < 2 * h; i += 4)
            {
                const V4 a0 = load4 (p0 + i), a1 = load4 (p1 + i), a2 = load4 (p2 + i), a3 = load4 (p3 + i);
                const V4 w = load4 (w1 + i);
                const V4 t1 = multiply4<inverse> (w, a1), t3 = multiply4<inverse> (w, a3);
                const V4 b0 = _mm256_add_pd (a0, t1), b1 = _mm256_sub_pd (a0, t1);
                const V4 b2 = _mm256_add_pd (a2, t3), b3 = _mm256_sub_pd (a2, t3);
                const V4 u2 = multiply4<inverse> (load4 (w2 + i), b2);
                const V4 u3 = multiply4<inverse> (load4 (w3 + i), b3);
                store4 (p0 + i, _mm256_add_pd (b0, u2));
                store4 (p2 + i, _mm256_sub_pd (b0, u2));
                store4 (p1 + i, _mm256_add_pd (b1, u3));
                store4 (p3 + i, _mm256_sub_pd (b1, u3));
            }
        }
    }

    /** One butterfly: (a, b) becomes (a + w b, a - w b). */
    template <bool inverse>
    ZOVEZ_AVX2_FMA_FUNCTION inline void butterfly4 (V4& a, V4& b, V4 w) noexcept
    {
        const V4 t = multiply4<inverse> (w, b);
        b = _mm256_sub_pd (a, t);
        a = _mm256_add_pd (a, t);
    }

    /** Three stages (half-sizes h, 2h, 4h) per pass over the data: the same
        butterflies in the same order per element, with a third of the memory traffic. */
    template <bool inverse>
    ZOVEZ_AVX2_FMA_FUNCTION void stageTripleAvx2 (double* d, const double* tw, int n, int h) noexcept
    {
        const double* w1 = tw + 2 * h;
        const double* w2 = tw + 4 * h;
        // These are the twiddle runs of stages h, 2h and 4h. In stage 2h, the pair (a1, a3) sits h
        // points further than (a0, a2), so it reads w2 one stride on; in stage 4h, the pairs read
        // w4 at strides 0 to 3.
        const double* w4 = tw + 8 * h;
        const int stride = 2 * h;   // doubles between the eight inputs of one butterfly group

        for (int g = 0; g < n; g += 8 * h)
        {
            double* p = d + 2 * g;

            for (int i = 0; i < 2 * h; i += 4)
            {
                V4 a0 = load4 (p + i),              a1 = load4 (p + i + stride);
                V4 a2 = load4 (p + i + 2 * stride), a3 = load4 (p + i + 3 * stride);
                V4 a4 = load4 (p + i + 4 * stride), a5 = load4 (p + i + 5 * stride);
                V4 a6 = load4 (p + i + 6 * stride), a7 = load4 (p + i + 7 * stride);

                const V4 wa = load4 (w1 + i);
                butterfly4<inverse> (a0, a1, wa);
                butterfly4<inverse> (a2, a3, wa);
                butterfly4<inverse> (a4, a5, wa);
                butterfly4<inverse> (a6, a7, wa);

                const V4 wb0 = load4 (w2 + i), wb1 = load4 (w2 + i + stride);
                butterfly4<inverse> (a0, a2, wb0);
                butterfly4<inverse> (a1, a3, wb1);
                butterfly4<inverse> (a4, a6, wb0);
                butterfly4<inverse> (a5, a7, wb1);

                butterfly4<inverse> (a0, a4, load4 (w4 + i));
                butterfly4<inverse> (a1, a5, load4 (w4 + i + stride));
                butterfly4<inverse> (a2, a6, load4 (w4 + i + 2 * stride));
                butterfly4<inverse> (a3, a7, load4 (w4 + i + 3 * stride));

                store4 (p + i, a0);              store4 (p + i + stride, a1);
                store4 (p + i + 2 * stride, a2); store4 (p + i + 3 * stride, a3);
                store4 (p + i + 4 * stride, a4); store4 (p + i + 5 * stride, a5);
                store4 (p + i + 6 * stride, a6); store4 (p + i + 7 * stride, a7);
            }
        }
    }

    template <bool inverse>
    ZOVEZ_AVX2_FMA_FUNCTION void stageAvx2 (double* d, const double* tw, int n, int h) noexcept
    {
        const double* w = tw + 2 * h;

        for (int g = 0; g < n; g += 2 * h)
        {
            double* p0 = d + 2 * g;
            double* p1 = p0 + 2 * h;

            for (int i = 0; i < 2 * h; i += 4)
            {
                const V4 a0 = load4 (p0 + i);
                const V4 t = multiply4<inverse> (load4 (w + i), load4 (p1 + i));
                store4 (p0 + i, _mm256_add_pd (a0, t));
                store4 (p1 + i, _mm256_sub_pd (a0, t));
            }
        }
    }
#endif
}

//==============================================================================
template <bool inverse>
void Radix2Fft::performSse2 (Complex* data) const noexcept
{
    permute (data);

   #if ZOVEZ_FFT_SSE2
    auto* d = reinterpret_cast<double*> (data);
    const auto* tw = reinterpret_cast<const double*> (stageTwiddles.data());
    const int n = size;

    firstTwoStages<inverse> (d, n);

    // From h = 4, two stages are done per pass while 4h <= n, and a single stage finishes odd
    // counts. For example, 512 points give a pass for h = 1 and 2, pairs at h = 4, 16 and 64, then
    // one stage at h = 256: five passes for nine stages.
    for (int h = 4; h < n;)
    {
        if (4 * h <= n)
        {
            stagePairSse2<inverse> (d, tw, n, h);
            h *= 4;
        }
        else
        {
            stageSse2<inverse> (d, tw, n, h);
            h *= 2;
        }
    }
   #else
    // Portable butterflies, with the complex product written out.
    const int n = size;
    // This scalar loop does one stage per pass and conjugates the twiddle for the inverse by
    // negating its imaginary part.
    for (int h = 1; h < n; h <<= 1)
    {
        for (int g = 0; g < n; g += 2 * h)
        {
            for (int i = 0; i < h; ++i)
            {
                const Complex w = stageTwiddles[(size_t) (h + i)];
                const double wr = w.real(), wi = inverse ? -w.imag() : w.imag();
                const Complex x = data[g + h + i], u = data[g + i];
                const Complex t (wr * x.real() - wi * x.imag(), wr * x.imag() + wi * x.real());
                data[g + i] = u + t;
                data[g + h + i] = u - t;
            }
        }
    }
   #endif
}

template <bool inverse>
void Radix2Fft::performAvx2 (Complex* data) const noexcept
{
   #if ZOVEZ_FFT_AVX2
    permute (data);

    auto* d = reinterpret_cast<double*> (data);
    const auto* tw = reinterpret_cast<const double*> (stageTwiddles.data());
    const int n = size;

    // Passes of three stages after a first pass of two, or of three when
    // log2 N is a multiple of three (one pass fewer: 32768 points in five).
    int h = 4;
    // Example with 1024 points: the first pass does two stages, triples run at h = 4 and 32, and a
    // pair at h = 256 reaches 1024. With 32768 points, log2 N = 15, so the first pass does three
    // stages and triples follow at h = 8, 64, 512 and 4096.
    if (log2Size % 3 == 0)
    {
        firstThreeStages<inverse> (d, tw, n);
        h = 8;
    }
    else
    {
        firstTwoStages<inverse> (d, n);
    }

    while (h < n)
    {
        if (8 * h <= n)
        {
            stageTripleAvx2<inverse> (d, tw, n, h);
            h *= 8;
        }
        else if (4 * h <= n)
        {
            stagePairAvx2<inverse> (d, tw, n, h);
            h *= 4;
        }
        else
        {
            stageAvx2<inverse> (d, tw, n, h);
            h *= 2;
        }
    }
   #else
    // This build has no AVX2 kernels, so performAvx2 falls back to the SSE2 or scalar path;
    // useAvx2 is false then anyway.
    performSse2<inverse> (data);
   #endif
}
