#pragma once
// Which of the watched combinations a key event completes. Only the keys held right now are
// kept (to know the modifiers and to tell a press from a repeat); nothing of what was typed.

#include "system/BossKeyTable.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace pw::hook {

enum class TKeyAction {
    Activity,        // some key went down (at most one per kActivityInterval)
    BossKey,         // the boss combination
    SmartKill,       // CTRL+SHIFT+K
    SmartAddToList,  // CTRL+SHIFT+B
    SmartUndo,       // CTRL+SHIFT+BACKSPACE
};

namespace modifier {
constexpr std::uint8_t Ctrl = 1;
constexpr std::uint8_t Alt = 2;
constexpr std::uint8_t Shift = 4;
} // namespace modifier

// A key as the combinations see it.
struct TKeyIdentity {
    std::int32_t VirtualKey = 0; // the boss-key table's code; 0 for a key not in it
    std::uint8_t Modifier = 0;   // a modifier::* bit for Ctrl, Alt and Shift keys, else 0
};

// The key of an X keycode from the keysyms its first two columns carry (plain and shifted).
TKeyIdentity IdentifyKey(std::span<const std::uint32_t> keysyms);

struct TBossKeySetting {
    bool Use = true;
    std::uint8_t Modifier = kDefaultBossModifier;     // `Boss Key 1`: 0 none, 1 Ctrl, 2 Alt, 3 Shift
    std::int32_t VirtualKey = kDefaultBossVirtualKey; // `Boss Key 2`
};

class TKeyCombos {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kActivityInterval{500};

    void SetBossKey(const TBossKeySetting& setting) { Boss_ = setting; }
    const TBossKeySetting& BossKey() const { return Boss_; }

    // A key went down (`pressed`) or up. A combination fires when its last key goes down while
    // exactly its modifiers are held; a key that is already down (auto-repeat) fires nothing.
    std::vector<TKeyAction> KeyEvent(std::uint8_t keycode, bool pressed, const TKeyIdentity& key, Clock::time_point now);

  private:
    std::uint8_t HeldModifiers() const;

    static constexpr std::uint8_t kDown = 0x80;
    TBossKeySetting Boss_;
    std::array<std::uint8_t, 256> Held_{}; // per keycode: kDown | its modifier bit, 0 when up
    bool ActivitySent_ = false;
    Clock::time_point LastActivity_{};
};

} // namespace pw::hook
