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
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(LinuxPlatformFactory, TheNameComesFromTheEnvironment) {
    struct Case {
        std::optional<std::string> platform, display;
        const char* name;
    } cases[] = {
        {"sim", ":0", "sim"},   {"x11", std::nullopt, "x11"},     {std::nullopt, ":1", "x11"},      {"", ":1", "x11"},
        {std::nullopt, "", ""}, {std::nullopt, std::nullopt, ""}, {"other", std::nullopt, "other"},
    };
    for (const auto& c : cases) {
        ScopedEnv p("POPWARDEN_PLATFORM", c.platform), d("DISPLAY", c.display);
        EXPECT_EQ(defaultPlatformName(), c.name)
            << c.platform.value_or("(unset)") << " " << c.display.value_or("(unset)");
    }
}

TEST(LinuxPlatformFactory, CreatesTheSimAndExplainsWhatCannotRun) {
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
                 {"wayland", "Unknown platform \"wayland\""}};
    ScopedEnv noDisplay("DISPLAY", ":4711");
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(createPlatform(c.name, error)) << c.name;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
}
