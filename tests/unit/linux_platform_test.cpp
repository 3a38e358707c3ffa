/*
 * Tests the Linux backend against real files, environment variables and child processes. Many
 * tests walk a local table of cases and print the failing row's input. Tests that need folders of
 * their own use a temporary one, and the backend learns of it either from variables set through
 * ScopedEnv or from locations passed to its constructor, so both must be in place before the
 * backend object looks them up. Environment and children belong to the whole process, so these
 * tests must not run side by side in threads. The version resource tests also need the built
 * program in the bin folder beside the one that holds this test.
 */
#include "base/DateTime.h"
#include "base/SafeFile.h"
#include "platform/linux/AutostartEntry.h"
#include "platform/linux/CommandLine.h"
#include "platform/linux/ElfVersionResource.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/LocaleFormats.h"
#include "platform/linux/PosixSystem.h"
#include "platform/linux/UserFonts.h"
#include "platform/linux/XdgPaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <random>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

using namespace pw::platform;
using namespace pw::platform::linux_backend;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset goes back to unset, not to an empty string, which programs may
    // read differently. Objects nested on one name restore correctly, since they are destroyed in
    // reverse order.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    // Empty optional means the variable did not exist before; an optional holding "" means it
    // existed and was empty.
    std::optional<std::string> old_;
};

// Polls until the condition holds; false when it still does not after a generous while.
template <class F> bool eventually(F condition) {
    // A thousand sleeps of 10 ms make at least ten seconds before giving up, while a condition
    // that holds early returns at once.
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look, because the condition may have come true during the last sleep.
    return condition();
}

// The mode is set after the write and replaces whatever the new file got. Without the execute bit
// the scripts written here could not be started.
void writeExecutable(const std::string& path, const std::string& text) {
    pw::WriteFileAtomic(path, text);
    fs::permissions(path, fs::perms::owner_all);
}

