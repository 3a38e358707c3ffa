#pragma once
// The program's side of the key hook module: loading it (the program folder first, then the
// normal library search), refusing a module that lacks one of the four entry points, calling
// them in order, and unhooking before the module goes.

#include "system/KeyHookInterface.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pw {

namespace platform {
class System;
class LoadedModule;
} // namespace platform

class TKeyHookModule {
  public:
    explicit TKeyHookModule(platform::System& system);
    ~TKeyHookModule();
    TKeyHookModule(const TKeyHookModule&) = delete;
    TKeyHookModule& operator=(const TKeyHookModule&) = delete;

    // Init, SetSettings and DLLHook on success; false (nothing stays loaded) when the module is
    // missing or incomplete.
    bool Load(const std::string& programFolder, std::uint64_t window, void* settings,
              const std::string& settingsFile);
    bool Loaded() const { return Module_ != nullptr; }
    // Loaded, yet watching no keyboard (a display without the RECORD extension, say): the boss
    // and smart keys do nothing and typing is not seen. WatchProblem() says why.
    bool Watching() const { return Module_ != nullptr && WatchProblem_.empty(); }
    const std::string& WatchProblem() const { return WatchProblem_; }
    // After the settings were applied: the module reads its keys again.
    void SetSettings(const std::string& settingsFile);
    // DLLUnhook, then the module is unloaded. Does nothing when none is loaded.
    void Unload();

  private:
    platform::System& System_;
    std::unique_ptr<platform::LoadedModule> Module_;
    keyhook::InitFn Init_ = nullptr;
    keyhook::SetSettingsFn SetSettings_ = nullptr;
    keyhook::HookFn Hook_ = nullptr;
    keyhook::UnhookFn Unhook_ = nullptr;
    std::string WatchProblem_;
};

} // namespace pw
