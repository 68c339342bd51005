#pragma once

#include <complex>
#include <cstdint>
#include <vector>

/** In-place iterative radix-2 decimation-in-time complex FFT in double precision.

    prepare() builds the bit-reversal and twiddle tables (it may allocate: call
    it from prepareToPlay or a background thread); perform() and
    performInverse() only read the tables, so they are safe on the audio
    thread. One object is used by one thread at a time.

    The butterflies are the textbook ones; for speed the twiddles of every
    stage are also kept contiguously, two stages are run per pass over the
    data, and on CPUs with AVX2 and FMA the butterflies run two complex values
    per instruction.
*/
class Radix2Fft
{
public:
    using Complex = std::complex<double>;

    /** Sets the size N (a power of two) and fills the tables, reusing their storage. */
    void prepare (int n);

    /** Forward X[k] = sum x[n] e^(-2 pi i k n / N) in place; with `inverse` the
        conjugate twiddles are used and nothing is scaled. */
    void perform (Complex* data, bool inverse = false) const noexcept;

    /** The exact inverse of the forward transform (conjugate twiddles, then 1/N). */
    void performInverse (Complex* data) const noexcept;

    int getSize() const noexcept { return size; }

private:
    friend struct Radix2FftTestAccess;

    template <bool inverse> void performSse2 (Complex* data) const noexcept;
    template <bool inverse> void performAvx2 (Complex* data) const noexcept;
    void permute (Complex* data) const noexcept;

    int32_t size = 0;
    int32_t log2Size = 0;
    std::vector<int32_t> bitReverse;
    std::vector<Complex> twiddles;

    std::vector<Complex> stageTwiddles;   // the stage with half-size h keeps its h twiddles at [h, 2h)
    std::vector<int32_t> swapPairs;       // the (i, bitReverse[i]) pairs with i < bitReverse[i], flattened
    bool useAvx2 = false;                 // decided once in prepare(), never on the audio thread
};
