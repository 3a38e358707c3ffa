// Any file read as a caption or URL list, in both layouts, then matched against a text.
#include "FuzzFile.h"
#include "core/BlexItems.h"
#include "core/ListMatching.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = pw::fuzz::InputFile(bytes, "BlackCaptions.ini");
    pw::TBLEXItems list("", "Caption Blacklist");
    list.LoadFrom(path, false);
    pw::TBLEXItems section("", "Caption Blacklist");
    section.SetFileName(path);
    section.LoadSection(false);
    section.SetFileName("");
    const std::string text(bytes.substr(0, 200));
    const int hit = pw::MatchEnabledListItem(text, list);
    if (hit != pw::MatchListItem(text, list, true)) __builtin_trap();
    // A file too large to read whole gives the items of its start, in order, and says so.
    for (bool inSection : {false, true}) {
        const pw::TBLEXItems& whole = inSection ? section : list;
        pw::TBLEXItems start("", "Caption Blacklist");
        start.SetFileName(path);
        const bool all = start.LoadStart(inSection, size / 2);
        start.SetFileName("");
        if (start.Count() > whole.Count() || (all && start.Count() != whole.Count())) __builtin_trap();
        for (int i = 0; i < start.Count(); ++i)
            if (start.Items(i).Caption() != whole.Items(i).Caption()) __builtin_trap();
    }
    return 0;
}
