#pragma once
// Small value types shared by the platform interfaces and the core.

#include <cstdint>
#include <string>
#include <vector>

namespace pw {

// Our own window handle: 0 is "no window". Backends map their native ids onto it.
using Hwnd = std::uint64_t;
using ProcessId = std::uint64_t;

struct TRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::int32_t width() const { return Right - Left; }
    std::int32_t height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

struct TPoint {
    std::int32_t X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TSize {
    std::int32_t Width = 0, Height = 0;
    bool operator==(const TSize&) const = default;
};

// 32-bit 0xAARRGGBB pixels, row by row from the top.
struct TImage {
    std::int32_t Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;
    bool empty() const { return Width <= 0 || Height <= 0; }
    std::uint32_t pixel(std::int32_t x, std::int32_t y) const { return Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
};

// Window message numbers the program and its stand-ins exchange.
namespace msg {
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_SIZE = 0x0005;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_FONTCHANGE = 0x001D;
constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uintptr_t SIZE_RESTORED = 0;
} // namespace msg

// ShowWindow commands (the values of the original platform, so logs read the same).
enum class ShowCommand : int {
    Hide = 0,
    ShowNormal = 1,
    ShowMinimized = 2,
    ShowMaximized = 3,
    ShowNoActivate = 4,
    Show = 5,
    Minimize = 6,
    Restore = 9,
};

// SetWindowPos flags that the program uses.
namespace swp {
constexpr unsigned NoSize = 0x0001;
constexpr unsigned NoMove = 0x0002;
constexpr unsigned NoZOrder = 0x0004;
constexpr unsigned NoActivate = 0x0010;
constexpr unsigned ShowWindow = 0x0040;
constexpr unsigned HideWindow = 0x0080;
} // namespace swp

// Window placement as GetWindowPlacement reports it.
struct TWindowPlacement {
    static constexpr unsigned WPF_RESTORETOMAXIMIZED = 0x0002;
    unsigned Flags = 0;
    ShowCommand ShowCmd = ShowCommand::ShowNormal; // ShowNormal, ShowMinimized or ShowMaximized
    TRect NormalPosition;
};

// Virtual-key codes read through the key state.
namespace vk {
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Menu = 0x12; // ALT
} // namespace vk

} // namespace pw
