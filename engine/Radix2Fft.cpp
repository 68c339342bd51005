#include "Radix2Fft.h"

#include <cmath>
#include <utility>

void Radix2Fft::prepare (int n)
{
    size = n;
    log2Size = 0;
    while ((1 << log2Size) < n)
        ++log2Size;

    bitReverse.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        int r = 0;
        for (int b = 0; b < log2Size; ++b)
            r |= ((i >> b) & 1) << (log2Size - 1 - b);
        bitReverse[(size_t) i] = r;
    }

    constexpr double twoPi = 6.28318530717958647692;
    twiddles.resize ((size_t) (n / 2));
    for (int k = 0; k < n / 2; ++k)
    {
        const double angle = -twoPi * k / n;
        twiddles[(size_t) k] = { std::cos (angle), std::sin (angle) };
    }
}

void Radix2Fft::perform (Complex* data, bool inverse) const noexcept
{
    const int n = size;

    for (int i = 0; i < n; ++i)
    {
        const int j = bitReverse[(size_t) i];
        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (int b = 2; b <= n; b <<= 1)
    {
        const int stride = n / b, half = b / 2;

        for (int g = 0; g < n; g += b)
        {
            for (int i = 0; i < half; ++i)
            {
                auto w = twiddles[(size_t) (stride * i)];
                if (inverse)
                    w = std::conj (w);

                const auto t = w * data[g + half + i];
                const auto u = data[g + i];
                data[g + i] = u + t;
                data[g + half + i] = u - t;
            }
        }
    }
}

void Radix2Fft::performInverse (Complex* data) const noexcept
{
    perform (data, true);

    const double scale = 1.0 / size;
    for (int i = 0; i < size; ++i)
        data[i] *= scale;
}