// Goes up from the executable's folder to its parent: a test at /b/tests/linux_platform_test gives
// /b/bin/popwarden. Moving either output folder in the build breaks the version resource tests.
std::string builtProgram() {
    return ParentFolder(ParentFolder(ExecutablePath())) + "/bin/popwarden";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Command lines

TEST(LinuxCommandLine, SplitsByTheWindowsRules) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {R"("/opt/pw dir/popwarden" -nosplash -minimize)", {"/opt/pw dir/popwarden", "-nosplash", "-minimize"}},
        {R"(  /usr/bin/iexplore   http://a/b?c=d  )", {"/usr/bin/iexplore", "http://a/b?c=d"}},
        {R"(prog "a b" c)", {"prog", "a b", "c"}},
        {R"(prog a"b c"d)", {"prog", "ab cd"}},
        {R"(prog "" x)", {"prog", "", "x"}},
        {R"(prog \"a\")", {"prog", "\"a\""}},
        {R"(prog a\\\"b)", {"prog", "a\\\"b"}},
        {R"(prog a\\"b c")", {"prog", "a\\b c"}},
        {R"(prog C:\dir\ x\\)", {"prog", "C:\\dir\\", "x\\\\"}},
        {R"(prog "a""b" c)", {"prog", "a\"b", "c"}},
        {R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
        {R"("C:\Program Files\x.exe"arg)", {"C:\\Program Files\\x.exe", "arg"}},
        {R"("unterminated program)", {"unterminated program"}},
        {"prog\ta\tb", {"prog", "a", "b"}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(LinuxCommandLine, AnUnquotedProgramPathWithBlanksIsFoundByTryingLongerPrefixes) {
    // Stands in for the check on the disk, so the rows need no real files. For the first row
    // /opt/my and "/opt/my apps/the" are not known, but "/opt/my apps/the browser" is, so the
    // program name ends there. When no prefix exists the first blank ends it, as with /nowhere/a.
    // A quoted name is taken as it stands, even though a longer path would exist.
    auto exists = [](const std::string& p) { return p == "/opt/my apps/the browser" || p == "/opt/other"; };
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"/opt/my apps/the browser http://x", {"/opt/my apps/the browser", "http://x"}},
        {"/opt/other a b", {"/opt/other", "a", "b"}},
        {"/nowhere/a b", {"/nowhere/a", "b"}},
        {"\"/opt/my apps/the\" browser", {"/opt/my apps/the", "browser"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line, exists), c.args) << c.line;
}

// ---------------------------------------------------------------------------------------------
// Regional formats

TEST(LinuxLocaleFormats, DateFormatsConvertToThePatternLanguage) {
    // In the pattern a slash stands for the date separator, whose character is returned apart:
    // "%d.%m.%Y" gives dd/mm/yyyy and a dot. Letters between the fields are put in quotes, since a
    // bare d or m would read as a field.
    struct Case {
        const char* strftime;
        const char* pattern;
        char separator;
    } cases[] = {
        {"%d.%m.%Y", "dd/mm/yyyy", '.'},       // de_DE
        {"%m/%d/%Y", "mm/dd/yyyy", '/'},       // en_US
        {"%Y-%m-%d", "yyyy/mm/dd", '-'},       // sv_SE
        {"%d/%m/%y", "dd/mm/yy", '/'},         // fr_FR
        {"%-d.%-m.%Y", "d/m/yyyy", '.'},       // cs_CZ
        {"%Y. %m. %d.", "yyyy/ mm/ dd/", '.'}, // hu_HU
        {"%e %B %Y", "d mmmm yyyy", '/'},      // no separator character: the default stays
        {"%a %d %b %Y", "ddd dd mmm yyyy", '/'},
        {"%D", "mm/dd/yy", '/'},
        {"%F", "yyyy/mm/dd", '-'},
        {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "yyyy\"\xE5\xB9\xB4\"mm\"\xE6\x9C\x88\"dd\"\xE6\x97\xA5\"", '/'},
        {"%d de %B de %Y", "dd \"de\" mmmm \"de\" yyyy", '/'},
        {"%d-%m/%Y", "dd/mm\"/\"yyyy", '-'}, // a second separator kind is literal text
        {"%d.%m.%Y 100%%", "dd/mm/yyyy 100%", '.'},
    };
    for (const auto& c : cases) {
        auto r = ConvertDateFormat(c.strftime);
        // Stops the test here, because the lines below dereference the result.
        ASSERT_TRUE(r) << c.strftime;
        EXPECT_EQ(r->Pattern, c.pattern) << c.strftime;
        EXPECT_EQ(r->Separator, c.separator) << c.strftime;
    }
}

TEST(LinuxLocaleFormats, TimeFormatsConvertToThePatternLanguage) {
    // Minutes are written nn, because mm already means the month. The 12-hour fields need a
    // marker, so %p gives AM/PM and %P gives am/pm.
    struct Case {
        const char* strftime;
        // What %r stands for in the locale. With "%I:%M:%S %p" it becomes "hh:nn:ss AM/PM"; rows
        // without %r leave it empty.
        const char* ampm;
        // Null when the conversion must fail; the separator of such a row is not looked at.
        const char* pattern;
        char separator;
    } cases[] = {
        {"%H:%M:%S", "", "hh:nn:ss", ':'},         {"%T", "", "hh:nn:ss", ':'},
        {"%H.%M.%S", "", "hh:nn:ss", '.'},         {"%r", "%I:%M:%S %p", "hh:nn:ss AM/PM", ':'},
        {"%l:%M:%S %P", "", "h:nn:ss am/pm", ':'}, {"%k:%M", "", "h:nn", ':'},
        {"%Hh%M", "", "hh\"h\"nn", ':'},           {"%H:%M:%S %Z", "", nullptr, 0}, // time zones have no field
    };
    for (const auto& c : cases) {
        auto r = ConvertTimeFormat(c.strftime, c.ampm);
        // Leaves the row before the comparisons below, which must not be given a null pattern.
        if (!c.pattern) {
            EXPECT_FALSE(r) << c.strftime;
            continue;
        }
        ASSERT_TRUE(r) << c.strftime;
        EXPECT_EQ(r->Pattern, c.pattern) << c.strftime;
        EXPECT_EQ(r->Separator, c.separator) << c.strftime;
    }
}

TEST(LinuxLocaleFormats, UnconvertibleFormatsAndTheCLocaleGiveTheDefaults) {
    // Rejected are an empty format, an era year, the day of the year, a week number, text without
    // fields and a percent sign with nothing after it.
    for (const char* f : {"", "%Ey", "%j/%Y", "%U", "no fields", "%"})
        EXPECT_FALSE(ConvertDateFormat(f)) << f;
    // LC_ALL overrides LANG and the other LC_ variables, so the result does not depend on the
    // machine's settings.
    ScopedEnv all("LC_ALL", "C");
    RegionalFormats f = PosixSystem().regionalFormats();
    EXPECT_EQ(f.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(f.DateSeparator, '/');
    EXPECT_EQ(f.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(f.TimeSeparator, ':');
}

// ---------------------------------------------------------------------------------------------
// Clock, user, system version

TEST(LinuxSystem, TickCountAdvancesInMilliseconds) {
    PosixSystem sys;
    // The subtraction is done in 32 unsigned bits, so it stays right when the counter wraps in
    // between: from 0xfffffff0 to 0x10 gives 0x20, which is 32 ms.
    const std::uint32_t before = sys.tickCount();
    sys.sleep(30);
    const std::uint32_t elapsed = sys.tickCount() - before; // wraps like the original
    // The lower bound catches a counter that runs in coarser units. The upper one is wide because
    // a busy machine may wake the test late.
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 60000u) << "not milliseconds";
}

TEST(LinuxSystem, NowIsLocalTimeInDaysSince1899) {
    // Day zero, the first day after the February 29 that 1900 did not have, the Unix epoch, a real
    // leap day, the day a signed 32-bit time runs out, and the end of 2100, which is no leap year.
    struct Case {
        int y, m, d;
    } dates[] = {{1899, 12, 30}, {1900, 3, 1}, {1970, 1, 1}, {2000, 2, 29}, {2038, 1, 19}, {2100, 12, 31}};
    for (const auto& c : dates)
        EXPECT_EQ(LocalDateTimeToDays(c.y, c.m, c.d, 0, 0, 0), pw::EncodeDate(c.y, c.m, c.d)) << c.y << "-" << c.m;
    // 18 of 24 hours make the fraction 0.75.
    EXPECT_DOUBLE_EQ(LocalDateTimeToDays(2000, 1, 1, 18, 0, 0), pw::EncodeDate(2000, 1, 1) + 0.75);

    {
        // The inner block restores TZ before the second tzset call, so the C library returns to
        // the machine's own zone for later tests. Setting the variable alone may leave the old
        // zone in use.
        ScopedEnv tz("TZ", "UTC");
        ::tzset();
        // 25569 is the number of days from 1899-12-30 to 1970-01-01, so Unix seconds divided by
        // 86400 plus that is the expected day count in UTC.
        const double expected = double(std::time(nullptr)) / 86400.0 + 25569.0;
        // Five seconds of slack, since time() gives whole seconds and the clock is read twice.
        EXPECT_NEAR(PosixSystem().now(), expected, 5.0 / 86400.0);
    }
    ::tzset();
}

TEST(LinuxSystem, UserNameCountsItsTerminator) {
    // The terminator is part of the string, so a user called bob gives a size of 4.
    auto name = PosixSystem().userNameWithTerminator();
    ASSERT_TRUE(name);
    // The account running the tests needs an entry in the user database, or the test fails here.
    struct passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    // The terminator is added as a character; adding the literal "\0" would append nothing.
    EXPECT_EQ(*name, std::string(pw->pw_name) + '\0');
    EXPECT_EQ(name->size(), std::strlen(pw->pw_name) + 1);
}

TEST(LinuxSystem, VersionRecordIsTheKernelsAsAForeignPlatform) {
    struct Case {
        const char* release;
        std::uint32_t major, minor, build;
    } cases[] = {{"6.1.0-18-amd64", 6, 1, 0}, {"5.15.90.1-microsoft-standard-WSL2", 5, 15, 90},
                 {"4.19", 4, 19, 0},          {"3", 3, 0, 0},
                 {"rolling", 0, 0, 0},        {"99999999999.2.3", 0xffffffffu, 2, 3}};
    for (const auto& c : cases) {
        // A new record for each row, so no number can be left over from the row before.
        VersionRecord r;
        ParseKernelRelease(c.release, r);
        EXPECT_EQ(r.Major, c.major) << c.release;
        EXPECT_EQ(r.Minor, c.minor) << c.release;
        EXPECT_EQ(r.Build, c.build) << c.release;
    }
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    // The name joins system and release with a blank, as in "Linux 6.1.0-18-amd64", and must agree
    // with what uname reports directly.
    VersionRecord r = PosixSystem().versionRecord();
    EXPECT_EQ(r.Platform, VersionPlatform::Other);
    EXPECT_EQ(r.Name, std::string(u.sysname) + " " + u.release);
    EXPECT_TRUE(r.ServicePack.empty());
}

// ---------------------------------------------------------------------------------------------
// Registry: start-up entries

class LinuxRegistryTest : public ::testing::Test {
  protected:
    static constexpr const char* Run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char* CurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
    static constexpr const char* Browser = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

    // In order: the folder searched for a browser beside the program, the folder of the start-up
    // entries, and the file that keeps all other keys. Passing them in keeps a test away from the
    // user's real settings.
    LinuxRegistry::Locations locations() const {
        return {dir.file("program"), dir.file("config/autostart"), dir.file("config/popwarden/registry.ini")};
    }
    // std::get throws when the value holds another type, so a wrong type fails the test.
    std::string text(const RegistryValue& v) { return std::get<std::string>(v); }

    // Googletest builds a new fixture for each test, so no entries or stored keys carry over from
    // one to the next.
    pw::test::TempDir dir;
};

TEST_F(LinuxRegistryTest, RunValuesRoundTripThroughAutostartEntries) {
    // Must be set before the registry is built, because the default constructor takes its folders
    // from the environment.
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("xdg"));
    LinuxRegistry reg; // finds its folders through the environment
    struct Case {
        const char* name;
        std::string command;
        const char* exec;    // the Exec= line as written, when checked
        const char* tryExec; // the TryExec= line, when there is one: the session skips the entry once
                             // the program is gone (the package removed)
    } cases[] = {
        {"Harbenwood' Popwarden", R"("/opt/pw dir/popwarden" -nosplash -minimize)",
         R"(Exec="/opt/pw dir/popwarden" -nosplash -minimize)", "TryExec=/opt/pw dir/popwarden"},
        {"Probe", R"("/opt/pw/LinkProbe.Exe")", "Exec=/opt/pw/LinkProbe.Exe", "TryExec=/opt/pw/LinkProbe.Exe"},
        {"Odd", R"(/usr/bin/app 100% $HOME "a \"q\" b" C:\dir\ `x`)",
         R"(Exec=/usr/bin/app 100%% "\\$HOME" "a \\"q\\" b" "C:\\\\dir\\\\" "\\`x\\`")", "TryExec=/usr/bin/app"},
        {"Blanks", "  /usr/bin/app  trailing  ", nullptr, "TryExec=/usr/bin/app"},
        {"Lines", "/usr/bin/app\nsecond\tline\\n", nullptr, nullptr},
        {"Empty", "", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        reg.writeString(RootKey::CurrentUser, Run, c.name, c.command);
        // The command must come back byte for byte, with its outer blanks, line break and quotes,
        // although the Exec line is written anew: Probe loses its quotes there.
        auto v = reg.readValue(RootKey::CurrentUser, Run, c.name);
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(text(*v), c.command) << c.name;
        // Works out the file name from the value name in the same way as the registry, so the test
        // can look at the file that a desktop session would read.
        const std::string file = AutostartFolder(dir.file("xdg/autostart")).entryPath(c.name);
        auto entry = pw::ReadFileBytes(file);
        ASSERT_TRUE(entry) << file;
        if (c.exec) {
            // The line end is part of the search, so extra text after the expected command fails
            // the check.
            EXPECT_NE(entry->find(std::string(c.exec) + "\n"), std::string::npos) << *entry;
        }
        if (c.tryExec) {
            EXPECT_NE(entry->find(std::string(c.tryExec) + "\n"), std::string::npos) << *entry;
        }
        // What the desktop's start-up list shows: the program's name, not the value's.
        EXPECT_NE(entry->find("\nName=Popwarden\n"), std::string::npos) << *entry;
    }
    // Names compare without regard to case and share one entry.
    auto v = reg.readValue(RootKey::CurrentUser, "\\SOFTWARE\\microsoft\\Windows\\CurrentVersion\\RUN",
                           "HARBENWOOD' POPWARDEN");
    // The leading backslash of the key path must make no difference either.
    ASSERT_TRUE(v);
    EXPECT_EQ(text(*v), cases[0].command);
    EXPECT_TRUE(reg.openKey(RootKey::CurrentUser, Run, false));

    reg.deleteValue(RootKey::CurrentUser, Run, "harbenwood' popwarden");
    EXPECT_FALSE(reg.readValue(RootKey::CurrentUser, Run, "Harbenwood' Popwarden"));
    // Deleting a value that is already gone is not an error.
    EXPECT_NO_THROW(reg.deleteValue(RootKey::CurrentUser, Run, "Harbenwood' Popwarden"));
    EXPECT_TRUE(reg.readValue(RootKey::CurrentUser, Run, "Probe")) << "other values stay";
}

TEST_F(LinuxRegistryTest, SwitchedOffOrForeignAutostartEntriesRead) {
    // The same registry object reads all rows while the file changes beneath it, so a value
    // remembered from an earlier row would fail.
    LinuxRegistry reg(locations());
    AutostartFolder folder(dir.file("config/autostart"));
    fs::create_directories(dir.path() / "config/autostart");
    struct Case {
        const char* text;
        // Empty when the entry must read as no value. Being switched off wins even if the stored
        // command is still there, and an Exec line counts only in the [Desktop Entry] group. An
        // entry edited by hand gives its Exec text, with the blanks around the equals sign
        // dropped.
        std::optional<std::string> command;
    } cases[] = {
        {"[Desktop Entry]\nExec=/a -b\nX-Popwarden-Command=\"/a\" -b\nHidden=true\n", std::nullopt},
        {"[Desktop Entry]\nExec=/a\nX-GNOME-Autostart-enabled=false\n", std::nullopt},
        {"[Desktop Entry]\nName=Edited by hand\nExec = /usr/bin/other --x\n", "/usr/bin/other --x"},
        {"[Other Group]\nExec=/nope\n", std::nullopt},
        {"garbage \x01\x02 without lines", std::nullopt},
    };
    for (const auto& c : cases) {
        pw::WriteFileAtomic(folder.entryPath("Entry"), c.text);
        auto v = reg.readValue(RootKey::CurrentUser, Run, "Entry");
        EXPECT_EQ(v ? std::optional<std::string>(text(*v)) : std::nullopt, c.command) << c.text;
    }
}

TEST_F(LinuxRegistryTest, AFailedRunWriteRaisesTheSystemsText) {
    // A plain file in place of the folder blocks both the start-up entries and the store below it.
    // Unlike missing permissions, this also stops a test that runs as root.
    dir.write("config", "a file where the folder should be");
    LinuxRegistry reg(locations());
    EXPECT_THROW(reg.writeString(RootKey::CurrentUser, Run, "x", "/bin/x"), ERegistryException);
    EXPECT_THROW(reg.writeString(RootKey::CurrentUser, "Software\\Other", "x", "1"), ERegistryException);
    // Reading from the same broken place gives no value instead of throwing.
    EXPECT_FALSE(reg.readValue(RootKey::CurrentUser, Run, "x"));
}

// ---------------------------------------------------------------------------------------------
// Registry: browser, folders, other keys

TEST_F(LinuxRegistryTest, BrowserRegistrationIsTheStandInBesideTheProgramElseTheDesktopDefault) {
    fs::create_directories(dir.path() / "program");
    LinuxRegistry reg(locations());
    auto browser = [&] { return text(*reg.readValue(RootKey::LocalMachine, Browser, "")); };
    EXPECT_TRUE(reg.openKey(RootKey::LocalMachine, Browser, false));
    EXPECT_EQ(browser(), "xdg-open");

    dir.write("program/iexplore", "#!/bin/sh\n");
    EXPECT_EQ(browser(), "xdg-open") << "not executable";
    fs::permissions(dir.path() / "program/iexplore", fs::perms::owner_all);
    EXPECT_EQ(browser(), dir.file("program/iexplore"));
    EXPECT_EQ(text(*reg.readValue(RootKey::LocalMachine,
                                  "\\software\\microsoft\\windows\\currentversion\\app "
                                  "paths\\iexplore.exe",
                                  "")),
              dir.file("program/iexplore"));
    // The browser key has only its default value, and the program can neither change nor delete
    // it.
    EXPECT_FALSE(reg.readValue(RootKey::LocalMachine, Browser, "Path"));
    EXPECT_FALSE(reg.readValue(RootKey::CurrentUser, Browser, "")) << "only under the local machine";
    EXPECT_THROW(reg.writeString(RootKey::LocalMachine, Browser, "", "/bin/evil"), ERegistryException);
    EXPECT_THROW(reg.deleteValue(RootKey::LocalMachine, Browser, ""), ERegistryException);
}

TEST_F(LinuxRegistryTest, ProgramFilesFolderIsFixed) {
    LinuxRegistry reg(locations());
    // The third argument says whether to create the key. These keys exist with nothing stored, as
    // do their parents.
    EXPECT_TRUE(reg.openKey(RootKey::LocalMachine, CurrentVersion, false));
    EXPECT_TRUE(reg.openKey(RootKey::LocalMachine, "\\Software\\Microsoft", false));
    EXPECT_EQ(text(*reg.readValue(RootKey::LocalMachine, "\\" + std::string(CurrentVersion), "programfilesdir")),
              "/opt");
    // Only this one value is fixed. Its neighbours in the same key go to the store, as the write
    // further down shows.
    EXPECT_THROW(reg.writeString(RootKey::LocalMachine, CurrentVersion, "ProgramFilesDir", "/x"), ERegistryException);
    // Other values of the key are ordinary ones.
    EXPECT_FALSE(reg.readValue(RootKey::LocalMachine, CurrentVersion, "CommonFilesDir"));
    reg.writeString(RootKey::LocalMachine, CurrentVersion, "CommonFilesDir", "/usr/share");
    EXPECT_EQ(text(*reg.readValue(RootKey::LocalMachine, CurrentVersion, "CommonFilesDir")), "/usr/share");
}

TEST_F(LinuxRegistryTest, OtherKeysKeepTheirValuesInThePerUserStore) {
    // Brackets and blanks in the key, and equals signs, semicolons, quotes and line breaks in the
    // names and values below, all mean something in an ini file and must survive the trip. "%41"
    // must not come back as a letter. The empty name and "@" are two different values, and an
    // empty value is not a missing one.
    const std::string key = "Software\\Harbenwood\\[Odd] Key";
    struct Case {
        std::string name, value;
    } cases[] = {
        {"", "default value"},
        {"Plain", "C:\\Program Files\\x"},
        {"  =blanks;[and] #signs@ ", "  padded  "},
        {"@", "\"quoted\""},
        {"@key", "'single'"},
        {"100%", "%41 stays %41\r\nnext"},
        {"empty", ""},
    };
    {
        // This object is gone before the next one is built, so the values read below must have
        // reached the file.
        LinuxRegistry reg(locations());
        EXPECT_FALSE(reg.openKey(RootKey::CurrentUser, key, false));
        for (const auto& c : cases)
            reg.writeString(RootKey::CurrentUser, key, c.name, c.value);
    }
    LinuxRegistry reg(locations()); // what another process reads
    for (const auto& c : cases) {
        // Backslashes at either end of the path are ignored.
        auto v = reg.readValue(RootKey::CurrentUser, "\\" + key + "\\", c.name);
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(text(*v), c.value) << c.name;
    }
    // Writing a deep key makes its parents exist too.
    EXPECT_TRUE(reg.openKey(RootKey::CurrentUser, "software\\HARBENWOOD", false)) << "parents exist";
    EXPECT_FALSE(reg.readValue(RootKey::LocalMachine, key, "Plain")) << "roots are apart";
    EXPECT_FALSE(reg.readValue(RootKey::CurrentUser, key, "plain2"));

    reg.deleteValue(RootKey::CurrentUser, key, "PLAIN");
    EXPECT_FALSE(reg.readValue(RootKey::CurrentUser, key, "Plain"));
    EXPECT_NO_THROW(reg.deleteValue(RootKey::CurrentUser, key, "Plain"));
    EXPECT_TRUE(reg.readValue(RootKey::CurrentUser, key, "@key")) << "a value name, not the key mark";

    EXPECT_FALSE(reg.openKey(RootKey::LocalMachine, "Software\\Empty", false));
    // Creates a key without any value. It must still be found later, along with its parent, and
    // the record that keeps it must not show up as a value.
    EXPECT_TRUE(reg.openKey(RootKey::LocalMachine, "Software\\Empty\\Sub", true));
    EXPECT_TRUE(reg.openKey(RootKey::LocalMachine, "software\\empty", false));
    EXPECT_FALSE(reg.readValue(RootKey::LocalMachine, "Software\\Empty\\Sub", "@key"));
}

// ---------------------------------------------------------------------------------------------
// Version resources

TEST(LinuxVersionResource, TheProgramCarriesTheStandardItems) {
    auto res = PosixSystem().readVersionResource(builtProgram());
    ASSERT_TRUE(res) << builtProgram();
    // The backslashes really are doubled in the path that is asked for, so the lookup has to treat
    // a pair as one.
    auto item = [&](const char* name) {
        return res->query(std::string("\\\\StringFileInfo\\\\041304E4\\\\") + name); // as the program asks
    };
    for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                             "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments"})
        EXPECT_TRUE(item(name)) << name;
    // Only the first four characters are compared, so the rest of the version may change without
    // touching the test.
    EXPECT_EQ(item("FileVersion")->substr(0, 4), "1.50");
    EXPECT_EQ(*item("ProductName"), "Hbw Popwarden");
    EXPECT_EQ(*item("CompanyName"), "Harbenwood");
    EXPECT_FALSE(item("NoSuchItem"));
}

