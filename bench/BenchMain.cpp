/*
 * Runs every registered benchmark through a reporter that prints the usual console output and also
 * keeps each successful run, then prints one ratio table per registered BenchRatios pair.
 * RatioReporter files plain runs and median aggregates by name and remembers the order in which
 * names first appeared. printRatios then matches stored names against each pair's family and
 * prints both values with their ratio. The table needs every run stored first, so printRatios
 * comes after RunSpecifiedBenchmarks returns.
 */
#include "BenchRatios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
    /** The console output as usual, plus every run kept for the ratio table. */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
            {
                if (run.error_occurred)
                    continue;

                // With --benchmark_repetitions, the median of the repetitions
                // stands for the benchmark: one run on a shared machine is noisy.
                const auto name = run.run_name.str();

                // Mean, standard deviation and other aggregates are dropped, so only the median of
                // a repeated benchmark is kept.
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                    continue;

                auto& kept = run.run_type == Run::RT_Aggregate ? medians : results;

                // insert_or_assign reports true only for a new key, and the search of order covers
                // a name already seen among the plain runs that now arrives as a median. Together
                // they list each name once.
                if (kept.insert_or_assign (name, run).second
                    && std::find (order.begin(), order.end(), name) == order.end())
                    order.push_back (name);
            }
        }

        void printRatios() const
        {
            for (const auto& pair : BenchRatios::all())
            {
                std::printf ("\n%s / %s%s%s\n", pair.ours.c_str(), pair.reference.c_str(),
                             pair.counter.empty() ? "" : ", counter ", pair.counter.c_str());

                for (const auto& name : order)
                {
                    // Every name in order was stored in results or medians, so find never returns
                    // null here.
                    const auto& run = find (name)->second;
                    const bool wholeName = name == pair.ours;
                    // rfind at position 0 tests for a prefix, so "BM_EditorTick" takes
                    // "BM_EditorTick/900" but not "BM_EditorTickX/900".
                    if (! wholeName && name.rfind (pair.ours + "/", 0) != 0)
                        continue;

                    // For "BM_EditorTick/900" the suffix is "/900", and the reference looked up is
                    // "BM_BareWindow/900". A whole-name match gives an empty suffix.
                    const auto arguments = name.substr (pair.ours.size());
                    const auto reference = find (pair.reference + arguments);
                    if (reference == nullptr)
                        continue;

                    const double ours = valueOf (run, pair.counter);
                    const double theirs = valueOf (reference->second, pair.counter);
                    // With ours 12 and reference 4 the ratio prints 3.000; a zero reference prints
                    // 0 rather than dividing.
                    std::printf ("  %-28s ours %12.4g  reference %12.4g  ratio %6.3f\n",
                                 arguments.c_str(), ours, theirs, theirs != 0 ? ours / theirs : 0.0);
                }
            }
        }

    private:
        // Medians win over single runs of the same name, so repeated benchmarks are compared by
        // their median.
        const std::pair<const std::string, Run>* find (const std::string& name) const
        {
            const auto median = medians.find (name);
            if (median != medians.end())
                return &*median;

            const auto run = results.find (name);
            return run != results.end() ? &*run : nullptr;
        }

        static double valueOf (const Run& run, const std::string& counter)
        {
            if (counter.empty())
                return run.GetAdjustedRealTime();

            const auto found = run.counters.find (counter);
            // A run without the named counter reads as 0.
            return found != run.counters.end() ? (double) found->second : 0.0;
        }

        std::map<std::string, Run> results, medians;
        std::vector<std::string> order;   // as run, so the table follows the argument order
    };
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
