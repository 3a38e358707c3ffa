/*
 * Checks how the platform is chosen and then created. The first test sets the environment
 * variables through a scoped helper and compares the resulting name; the second passes names to
 * createPlatform and looks at the object or the error text. The choice does not validate: "other"
 * comes back unchanged, and an unknown name is refused only on creation.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace pw::platform;

namespace {

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // Copied, because the setenv below may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

// A non-empty POPWARDEN_PLATFORM wins, then WAYLAND_DISPLAY, then DISPLAY. An empty value of the
// first or last counts as unset, so {"", ":1"} gives x11.
TEST(LinuxPlatformFactory, TheNameComesFromTheEnvironment) {
    struct Case {
        std::optional<std::string> platform, display;
        const char* name;
        std::optional<std::string> wayland = std::nullopt;
    } cases[] = {
        {"sim", ":0", "sim"},   {"x11", std::nullopt, "x11"},     {std::nullopt, ":1", "x11"},      {"", ":1", "x11"},
        {std::nullopt, "", ""}, {std::nullopt, std::nullopt, ""}, {"other", std::nullopt, "other"},
        // A Wayland session (with XWayland or without) runs the program on Wayland.
        {std::nullopt, ":1", "wayland", "wayland-0"}, {std::nullopt, std::nullopt, "wayland", "wayland-0"},
        {"x11", ":1", "x11", "wayland-0"},
    };
    for (const auto& c : cases) {
        ScopedEnv p("POPWARDEN_PLATFORM", c.platform), d("DISPLAY", c.display), w("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(defaultPlatformName(), c.name)
            << c.platform.value_or("(unset)") << " " << c.display.value_or("(unset)");
    }
}

TEST(LinuxPlatformFactory, CreatesTheSimAndExplainsWhatCannotRun) {
    // Starts non-empty to show that success clears it.
    std::string error = "stale";
    auto sim = createPlatform("sim", error);
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->Name, "sim");
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(sim->system && sim->registry && sim->windows && sim->bus);

    struct Case {
        const char* name;
        const char* errorPart;
    } cases[] = {{"x11", "Cannot open the X display \":4711\""},
                 {"", "No usable platform"},
                 {"SIM", "Unknown platform \"SIM\""},
                 {"X11", "Unknown platform \"X11\""}};
    // Both stay in force to the end of the test, so the Wayland platform below is also created
    // with this DISPLAY. Names are matched by exact case: "X11" is unknown, while "x11" gets as
    // far as opening the display.
    ScopedEnv noDisplay("DISPLAY", ":4711"), noWayland("WAYLAND_DISPLAY", std::nullopt);
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(createPlatform(c.name, error)) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }

    // Wayland needs no display of its own: with no X server behind it, it lists what the bridge
    // brings and nothing else.
    error.clear();
    auto wayland = createPlatform("wayland", error);
    ASSERT_TRUE(wayland) << error;
    EXPECT_EQ(wayland->Name, "wayland");
    EXPECT_TRUE(wayland->windows->topLevelWindows().empty());
    EXPECT_FALSE(wayland->windows->isKeyDown(0x11));
}
