// Any file read as a profile: reads, a batch of edits and the text written back never fail,
// and the written text reads back to the same answers.
#include "FuzzFile.h"
#include "platform/ProfileFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    pw::platform::ProfileFile ini(pw::fuzz::InputFile(bytes, "p.ini"));
    const auto names = ini.sectionNames();
    ini.beginBatch();
    for (const auto& s : names)
        for (const auto& k : ini.sectionKeys(s)) ini.writeString(s, k, ini.readString(s, k, "") + "x");
    ini.writeString("General", "Launches", "1");
    if (!names.empty()) ini.eraseSection(names.front());
    pw::platform::ProfileFile again(pw::fuzz::InputFile(ini.text(), "q.ini"));
    if (again.text() != ini.text()) std::abort();
    for (const auto& s : again.sectionNames())
        for (const auto& k : again.sectionKeys(s))
            if (again.readValue(s, k) != ini.readValue(s, k)) std::abort();
    return 0;
}
