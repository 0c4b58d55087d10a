// The closing tables of the benchmark programs. A console reporter that keeps
// each benchmark's time per iteration and counters under its name (function
// and arguments, no aggregate suffix), whatever the repetition flags: the
// median when repetitions report aggregates, else the mean of the runs it
// saw. A table built from it fills with --benchmark_repetitions,
// --benchmark_report_aggregates_only or --benchmark_display_aggregates_only.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class BenchTable : public benchmark::ConsoleReporter {
  public:
    struct Entry {
        double realSeconds = 0; // per iteration
        double cpuSeconds = 0;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const double unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
            Entry e{r.GetAdjustedRealTime() / unit, r.GetAdjustedCPUTime() / unit, {}};
            for (const auto& [name, c] : r.counters)
                e.counters[name] = c.value;
            const std::string name = Name(r);
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") m_medians[name] = e;
                continue;
            }
            m_runs[name].push_back(e);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The benchmark's figures, or null when it did not run (filtered out or
    // failed).
    const Entry* Find(const std::string& name) {
        if (auto it = m_medians.find(name); it != m_medians.end()) return &it->second;
        auto it = m_runs.find(name);
        if (it == m_runs.end() || it->second.empty()) return nullptr;
        Entry& mean = m_means[name];
        mean = Entry{};
        const double n = double(it->second.size());
        for (const Entry& e : it->second) {
            mean.realSeconds += e.realSeconds / n;
            mean.cpuSeconds += e.cpuSeconds / n;
            for (const auto& [c, v] : e.counters)
                mean.counters[c] += v / n;
        }
        return &mean;
    }

    // Real seconds per iteration, 0 when the benchmark did not run.
    double Seconds(const std::string& name) {
        const Entry* e = Find(name);
        return e ? e->realSeconds : 0;
    }

    // CPU seconds per iteration, 0 when the benchmark did not run: on a
    // shared machine the figure a preempted run does not inflate.
    double CpuSeconds(const std::string& name) {
        const Entry* e = Find(name);
        return e ? e->cpuSeconds : 0;
    }

    // A counter's value, 0 when the benchmark did not run or has no such
    // counter.
    double Counter(const std::string& name, const std::string& counter) {
        const Entry* e = Find(name);
        if (!e) return 0;
        auto it = e->counters.find(counter);
        return it == e->counters.end() ? 0 : it->second;
    }

  private:
    static std::string Name(const Run& r) {
        return r.run_name.args.empty() ? r.run_name.function_name
                                       : r.run_name.function_name + "/" + r.run_name.args;
    }

    std::map<std::string, Entry> m_medians;
    std::map<std::string, std::vector<Entry>> m_runs;
    std::map<std::string, Entry> m_means;
};
