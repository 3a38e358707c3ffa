// The browser reader's pieces that need no browser: what an address says before its page is
// there, and a reader in a session without a (reachable) D-Bus.

#include "platform/linux/atspi/AtSpiBrowserReader.h"
#include "platform/linux/atspi/BrowserAddress.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>

#include <string>

using namespace pw;
using namespace pw::platform;

TEST(BrowserAddress, PlaceholderOfANewWindow) {
    struct Case {
        const char* url;
        bool placeholder;
    } cases[] = {{"about:blank", true},        {"ABOUT:BLANK", true},          {"about:blank#top", true},
                 {"about:blank?x=1", true},    {"about:blankness", false},     {"about:blan", false},
                 {"about:srcdoc", false},      {"about:newtab", false},        {"http://about:blank", false},
                 {"", false},                  {"https://a.example/", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPlaceholderAddress(c.url), c.placeholder) << c.url;
}

// No session bus, or one that is not there: nothing is known, nothing hangs, nothing is started.
TEST(BrowserReaderWithoutBus, IsHarmless) {
    const std::string runtime = ::testing::TempDir() + "pw-no-bus";
    for (const char* address : {"", "unix:path=/nonexistent/pw-bus"}) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        {
            AtSpiBrowserReader reader;
            EXPECT_FALSE(reader.enableAccessibility()) << address;
            reader.request({1, ProcessId(::getpid())});
            reader.request({1});
            EXPECT_FALSE(reader.frames(1)) << address;
            EXPECT_FALSE(reader.isInaccessible(1)) << address;
            EXPECT_FALSE(reader.takeAnswers()) << address;
            EXPECT_GE(reader.changeDescriptor(), 0);
        }
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