TEST(LinuxVersionResource, FilesWithoutOrWithABrokenResourceGiveNothing) {
    pw::test::TempDir dir;
    // The program with its debug information is larger than any file the program itself reads.
    auto program = pw::ReadFileBytes(builtProgram(), std::uint64_t(1) << 31);
    ASSERT_TRUE(program);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::string random(70000, '\0');
    for (auto& c : random)
        c = char(rng());

    std::string badOffset = *program; // section headers said to lie past the end
    // The last byte of a little-endian 8-byte field is its highest, so the offset becomes enormous
    // but stays positive when read as signed.
    badOffset[0x28 + 7] = '\x7f';
    std::string badCount = *program; // far more section headers than the file holds
    // Two equal bytes give 0xfefe, or 65278, in either byte order.
    badCount[0x3c] = badCount[0x3d] = '\xfe';
    std::string badNames = *program; // the section name table index out of range
    badNames[0x3e] = badNames[0x3f] = '\xfe';
    std::string bigEndian = *program; // the same numbers read the other way round
    bigEndian[5] = 2;
    std::string elf32 = *program;
    // Only the class byte changes. The layout behind it stays 64-bit, so a reader that went on
    // regardless would take the wrong fields.
    elf32[4] = 1;

    // Linkers usually put the section headers at the end of the file, so even one lost byte cuts
    // the table short; its whole length has to be checked against the file size.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "just some text\n"},
        {"random", random},
        {"elf ident only", program->substr(0, 16)},
        {"header only", program->substr(0, 64)},
        {"half", program->substr(0, program->size() / 2)},
        {"all but the last byte", program->substr(0, program->size() - 1)},
        {"bad offset", badOffset},
        {"bad count", badCount},
        {"bad names", badNames},
        {"big endian", bigEndian},
        {"32-bit", elf32},
    };
    for (const auto& c : cases) {
        dir.write("f", c.bytes);
        EXPECT_FALSE(ReadElfVersionResource(dir.file("f"))) << c.name;
    }
    EXPECT_FALSE(ReadElfVersionResource(dir.file("missing")));
    EXPECT_FALSE(ReadElfVersionResource(dir.path().string())) << "a folder";
    // This test program is a sound ELF file, so it shows that a missing section is handled apart
    // from damage.
    EXPECT_FALSE(ReadElfVersionResource(ExecutablePath())) << "an ELF file without the section";

    // Random damage anywhere in the headers never crashes; it may still find the resource. The
    // program is written once and damaged in place, then mended (it is tens of megabytes).
    dir.write("f", *program);
    // Opening for both reading and writing keeps the contents; writing alone would empty the file.
    std::fstream file(dir.file("f"), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file);
    const auto put = [&file](std::size_t at, char c) {
        file.seekp(static_cast<std::streamoff>(at));
        file.put(c);
    };
    for (int i = 0; i < 300; ++i) {
        std::size_t at[4];
        for (auto& a : at) {
            // About half of the places fall in the first 64 bytes, the ELF header, and the others
            // in the last 4096 bytes of the file.
            a = rng() % 2 ? rng() % 64 : program->size() - 1 - rng() % 4096;
            put(a, char(rng()));
        }
        // The reader opens the file by itself and would miss bytes still held in this stream's
        // buffer.
        file.flush();
        (void)ReadElfVersionResource(dir.file("f"));
        // Mends from the copy in memory and not from bytes saved before the damage, so it stays
        // right when two of the four places are the same.
        for (auto a : at)
            put(a, (*program)[a]);
    }
    file.flush();
    // A failed write leaves the stream in a failed state, so this one check covers all rounds.
    ASSERT_TRUE(file);
}

