/*
 * Loads the key hook module, resolves its entry points and drives them in the order its interface
 * asks for: init, settings, hook, then unhook before unloading. Module_ is the sign that a module
 * is in use, and the stored function pointers are valid only while it is set.
 */
#include "system/KeyHookModule.h"

#include "platform/System.h"

namespace pw {

TKeyHookModule::TKeyHookModule(platform::System& system) : System_(system) {}

TKeyHookModule::~TKeyHookModule() {
    Unload();
}

bool TKeyHookModule::Load(const std::string& programFolder, std::uint64_t window, void* settings,
                          const std::string& settingsFile) {
    // Starting clean means a failed Load leaves no module running and no old WatchProblem_.
    Unload();
    std::string error;
    // The names are joined without a separator, so programFolder must end in "/".
    std::unique_ptr<platform::LoadedModule> module = System_.loadModule(programFolder + keyhook::kModuleFileName, error);
    if (!module) module = System_.loadModule(keyhook::kModuleFileName, error);
    if (!module) return false;

    const auto init = reinterpret_cast<keyhook::InitFn>(module->symbol(keyhook::kInit));
    const auto setSettings = reinterpret_cast<keyhook::SetSettingsFn>(module->symbol(keyhook::kSetSettings));
    const auto hook = reinterpret_cast<keyhook::HookFn>(module->symbol(keyhook::kHook));
    const auto unhook = reinterpret_cast<keyhook::UnhookFn>(module->symbol(keyhook::kUnhook));
    if (!init || !setSettings || !hook || !unhook) return false; // unloaded as `module` goes

    Module_ = std::move(module);
    Init_ = init;
    SetSettings_ = setSettings;
    Hook_ = hook;
    Unhook_ = unhook;
    Init_(window, settings);
    SetSettings_(settingsFile.c_str());
    Hook_(window);
    if (const auto watched = reinterpret_cast<keyhook::KeyboardWatchedFn>(Module_->symbol(keyhook::kKeyboardWatched))) {
        char why[512] = {};
        if (watched(why, sizeof why) == 0) {
            // The module may have filled the whole buffer, so it is terminated before being read
            // as text. Load still returns true here.
            why[sizeof why - 1] = '\0';
            WatchProblem_ = why[0] ? why : "the keyboard is not watched";
        }
    }
    return true;
}

void TKeyHookModule::SetSettings(const std::string& settingsFile) {
    if (Module_) SetSettings_(settingsFile.c_str());
}

void TKeyHookModule::Unload() {
    WatchProblem_.clear();
    if (!Module_) return;
    // The function's code lives in the module, so it must run before the reset.
    Unhook_();
    Module_.reset();
    Init_ = nullptr;
    SetSettings_ = nullptr;
    Hook_ = nullptr;
    Unhook_ = nullptr;
}

} // namespace pw
