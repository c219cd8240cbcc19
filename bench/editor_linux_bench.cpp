// The Linux editor's cost to a host: how long from editor_create until the page speaks, and
// how much CPU the helper program and its web engine take while the editor sits idle.
// Needs an X display:  xvfb-run -a build/linux/bench/torvix_editor_bench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>

#include "linux_host.h"

namespace {

double now_seconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

// Clock ticks of user and system time of the process and, with the tree, all its descendants.
long cpu_ticks(int root, bool tree)
{
    std::map<int, int> parent;
    std::map<int, long> ticks;
    DIR *proc = opendir("/proc");
    while (struct dirent *entry = proc != nullptr ? readdir(proc) : nullptr) {
        char path[300];
        snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        FILE *stat = fopen(path, "r");
        if (stat == nullptr) {
            continue;
        }
        char line[1024] = "";
        int pid = 0, ppid = 0;
        unsigned long user = 0, system = 0;
        if (fgets(line, sizeof line, stat) != nullptr && sscanf(line, "%d", &pid) == 1) {
            const char *close = strrchr(line, ')');
            if (close != nullptr &&
                sscanf(close + 1, " %*c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ppid,
                       &user, &system) == 3) {
                parent[pid] = ppid;
                ticks[pid] = (long)(user + system);
            }
        }
        fclose(stat);
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    long total = 0;
    for (const auto &process : ticks) {
        int at = process.first;
        while (at > 1 && at != root && tree) {
            at = parent.count(at) ? parent[at] : 0;
        }
        total += at == root ? process.second : 0;
    }
    return total;
}

void open_until_spoken(LinuxHost *host, double *seconds)
{
    host->messages.clear();
    double start = now_seconds();
    host_open_editor(host, true, nullptr);
    host_pump(host, 20000, [&] { return !host->messages.empty(); });
    *seconds = now_seconds() - start;
}

// The page sends "g" and, in the same script turn, its news request: the time to that request
// is the time to the first "g".
void BM_EditorCreateToFirstAnswer(benchmark::State &state)
{
    LinuxHost host;
    if (!host_open_window(&host)) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        double seconds = 0;
        open_until_spoken(&host, &seconds);
        state.SetIterationTime(seconds);
        editor_destroy(host.editor);
        host.editor = nullptr;
    }
    host_close_window(&host);
}
BENCHMARK(BM_EditorCreateToFirstAnswer)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Ten idle seconds with the page loaded and drawn; the host's loop keeps running.
void BM_EditorIdleCpu(benchmark::State &state)
{
    LinuxHost host;
    if (!host_open_window(&host)) {
        state.SkipWithError("no X display");
        return;
    }
    double seconds = 0;
    open_until_spoken(&host, &seconds);
    host_pump(&host, 2000, [] { return false; });
    int helper = host_helper_pid();
    long helper_before = 0, tree_before = 0, helper_after = 0, tree_after = 0;
    for (auto _ : state) {
        helper_before = cpu_ticks(helper, false);
        tree_before = cpu_ticks(helper, true);
        host_pump(&host, 10000, [] { return false; });
        helper_after = cpu_ticks(helper, false);
        tree_after = cpu_ticks(helper, true);
    }
    double tick = (double)sysconf(_SC_CLK_TCK);
    state.counters["helper_cpu_percent"] = (helper_after - helper_before) / tick / 10.0 * 100.0;
    state.counters["with_web_engine_cpu_percent"] =
        (tree_after - tree_before) / tick / 10.0 * 100.0;
    editor_destroy(host.editor);
    host_close_window(&host);
}
BENCHMARK(BM_EditorIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
