// The forum's thread list from hostile forum texts: a long chain of replies (the page once grew
// with the square of the chain, 20,000 replies took 57 s and wrote 2.4 GB) and many copies of
// one ID (once quadratic to arrange). Each run parses the text, builds and orders the tree and
// writes the page; the page's size per message shows that it grows in step with the forum.
//   build/bench/forum_bench [--benchmark_filter=...]

#include "core/ForumContent.h"
#include "support/FieldText.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using pw::test::Field;

std::string Record(int id, int parent, const std::string& subject) {
    return Field(std::to_string(id)) + Field(std::to_string(parent)) + Field("1") + Field(subject) + Field("") +
           Field("text") + Field("46000.5") + Field("author");
}

std::string Chain(int replies) {
    std::string text = "0008" + Record(1, 0, ".VERO");
    for (int i = 2; i <= replies + 1; ++i)
        text += Record(i, i - 1, "Re: chain");
    return text;
}

std::string Copies(int copies) {
    std::string text = "0008" + Record(1, 0, ".VERO");
    for (int i = 0; i < copies; ++i)
        text += Record(5, 1, "same ID");
    return text;
}

void ThreadPage(benchmark::State& state, const std::string& text) {
    pw::test::TempDir dir;
    pw::TForumContent content(dir.path().string() + "/");
    std::uintmax_t pageBytes = 0;
    for (auto _ : state) {
        content.SetRawData(text);
        content.Parse();
        pw::TThreadTree tree;
        content.FillTree(tree);
        content.OrderThreads(tree);
        pageBytes = std::filesystem::file_size(content.BuildThreadPage(tree));
    }
    state.counters["page_MB"] = double(pageBytes) / 1e6;
    state.counters["page_bytes_per_message"] = double(pageBytes) / double(state.range(0));
}

void BM_ThreadPageOfAChain(benchmark::State& state) {
    ThreadPage(state, Chain(int(state.range(0))));
}
BENCHMARK(BM_ThreadPageOfAChain)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ThreadPageOfOneIdRepeated(benchmark::State& state) {
    ThreadPage(state, Copies(int(state.range(0))));
}
BENCHMARK(BM_ThreadPageOfOneIdRepeated)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
