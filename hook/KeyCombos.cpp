/*
 * Turns raw key events into the program's key actions. IdentifyKey reduces a key's keysyms to a
 * virtual key and a modifier bit; TKeyCombos::KeyEvent then records the key in Held_, which is its
 * whole memory of the keyboard, and compares the modifiers held with those of the combinations.
 * Releases have to be reported too, since a key whose release is missed still counts as held.
 */
#include "hook/KeyCombos.h"

#include "system/BossKeyTable.h"

#include <optional>

namespace pw::hook {

namespace {

// X keysyms of the modifier keys (keysymdef.h).
constexpr struct {
    std::uint32_t KeySym;
    std::uint8_t Modifier;
} kModifierKeys[] = {
    {0xffe3, modifier::Ctrl},  {0xffe4, modifier::Ctrl},  // Control_L, Control_R
    {0xffe1, modifier::Shift}, {0xffe2, modifier::Shift}, // Shift_L, Shift_R
    {0xffe9, modifier::Alt},   {0xffea, modifier::Alt},   // Alt_L, Alt_R
    {0xffe7, modifier::Alt},   {0xffe8, modifier::Alt},   // Meta_L, Meta_R
};

constexpr std::int32_t kVkBackspace = 8;
constexpr std::int32_t kVkB = 'B';
constexpr std::int32_t kVkK = 'K';

// `Boss Key 1` as modifier bits; nullopt for a value the settings dialog never writes.
std::optional<std::uint8_t> BossModifierBits(std::uint8_t setting) {
    // The setting's numbers are not the modifier bits: 3 means Shift, whose bit is 4.
    switch (setting) {
    case 0:
        return std::uint8_t{0};
    case 1:
        return modifier::Ctrl;
    case 2:
        return modifier::Alt;
    case 3:
        return modifier::Shift;
    default:
        return std::nullopt;
    }
}

} // namespace

// The two fields are filled independently, each from the first keysym that yields a value, so the
// plain column wins over the shifted one.
TKeyIdentity IdentifyKey(std::span<const std::uint32_t> keysyms) {
    TKeyIdentity key;
    for (const std::uint32_t sym : keysyms) {
        if (sym == 0) continue;
        for (const auto& m : kModifierKeys)
            if (m.KeySym == sym && key.Modifier == 0) key.Modifier = m.Modifier;
        if (key.VirtualKey == 0)
            if (const auto vk = VirtualKeyOfKeySym(sym)) key.VirtualKey = *vk;
    }
    return key;
}

std::uint8_t TKeyCombos::HeldModifiers() const {
    std::uint8_t bits = 0;
    // Drops kDown, which marks an ordinary key as held too and is no modifier.
    for (const std::uint8_t h : Held_)
        bits |= h & 0x7F;
    return bits;
}

std::vector<TKeyAction> TKeyCombos::KeyEvent(std::uint8_t keycode, bool pressed, const TKeyIdentity& key,
                                             Clock::time_point now) {
    std::vector<TKeyAction> actions;
    if (!pressed) {
        Held_[keycode] = 0;
        return actions;
    }
    // Comes before the repeat test, so a key kept down goes on counting as activity.
    if (!ActivitySent_ || now - LastActivity_ >= kActivityInterval) {
        ActivitySent_ = true;
        LastActivity_ = now;
        actions.push_back(TKeyAction::Activity);
    }
    // Has to be read before the next line overwrites the slot.
    const bool repeat = Held_[keycode] != 0;
    Held_[keycode] = kDown | key.Modifier;
    if (repeat || key.Modifier != 0 || key.VirtualKey == 0) return actions;

    // The modifiers held besides this key.
    const auto held = static_cast<std::uint8_t>(HeldModifiers() & ~key.Modifier);
    // An unknown setting gives nullopt, which equals no value of `held`, so the combination cannot
    // fire. With the setting 2, `held` must be exactly 2: Alt alone.
    if (Boss_.Use && key.VirtualKey == Boss_.VirtualKey && BossModifierBits(Boss_.Modifier) == held)
        actions.push_back(TKeyAction::BossKey);
    // An exact match: Ctrl and Shift give 1 | 4 = 5, while Alt held as well gives 7 and fires
    // nothing.
    if (held == (modifier::Ctrl | modifier::Shift)) {
        if (key.VirtualKey == kVkK) actions.push_back(TKeyAction::SmartKill);
        if (key.VirtualKey == kVkB) actions.push_back(TKeyAction::SmartAddToList);
        if (key.VirtualKey == kVkBackspace) actions.push_back(TKeyAction::SmartUndo);
    }
    return actions;
}

} // namespace pw::hook