TEST(LinuxVersionResource, BlobsAreCheckedToTheEnd) {
    using namespace std::string_literals;
    // The blob is a tag with its zero byte, then pairs of path and value, each ended by a zero
    // byte, and one more zero byte where the next path would start. With no pairs, the tag and
    // that end mark are enough. The rows use the s suffix because a plain literal would stop at
    // its first zero byte.
    struct Case {
        std::string blob;
        bool ok;
    } cases[] = {
        {"PWVRES1\0\\A\\B\0v\0\0"s, true}, {"PWVRES1\0\0"s, true},
        {"PWVRES1\0\\A\\B\0v\0"s, false}, // no end mark
        {"PWVRES1\0\\A\\B\0v"s, false},    {"PWVRES1\0\\A\\B"s, false},
        {"PWVRES2\0\0"s, false},           {"PWVRES1"s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseVersionBlob(c.blob).has_value(), c.ok) << c.blob;
    // Stored under doubled backslashes and lower case, found with single ones and capitals: both
    // differences are ignored.
    EXPECT_EQ(ParseVersionBlob("PWVRES1\0\\\\a\\\\b\0v\0\0"s)->query("\\A\\B"), "v");
}

// ---------------------------------------------------------------------------------------------
// Processes and the shell

TEST(LinuxProcesses, StartPassesTheShowCommandAndTerminateEndsAndReaps) {
    pw::test::TempDir dir;
    fs::create_directories(dir.path() / "a folder");
    // Blanks in both the folder and the file name, so the unquoted row starts only if longer
    // prefixes are tried.
    const std::string probe = dir.file("a folder/show probe");
    // The script writes the show command and its argument beside itself. Then exec puts sleep in
    // its place under the same process id, so ending that id leaves no second process behind.
    writeExecutable(probe,
                    "#!/bin/sh\necho \"$POPWARDEN_SHOW_COMMAND $1\" > \"$(dirname \"$0\")/out-$1\"\nexec sleep 60\n");
    PosixSystem sys;
    struct Case {
        std::string commandLine;
        pw::ShowCommand show;
        const char* arg;
    } cases[] = {
        {"\"" + probe + "\" quoted", pw::ShowCommand::Hide, "quoted"},
        {probe + " unquoted", pw::ShowCommand::ShowMaximized, "unquoted"},
    };
    for (const auto& c : cases) {
        auto pid = sys.startProcess(c.commandLine, c.show);
        ASSERT_TRUE(pid) << c.commandLine;
        const std::string out = dir.file(std::string("a folder/out-") + c.arg);
        // Waits for the line end and not just for the file, because the shell creates the file
        // empty before echo writes to it.
        ASSERT_TRUE(eventually([&] {
            return dir.read(std::string("a folder/out-") + c.arg).find('\n') != std::string::npos;
        })) << out;
        EXPECT_EQ(dir.read(std::string("a folder/out-") + c.arg), std::to_string(int(c.show)) + " " + c.arg + "\n");
        EXPECT_TRUE(sys.processRunning(*pid));
        EXPECT_TRUE(sys.terminateProcess(*pid, 0));
        EXPECT_FALSE(sys.processRunning(*pid)) << "reaped by the time terminate returns";
        // The status file is normally gone by now. If the number has already gone to another
        // process, the check still holds, as it looks only for the zombie state.
        auto status = pw::ReadFileBytes("/proc/" + std::to_string(*pid) + "/status");
        EXPECT_FALSE(status && status->find("State:\tZ") != std::string::npos) << "left a zombie";
        // Once reaped, the number may belong to a stranger, so a second call must refuse it.
        EXPECT_FALSE(sys.terminateProcess(*pid, 0)) << "no longer ours";
    }
    // A program that cannot be started is reported by the call itself, not by a child that ends
    // soon after.
    EXPECT_FALSE(sys.startProcess(dir.file("no such program") + " x", pw::ShowCommand::Hide));
    EXPECT_FALSE(sys.startProcess("   ", pw::ShowCommand::Hide));
    // Only processes started through this object may be ended; otherwise the test would end itself
    // here.
    EXPECT_FALSE(sys.terminateProcess(pw::ProcessId(::getpid()), 0)) << "not a child";

    // A child that ends by itself is reaped too.
    auto pid = sys.startProcess("/bin/true", pw::ShowCommand::ShowNormal);
    ASSERT_TRUE(pid);
    // The poll itself must collect the child, since a finished child that nobody waits for keeps
    // its process id.
    EXPECT_TRUE(eventually([&] { return !sys.processRunning(*pid); }));
}

TEST(LinuxProcesses, ShellOpenHandsTheTargetOverWithoutAShell) {
    pw::test::TempDir dir;
    // Records the number of arguments and the first one. The text goes to a temporary name and is
    // then renamed, so once "opened" exists it is complete.
    writeExecutable(dir.file("xdg-open"), "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                                          "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
    // The test's folder comes first, so its xdg-open is found before the real one. The old path
    // stays behind it because the script needs dirname and mv.
    ScopedEnv path("PATH", dir.path().string() + ":" + std::getenv("PATH"));
    PosixSystem sys;
    struct Case {
        // Empty when the target must arrive unchanged. A name that starts with a dash gets "./" in
        // front, or xdg-open would take it for an option.
        std::string target, received;
    } cases[] = {
        {"http://localhost/help/a b.htm?x=1&y=$(touch pwned);`touch pwned`", ""},
        {"-n", "./-n"},
        {dir.file("doc with blanks.htm"), ""},
    };
    for (const auto& c : cases) {
        // Otherwise the file left by the previous row would end the wait at once.
        fs::remove(dir.path() / "opened");
        ASSERT_TRUE(sys.shellOpen(c.target)) << c.target;
        ASSERT_TRUE(eventually([&] { return fs::exists(dir.path() / "opened"); })) << c.target;
        // The leading 1 shows that the target came as a single argument in spite of its blanks and
        // semicolon.
        EXPECT_EQ(dir.read("opened"), "1|" + (c.received.empty() ? c.target : c.received));
    }
    // If a shell had run the commands inside the target, the file would be in the child's working
    // folder, so both likely places are checked.
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(sys.shellOpen(""));
}

// ---------------------------------------------------------------------------------------------
// Sound, fonts, folders

TEST(LinuxSystem, SoundOfAMissingFileIsNotPlayedAndNoDeviceIsNoError) {
    pw::test::TempDir dir;
    PosixSystem sys;
    EXPECT_FALSE(sys.playSound(dir.file("missing.wav")));
    EXPECT_FALSE(sys.playSound(""));
    EXPECT_FALSE(sys.playSound(dir.path().string()));
    // A short silent wave: played where there is a sound device, refused quietly where not.
    std::string wav =
        std::string("RIFF") + std::string("\x2c\x00\x00\x00", 4) + "WAVEfmt " +
        std::string("\x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00", 20) + "data" +
        std::string("\x08\x00\x00\x00", 4) + std::string(8, '\x80');
    // The lengths given to std::string above keep the zero bytes, which would otherwise end each
    // literal early.
    dir.write("silence.wav", wav);
    (void)sys.playSound(dir.file("silence.wav"));
}

TEST(LinuxSystem, FontsAreCheckedAndCopiedToTheUsersFontFolder) {
    using namespace std::string_literals;
    // One record of a font's table list takes 16 bytes and follows a 12-byte header that holds the
    // count. One table needs 28 bytes and two need 44, so short.ttf with its 28 is refused. A
    // collection must likewise announce at least one font.
    const std::string table(16, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        bool font;
    } cases[] = {
        {"true.ttf", "\0\1\0\0\0\1\0\0\0\0\0\0"s + table, true},
        {"open.otf", "OTTO\0\2\0\0\0\0\0\0"s + table + table, true},
        {"mac.ttf", "true\0\1\0\0\0\0\0\0"s + table, true},
        {"coll.ttc", "ttcf\0\1\0\0\0\0\0\1\0\0\0\0"s, true},
        {"short.ttf", "\0\1\0\0\0\2\0\0\0\0\0\0"s + table, false}, // two tables announced, one present
        {"none.ttf", "\0\1\0\0\0\0\0\0\0\0\0\0"s, false},
        {"coll0.ttc", "ttcf\0\1\0\0\0\0\0\0"s, false},
        {"text.ttf", "not a font at all, really"s, false},
        {"tiny.ttf", "OTTO"s, false},
    };
    pw::test::TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
    PosixSystem sys;
    for (const auto& c : cases) {
        dir.write(c.name, c.bytes);
        EXPECT_EQ(IsFontFileHeader(c.bytes), c.font) << c.name;
        EXPECT_EQ(sys.addFontResource(dir.file(c.name)), c.font) << c.name;
        // A refused file must leave nothing in the font folder.
        EXPECT_EQ(fs::exists(dir.path() / "data/fonts" / c.name), c.font) << c.name;
        if (c.font) {
            EXPECT_EQ(dir.read(std::string("data/fonts/") + c.name), c.bytes);
        }
    }
    EXPECT_FALSE(sys.addFontResource(dir.file("missing.ttf")));
    EXPECT_TRUE(sys.addFontResource(dir.file("data/fonts/true.ttf"))) << "already in place";

    // Naming the Windows directory makes nothing (no empty folders in the user's data); an
    // installer copies into its "Fonts" and registers the copy.
    const std::string windows = sys.windowsDirectory();
    EXPECT_EQ(windows, dir.file("data") + "/popwarden/windows");
    EXPECT_FALSE(fs::exists(windows));
    fs::create_directories(windows + "/Fonts");
    fs::copy_file(dir.file("open.otf"), windows + "/Fonts/copied.otf");
    EXPECT_TRUE(sys.addFontResource(windows + "/Fonts/copied.otf"));
    EXPECT_TRUE(fs::exists(dir.path() / "data/fonts/copied.otf"));
    // The system directory is a fixed path and does not follow the user's data folder.
    EXPECT_EQ(sys.systemDirectory(), "/usr/lib");
}

TEST(LinuxSystem, ExecutablePathIsThisProgram) {
    PosixSystem sys;
    const std::string exe = sys.executablePath();
    // Tied to the name of the build target; renaming the test program means changing this too.
    EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1), "linux_platform_test");
    // Compares the files themselves and not the path texts, so a link on the way does no harm.
    EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
}

TEST(PosixSystemModules, LoadsAModuleAndFindsItsEntryPoints) {
    pw::platform::linux_backend::PosixSystem sys;
    std::string error;
    // The C library is already loaded in this process, so the test needs no module file of its
    // own. The name is the one glibc systems use.
    auto libc = sys.loadModule("libc.so.6", error);
    ASSERT_TRUE(libc) << error;
    EXPECT_NE(libc->symbol("strlen"), nullptr);
    // An unknown name gives null, so callers have to check before they call through the pointer.
    EXPECT_EQ(libc->symbol("NoSuchEntryPoint"), nullptr);
    EXPECT_FALSE(sys.loadModule("/nonexistent/PW_KeyHook.so", error));
    // A failed load must say why, not just return nothing.
    EXPECT_FALSE(error.empty());
}
