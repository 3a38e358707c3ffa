/*
 * Reads the boss key's three numbers one by one over the defaults of TBossKeySetting, so a value
 * that is absent or no number leaves its default standing without touching the other two.
 */
#include "hook/HookSettings.h"

#include "base/TextUtil.h"
#include "platform/ProfileFile.h"

namespace pw::hook {

TBossKeySetting ReadBossKeySetting(const std::string& settingsFile) {
    TBossKeySetting s;
    const platform::ProfileFile ini(settingsFile);
    auto number = [&](const char* key) {
        const auto raw = ini.readValue("General", key);
        return raw ? TryStrToInt(*raw) : std::nullopt;
    };
    if (const auto use = number("Use boss key")) s.Use = *use != 0;
    // A byte in the settings: only the low eight bits count.
    if (const auto mod = number("Boss Key 1")) s.Modifier = static_cast<std::uint8_t>(static_cast<std::uint32_t>(*mod) & 0xFF);
    if (const auto key = number("Boss Key 2")) s.VirtualKey = *key;
    return s;
}

} // namespace pw::hook
