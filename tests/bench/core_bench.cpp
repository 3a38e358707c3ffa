// One scan tick's core work and the smart engine's scoring, on the simulated desktop.
// Worst cases: every window is new at every tick, and no list item matches, so every pattern
// of every list is tried against every window.

#include "core/ScoreWindow.h"
#include "core/SmartEngine.h"
#include "base/TextUtil.h"
#include "support/ScanFakes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using pw::test::ScanWorld;

// Gives each of the four lists the same number of distinct patterns. Their words occur in none of
// the captions or addresses built below, so no search can end early on a match.
void FillLists(ScanWorld& w, int itemsPerList) {
    for (int i = 0; i < itemsPerList; ++i) {
        const std::string n = std::to_string(i);
        w.lists.CaptionBlacklist->Add("*casino bonus " + n + "*", 0, 40000.0, true, false);
        w.lists.URLBlacklist->Add("http://*.adserver" + n + ".example/*", 0, 40000.0, true, false);
        w.lists.CaptionExclusionlist->Add("My bank " + n + "*", 0, 40000.0, true, false);
        w.lists.URLExclusionlist->Add("https://intranet" + n + ".example/*", 0, 40000.0, true, false);
    }
}

// The words differ from everything in the benchmark's captions and addresses. With 500 items, 250
// caption words and 167 URL words get true as their last argument.
void FillPointLists(pw::TSmartEngine& engine, int items) {
    for (int i = 0; i < items; ++i) {
        engine.CaptionChecks().Add("offerword" + std::to_string(i), 5, i % 2 == 0);
        engine.URLChecks().Add("trackerpart" + std::to_string(i), 5, i % 3 == 0);
    }
}

// The loop overshoots and the cut brings the result to exactly 2000 bytes. Each section carries
// the length reached so far, so no two sections are alike.
std::string LongURL(int seed) {
    std::string url = "http://www.news" + std::to_string(seed) + ".example/articles/";
    while (url.size() < 2000) url += "section-" + std::to_string(url.size()) + "/story?page=2&ref=front&";
    return url.substr(0, 2000);
}

// Times Tick alone: the windows are replaced while the clock is paused. The first round also
// removes the windows made during set-up, so each timed tick meets 100 fresh ones.
void BM_TickWith100NewWindows(benchmark::State& state) {
    ScanWorld w;
    w.settings.SetSafeSmart(false);
    FillLists(w, static_cast<int>(state.range(0)));
    FillPointLists(w.engine, 500);
    std::vector<pw::Hwnd> windows;
    for (int i = 0; i < 100; ++i)
        windows.push_back(w.AddIE("Daily news page " + std::to_string(i),
                                  "http://www.news" + std::to_string(i) + ".example/articles/story.html?ref=front"));
    w.cycle.EnabledExecute();
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // New windows (new handles, new captions): nothing is Unchanged or old, so every window
        // is scored and matched against every list.
        ++generation;
        for (pw::Hwnd h : windows) w.desk.removeWindow(h);
        windows.clear();
        for (int i = 0; i < 100; ++i)
            windows.push_back(w.AddIE("Daily news page " + std::to_string(i) + "." + std::to_string(generation),
                                      "http://www.news" + std::to_string(i) + ".example/articles/story.html?g=" +
                                          std::to_string(generation)));
        // Cleared outside the timed part, so events recorded in one round do not pile up over the
        // next.
        w.timer.events.clear();
        state.ResumeTiming();
        w.cycle.Tick();
    }
    // A killed window would mean less work and a flattering time. This looks at the list once,
    // after the last round.
    if (w.list.Count() != 100) state.SkipWithError("windows were killed; the benchmark needs them all alive");
}
// 10,000 items per list make 40,000 patterns for the 100 windows of one tick.
BENCHMARK(BM_TickWith100NewWindows)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CountPointsLongURL(benchmark::State& state) {
    pw::TSmartEngine engine{"/nonexistent-folder-for-bench/SmartEngine.ini"};
    FillPointLists(engine, 500);
    // Built and upper-cased before the loop, so the time covers only the counting over the 500 URL
    // words.
    const std::string url = pw::UpperCase(LongURL(7));
    for (auto _ : state) benchmark::DoNotOptimize(pw::TSmartEngine::CountPoints(url, engine.URLChecks()));
}
BENCHMARK(BM_CountPointsLongURL)->Unit(benchmark::kMicrosecond);

// Measures scoring apart from the scan tick. Windows and inputs are made once and reused, with the
// same caption and address in both, so the loop holds nothing but ScoreWindow calls.
void BM_Score100Windows(benchmark::State& state) {
    ScanWorld w;
    FillPointLists(w.engine, 500);
    w.engine.MakeCurrent();
    std::vector<pw::TScoreInput> inputs;
    for (int i = 0; i < 100; ++i) {
        const std::string url = "http://www.news" + std::to_string(i) + ".example/articles/story-" +
                                std::to_string(i * 7) + ".html?ref=front";
        auto h = w.AddIE("Daily news page " + std::to_string(i), url);
        inputs.push_back({h, "Daily news page " + std::to_string(i), url, 0});
    }
    pw::TScoreOptions options;
    // One iteration scores all 100 inputs: a reported 2 ms would mean 20 microseconds per window.
    // DoNotOptimize keeps the compiler from dropping calls whose result is unused.
    for (auto _ : state)
        for (const auto& in : inputs) benchmark::DoNotOptimize(pw::ScoreWindow(w.ws, w.engine, in, false, options));
}
BENCHMARK(BM_Score100Windows)->Unit(benchmark::kMillisecond);

} // namespace
