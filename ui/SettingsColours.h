#pragma once
// The settings file's colour values on screen: high byte FF is a system colour (its index in
// the low byte), otherwise red, green and blue with red in the lowest byte. The colour boxes
// of the settings dialog list them by the names Windows gives them.

#include "core/Settings.h"

#include <QColor>
#include <QPalette>

#include <string>
#include <vector>

namespace pw::app {

// System colour index -> value the settings file stores for it.
constexpr TSettingsColour SystemColour(int index) {
    return static_cast<TSettingsColour>(0xFF000000u | static_cast<unsigned>(index));
}
inline constexpr TSettingsColour kColourWindow = SystemColour(5);
inline constexpr TSettingsColour kColourWindowText = SystemColour(8);
inline constexpr TSettingsColour kColourBlue = 16711680;

// What a stored colour looks like with this palette (system colours follow the desktop).
QColor ToQColor(TSettingsColour colour, const QPalette& palette);
// A plain colour's stored value.
TSettingsColour FromQColor(const QColor& colour);

struct TNamedColour {
    const char* Name;
    TSettingsColour Value;
};
// The standard colours, the extended colours and the system colours, in the order the colour
// boxes list them.
const std::vector<TNamedColour>& NamedColours();

} // namespace pw::app
