// The browser reader's pieces that need no browser: the full address from a shortened field,
// and a reader in a session without a (reachable) D-Bus.

#include "platform/linux/AtSpiBrowserReader.h"
#include "platform/linux/BrowserAddress.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>

#include <string>

using namespace pw;
using namespace pw::platform;

TEST(BrowserAddress, FieldTextAndDocumentAddress) {
    struct Case {
        const char* field;
        const char* document;
        const char* full;
    } cases[] = {
        // the field is complete already (Firefox, or a scheme the browser shows)
        {"http://a.example/x?y=1", "http://a.example/x?y=1", "http://a.example/x?y=1"},
        {"https://a.example/", "", "https://a.example/"},
        {"about:blank", "about:blank", "about:blank"},
        {"file:///tmp/a.html", "file:///tmp/a.html", "file:///tmp/a.html"},
        // the scheme dropped, the document complete
        {"127.0.0.1:8080/page?title=A", "http://127.0.0.1:8080/page?title=A", "http://127.0.0.1:8080/page?title=A"},
        {"a.example/deep/path", "https://a.example/deep/path", "https://a.example/deep/path"},
        {"localhost:631/jobs", "http://localhost:631/jobs", "http://localhost:631/jobs"},
        // ... and the lone trailing slash
        {"a.example", "https://a.example/", "https://a.example/"},
        // the page rewrote its address in place: the field is current, the document is not
        {"a.example/new?x=2", "https://a.example/old", "https://a.example/new?x=2"},
        {"127.0.0.1:9/page?title=R", "http://127.0.0.1:9/page?title=S", "http://127.0.0.1:9/page?title=R"},
        // nothing to complete it with: kept as the browser shows it
        {"a.example/x", "", "a.example/x"},
        {"a.example/x", "not an address", "a.example/x"},
        {"a.example/x", "about:blank", "a.example/x"}, // a pop-up's first document
        {"a.example/x", "file:///tmp/x", "a.example/x"},
        {"localhost:8080/x", "", "localhost:8080/x"},
        {"", "http://a.example/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FullBrowserAddress(c.field, c.document), c.full) << c.field << " | " << c.document;
}

TEST(BrowserAddress, SchemeOrHostAndPort) {
    struct Case {
        const char* text;
        bool scheme;
    } cases[] = {{"http://x", true},
                 {"about:blank", true},
                 {"view-source:http://x", true},
                 {"x.example/a", false},
                 {"localhost:80/", false},
                 {"127.0.0.1:80", false},
                 {":x", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(HasUrlScheme(c.text), c.scheme) << c.text;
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
