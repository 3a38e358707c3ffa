// Merge of a large downloaded blacklist into large lists: 100,000 items into lists holding
// 100,000, half of them known already (in another letter case).

#include "core/BlexItems.h"
#include "net/Sharing.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times one merge of prepared lines into two filled lists, with the rest of the work kept out of
// the clock. The input lines are built once; each iteration then fills fresh lists with timing
// paused, because a merge changes them and a second one would find its items already there. The
// empty window and notices objects satisfy the context without any display work.
struct QuietWindow : pw::ClientWindow {
    void SetStatusText(const std::string&) override {}
    void SetTrayAnimationImages(pw::TTrayImages) override {}
    void SetTrayAnimation(bool) override {}
    void RefreshListPage() override {}
    void ProcessMessages() override {}
};
struct QuietNotices : pw::Notices {
    void ShowNotice(const std::string&, const std::string&, pw::NoticeIcon, bool) override {}
};

std::string CaptionText(int i) {
    return "Win a free prize number " + std::to_string(i) + " now";
}
std::string URLText(int i) {
    return "http://ads" + std::to_string(i) + ".example.com/popup?id=" + std::to_string(i);
}

// Changes ASCII letters only, so the copy differs from the listed text in nothing but case.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void BM_MergeDownloadedItems(benchmark::State& state) {
    const int existing = static_cast<int>(state.range(0));
    const int downloaded = static_cast<int>(state.range(1));
    std::vector<std::string> lines{"100000"};
    for (int i = 0; i < downloaded; ++i) {
        // Every other downloaded item is one the lists hold (upper-cased); the rest are new.
        int id = i % 2 == 0 ? i / 2 : existing + i;
        // Flips every two items, so known and new items both come in each kind: i = 0 and 1 are
        // captions, 2 and 3 URLs.
        bool url = (i / 2) % 2 == 1;
        std::string text = url ? URLText(id) : CaptionText(id);
        lines.push_back(i % 2 == 0 ? Upper(text) : text);
        lines.push_back(url ? "1" : "0");
    }
    QuietWindow window;
    QuietNotices notices;
    for (auto _ : state) {
        state.PauseTiming();
        auto captions = std::make_unique<pw::TBLEXItems>("", "Captions");
        auto urls = std::make_unique<pw::TBLEXItems>("", "URLs");
        // Both lists get ids 0 to existing / 2 - 1, which covers the largest repeated id: 99,998 /
        // 2 = 49,999.
        for (int i = 0; i < existing / 2; ++i) {
            captions->Add(CaptionText(i), 0, 0.0, true, true);
            urls->Add(URLText(i), 0, 0.0, true, true);
        }
        pw::TClientContext ctx;
        ctx.CaptionBlacklist = captions.get();
        ctx.URLBlacklist = urls.get();
        ctx.window = &window;
        ctx.notices = &notices;
        state.ResumeTiming();

        pw::MergeDownloadedItems(ctx, lines);
        benchmark::DoNotOptimize(captions->Count() + urls->Count());

        state.PauseTiming();
        // Freed by hand while the clock is stopped; at the scope's end this would be timed.
        captions.reset();
        urls.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_MergeDownloadedItems)->Args({100000, 100000})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
