#pragma once

#include <string>
#include <vector>

/** Pairs of benchmark families to compare side by side: after the run,
    BenchMain prints ours / reference for every argument both families ran
    with. Timings on a shared machine drift, so a ratio measured in one
    process is the figure to read, not the absolute time.

    Register at namespace scope in the benchmark's file:
        static BenchRatios::Pair fftPair { "BM_Radix2Fft", "BM_Fftw" };
    An empty counter compares real time per iteration; otherwise the named
    user counter of both runs. A pair may also name two single runs in full,
    arguments included ("processBlock24Bells/1/1" against "processBlock24Bells/0/1"),
    or two families that take no arguments.
*/
struct BenchRatios
{
    struct Pair
    {
        Pair (std::string oursFamily, std::string referenceFamily, std::string counterName = {})
            : ours (std::move (oursFamily)), reference (std::move (referenceFamily)), counter (std::move (counterName))
        {
            all().push_back (*this);
        }

        std::string ours, reference, counter;
    };

    static std::vector<Pair>& all()
    {
        static std::vector<Pair> pairs;
        return pairs;
    }
};
