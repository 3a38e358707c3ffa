// A key hook module without "DLLUnhook": the program must refuse it. Should it call any entry
// all the same, the entry notes so in the file named by PW_TEST_HOOK_CALLS.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Note(const char* entry) {
    if (const char* file = std::getenv("PW_TEST_HOOK_CALLS"))
        if (FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%s\n", entry);
            std::fclose(f);
        }
}
} // namespace

extern "C" __attribute__((visibility("default"))) void Init(std::uint64_t, void*) {
    Note("Init");
}
extern "C" __attribute__((visibility("default"))) void SetSettings(const char*) {
    Note("SetSettings");
}
extern "C" __attribute__((visibility("default"))) void DLLHook(std::uint64_t) {
    Note("DLLHook");
}
