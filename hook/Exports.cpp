// The module's entry points. Nothing may escape them: the program calls them as plain C.

#include "hook/KeyHook.h"
#include "system/KeyHookInterface.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <type_traits>

namespace {

// Built by whichever entry point is called first and shared by them all. A local static is
// initialised once even when two threads arrive together.
pw::hook::TKeyHook& TheHook() {
    static pw::hook::TKeyHook hook;
    return hook;
}

// Runs `fn` and turns an exception into a line on stderr, so a void entry point simply returns.
// The second catch takes what does not derive from std::exception.
template <typename Fn> void Guarded(const char* entry, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PW_KeyHook: %s failed: %s\n", entry, e.what());
    } catch (...) {
        std::fprintf(stderr, "PW_KeyHook: %s failed\n", entry);
    }
}

} // namespace

#define PW_EXPORT extern "C" __attribute__((visibility("default")))

PW_EXPORT void Init(std::uint64_t window, void* settings) {
    Guarded("Init", [&] { TheHook().Init(window, settings); });
}

PW_EXPORT void SetSettings(const char* settingsFile) {
    // A std::string must not be built from a null pointer, so null is passed on as an empty name.
    Guarded("SetSettings", [&] { TheHook().SetSettings(settingsFile ? settingsFile : ""); });
}

PW_EXPORT void DLLHook(std::uint64_t) {
    Guarded("DLLHook", [] { TheHook().Hook(); });
}

PW_EXPORT void DLLUnhook() {
    Guarded("DLLUnhook", [] { TheHook().Unhook(); });
}

PW_EXPORT int KeyboardWatched(char* why, std::uint32_t size) {
    // Declared outside the guarded call, so a failure before the assignment still returns 0.
    int watched = 0;
    Guarded("KeyboardWatched", [&] {
        watched = TheHook().Watching() ? 1 : 0;
        // snprintf cuts the text to size - 1 characters and ends it with a zero. The text is empty
        // while the keyboard is watched.
        if (why && size > 0) std::snprintf(why, size, "%s", TheHook().WatchProblem().c_str());
    });
    return watched;
}

// C linkage keeps no parameter types in the symbol, so a changed signature has to fail here, at
// compile time.
static_assert(std::is_same_v<decltype(&Init), pw::keyhook::InitFn>);
static_assert(std::is_same_v<decltype(&SetSettings), pw::keyhook::SetSettingsFn>);
static_assert(std::is_same_v<decltype(&DLLHook), pw::keyhook::HookFn>);
static_assert(std::is_same_v<decltype(&DLLUnhook), pw::keyhook::UnhookFn>);
static_assert(std::is_same_v<decltype(&KeyboardWatched), pw::keyhook::KeyboardWatchedFn>);
