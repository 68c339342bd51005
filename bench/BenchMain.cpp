#include "BenchRatios.h"

#include <benchmark/benchmark.h>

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
                if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
                    if (results.insert_or_assign (run.benchmark_name(), run).second)
                        order.push_back (run.benchmark_name());
        }

        void printRatios() const
        {
            for (const auto& pair : BenchRatios::all())
            {
                std::printf ("\n%s / %s%s%s\n", pair.ours.c_str(), pair.reference.c_str(),
                             pair.counter.empty() ? "" : ", counter ", pair.counter.c_str());

                for (const auto& name : order)
                {
                    const auto& run = results.at (name);
                    if (name.rfind (pair.ours + "/", 0) != 0)
                        continue;

                    const auto arguments = name.substr (pair.ours.size());
                    const auto reference = results.find (pair.reference + arguments);
                    if (reference == results.end())
                        continue;

                    const double ours = valueOf (run, pair.counter);
                    const double theirs = valueOf (reference->second, pair.counter);
                    std::printf ("  %-28s ours %12.3f  reference %12.3f  ratio %6.3f\n",
                                 arguments.c_str(), ours, theirs, theirs != 0 ? ours / theirs : 0.0);
                }
            }
        }

    private:
        static double valueOf (const Run& run, const std::string& counter)
        {
            if (counter.empty())
                return run.GetAdjustedRealTime();

            const auto found = run.counters.find (counter);
            return found != run.counters.end() ? (double) found->second : 0.0;
        }

        std::map<std::string, Run> results;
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
