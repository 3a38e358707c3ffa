/*
 * Translates between the settings file's colour numbers and Qt colours, and holds the table of
 * named choices. A stored number whose high byte is FF is resolved through the palette passed in,
 * so its look depends on that palette; other numbers are split into red, green and blue. The way
 * back yields plain values only, so a system colour that goes through both conversions comes out
 * as a fixed colour.
 */
#include "ui/SettingsColours.h"

#include <cstdint>

namespace pw::app {

namespace {

// Which palette role stands for each Windows system colour here.
QPalette::ColorRole RoleOfSystemColour(unsigned index) {
    // Several indices share a role, so the mapping can't be reversed: 1, 4, 15 and 22 give Button.
    switch (index) {
    case 1:  // desktop
    case 15: // button face
    case 4:  // menu
    case 22: // 3D light
        return QPalette::Button;
    case 5: // window
        return QPalette::Base;
    case 6:  // window frame
    case 16: // button shadow
        return QPalette::Dark;
    case 7: // menu text
    case 8: // window text
        return QPalette::Text;
    case 9:  // caption text
    case 14: // highlight text
        return QPalette::HighlightedText;
    case 13: // highlight
    case 2:  // active caption
        return QPalette::Highlight;
    case 17: // gray text
        return QPalette::PlaceholderText;
    case 18: // button text
        return QPalette::ButtonText;
    case 20: // button highlight
        return QPalette::Light;
    case 21: // 3D dark shadow
        return QPalette::Shadow;
    case 23: // info text
        return QPalette::ToolTipText;
    case 24: // info background
        return QPalette::ToolTipBase;
    case 26: // hot light
        return QPalette::Link;
    // Indices without a role of their own land here, among them 0, 3, 10, 11, 12 and 19 from the
    // named list, which therefore look alike on screen.
    default:
        return QPalette::Window;
    }
}

} // namespace

QColor ToQColor(TSettingsColour colour, const QPalette& palette) {
    const auto u = static_cast<std::uint32_t>(colour);
    // 0xFF000005 has FF on top and index 5 below, so it gives the palette's Base colour.
    if ((u >> 24) == 0xFF) return palette.color(RoleOfSystemColour(u & 0xFF));
    // Red sits in the lowest byte: 0x000080 becomes red 128, green 0, blue 0.
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

// Alpha is dropped and the high byte stays 0, so the result can't be mistaken for a system colour.
TSettingsColour FromQColor(const QColor& colour) {
    return static_cast<TSettingsColour>(static_cast<std::uint32_t>(colour.red()) |
                                        (static_cast<std::uint32_t>(colour.green()) << 8) |
                                        (static_cast<std::uint32_t>(colour.blue()) << 16));
}

const std::vector<TNamedColour>& NamedColours() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Plain values read blue, green, red from the left: 0xF0CAA6 is red A6, green CA, blue F0.
    static const std::vector<TNamedColour> colours = {
        {"Black", 0x000000},
        {"Maroon", 0x000080},
        {"Green", 0x008000},
        {"Olive", 0x008080},
        {"Navy", 0x800000},
        {"Purple", 0x800080},
        {"Teal", 0x808000},
        {"Gray", 0x808080},
        {"Silver", 0xC0C0C0},
        {"Red", 0x0000FF},
        {"Lime", 0x00FF00},
        {"Yellow", 0x00FFFF},
        {"Blue", 0xFF0000},
        {"Fuchsia", 0xFF00FF},
        {"Aqua", 0xFFFF00},
        {"White", 0xFFFFFF},
        {"Money Green", 0xC0DCC0},
        {"Sky Blue", 0xF0CAA6},
        {"Cream", 0xF0FBFF},
        {"Medium Gray", 0xA4A0A0},
        {"Active Border", SystemColour(10)},
        {"Active Caption", SystemColour(2)},
        {"Application Workspace", SystemColour(12)},
        {"Background", SystemColour(1)},
        {"Button Face", SystemColour(15)},
        {"Button Highlight", SystemColour(20)},
        {"Button Shadow", SystemColour(16)},
        {"Button Text", SystemColour(18)},
        {"Caption Text", SystemColour(9)},
        {"Gray Text", SystemColour(17)},
        {"Highlight", SystemColour(13)},
        {"Highlight Text", SystemColour(14)},
        {"Inactive Border", SystemColour(11)},
        {"Inactive Caption", SystemColour(3)},
        {"Inactive Caption Text", SystemColour(19)},
        {"Info Background", SystemColour(24)},
        {"Info Text", SystemColour(23)},
        {"Menu", SystemColour(4)},
        {"Menu Text", SystemColour(7)},
        {"Scroll Bar", SystemColour(0)},
        {"3D Dark Shadow", SystemColour(21)},
        {"3D Light", SystemColour(22)},
        {"Window", SystemColour(5)},
        {"Window Frame", SystemColour(6)},
        {"Window Text", SystemColour(8)},
    };
    return colours;
}

} // namespace pw::app
