// Loading and saving the program's larger files, and building the list index, at sizes far
// beyond everyday use: each must stay linear (well under a tenth of a second here).

#include "base/SafeFile.h"
#include "core/BlexItems.h"
#include "core/ListIndex.h"
#include "core/ListMatching.h"
#include "core/Settings.h"
#include "core/SmartEngine.h"
#include "platform/sim/SimPlatform.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <malloc.h>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

struct BenchFolder {
    fs::path path = fs::temp_directory_path() / ("pwbench-" + std::to_string(std::random_device{}()));
    BenchFolder() { fs::create_directories(path); }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const char* name) const { return (path / name).string(); }
};

// A version 1.0 point-list file ("word=points" lines) of `words` words per list.
std::string Version1File(int words) {
    std::string text = "[Captions]\r\n";
    for (int i = 0; i < words; ++i)
        text += "captionword" + std::to_string(i) + "=" + std::to_string(i % 50) + "\r\n";
    text += "[URLs]\r\n";
    for (int i = 0; i < words; ++i)
        text += "urlpart" + std::to_string(i) + "=" + std::to_string(i % 50) + "\r\n";
    return text;
}

// Loads a version 1.0 file (which converts it to 2.0 in one write), then saves it again.
void BM_PointListsLoadConvertSave(benchmark::State& state) {
    BenchFolder dir;
    const std::string file = dir.file("SmartEngine.ini");
    const std::string old = Version1File(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        pw::WriteFileAtomic(file, old);
        state.ResumeTiming();
        pw::TSmartEngine engine(file);
        engine.Save();
        benchmark::DoNotOptimize(engine.CaptionChecks().Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_PointListsLoadConvertSave)->Arg(10000)->Unit(benchmark::kMillisecond);

// The program's settings loaded from and saved to a file of 100,000 keys (100 sections).
void BM_SettingsLoadSave(benchmark::State& state) {
    BenchFolder dir;
    const std::string file = dir.file("Popwarden.ini");
    const int keys = static_cast<int>(state.range(0));
    {
        std::string text;
        for (int s = 0; s < 100; ++s) {
            text += "[Section" + std::to_string(s) + "]\r\n";
            for (int k = s; k < keys; k += 100)
                text += "Key" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
            text += "\r\n";
        }
        pw::WriteFileAtomic(file, text);
    }
    auto platform = pw::platform::sim::createSimPlatform();
    for (auto _ : state) {
        pw::TSettings settings(file, dir.path.string(), *platform->registry);
        settings.SetLaunches(settings.Launches() + 1);
        settings.Save();
    }
    state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_SettingsLoadSave)->Arg(100000)->Unit(benchmark::kMillisecond);

std::string RandomPattern(std::mt19937& rng, std::size_t length) {
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string s(length, ' ');
    for (char& c : s)
        c = static_cast<char>(letter(rng));
    return "*" + s + "*";
}

// Distinct 200-byte "contains" patterns; reports the index's heap use against the patterns' own size.
void BM_ListIndexBuildContains(benchmark::State& state) {
    std::mt19937 rng(7);
    pw::TBLEXItems list("", "Caption Blacklist");
    const auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i)
        list.Add(RandomPattern(rng, 200), 0, 40000.0, true, false);
    for (int i = 0; i < count; ++i)
        benchmark::DoNotOptimize(list.Items(i).Pattern());
    std::size_t heap = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        pw::TListIndex index(list);
        heap = mallinfo2().uordblks + mallinfo2().hblkhd - before;
        benchmark::DoNotOptimize(index.Match("NOTHING HERE"));
    }
    state.counters["index_MB"] = double(heap) / 1e6;
    state.counters["patterns_MB"] = double(count) * 200 / 1e6;
}
BENCHMARK(BM_ListIndexBuildContains)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One 2,000-byte text against the same index: the scan's cost per window and list.
void BM_ListIndexMatchContains(benchmark::State& state) {
    std::mt19937 rng(7);
    pw::TBLEXItems list("", "Caption Blacklist");
    for (int i = 0; i < state.range(0); ++i)
        list.Add(RandomPattern(rng, 200), 0, 40000.0, true, false);
    const std::string text = pw::PrepareMatchText(RandomPattern(rng, 2000));
    benchmark::DoNotOptimize(list.MatchEnabled(text));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.MatchEnabled(text));
}
BENCHMARK(BM_ListIndexMatchContains)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
