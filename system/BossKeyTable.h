#pragma once
// The boss-key code table: the 102 keys the settings dialog offers, each with its Windows
// virtual-key code (what the settings file stores) and the X keysym the key hook module watches
// for. One table for both, so the dialog and the module can never disagree.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pw {

struct TBossKey {
    std::int32_t VirtualKey; // Windows virtual-key code; 0 only in the closing entry
    std::string_view Name;   // as the settings dialog lists it
    std::uint32_t KeySym;    // X keysym of the key (letters: the lower-case keysym)
};

// The 103 entries: the 102 keys in the dialog's order, then the closing entry {0, "", 0}.
std::span<const TBossKey> BossKeyTable();
// Number of keys the dialog lists (the table without its closing entry).
constexpr int kBossKeyCount = 102;

// Position of the first entry with this virtual-key code among the 102 keys, if any.
std::optional<int> BossKeyIndexOfVirtualKey(std::int32_t virtualKey);
// Virtual-key code of the key with this X keysym (upper-case letters fold to lower case).
std::optional<std::int32_t> VirtualKeyOfKeySym(std::uint32_t keysym);
// X keysym of a virtual-key code of the table.
std::optional<std::uint32_t> KeySymOfVirtualKey(std::int32_t virtualKey);

// The modifier names of `Boss Key 1` (0 none, 1 Ctrl, 2 Alt, 3 Shift).
std::span<const std::string_view> BossKeyModifierNames();

// The boss key a new user gets: Shift+Pause. None of the common desktops (openbox, GNOME, KDE
// Plasma, Xfce) binds Pause with any modifier; Alt+Space opens their window menu.
inline constexpr std::uint8_t kDefaultBossModifier = 3; // Shift
inline constexpr std::int32_t kDefaultBossVirtualKey = 19; // Pause

} // namespace pw
