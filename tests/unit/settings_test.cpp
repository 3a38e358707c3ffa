/*
 * Checks how TSettings maps its values, its two string lists and its watched browsers to an INI
 * file and the .dat files beside it. A test calls create(), which loads at once, changes values
 * through setters or the public lists, calls Save(), and reads the result back through a second
 * create(), a ProfileFile on the same path or the raw bytes. Setters change memory alone, so
 * Save() has to come before any reading back. The fixture supplies a temporary folder, a simulated
 * registry that feeds the browser location default, and the expected defaults in one place.
 */
#include "base/Exceptions.h"
#include "core/Settings.h"
#include "platform/ProfileFile.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimRegistry.h"
#include "support/TempDir.h"
#include "system/Scrambler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

using pw::TSettings;
using pw::TSettingsValues;
using pw::platform::ProfileFile;
using pw::platform::RootKey;

namespace {

const char* const kIEKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

class SettingsTest : public ::testing::Test {
  protected:
    // The registry is built from desktop, so desktop has to be declared above it: members are
    // initialised in declaration order, whatever this list says.
    SettingsTest() : desktop(std::make_shared<pw::platform::sim::SimDesktop>()), registry(desktop) {
        // Seeded before any create(), since the browser location is looked up during the load.
        // defaults() repeats this path, so the two must change together.
        desktop->setRegistryValue(RootKey::LocalMachine, kIEKey, "", std::string("/opt/ie/iexplore"));
    }

    // Ends in a slash because defaults() appends "Sounds/Kill.wav" to it directly.
    std::string programFolder() const { return (dir.path() / "prog").string() + "/"; }
    std::string iniPath() const { return (dir.path() / "prog" / "settings" / "tester" / "Popwarden.ini").string(); }
    // Takes any file, while the program folder and registry stay the same. Defaults therefore do
    // not depend on which file is loaded.
    std::unique_ptr<TSettings> create(const std::string& file) {
        return std::make_unique<TSettings>(file, programFolder(), registry);
    }
    std::unique_ptr<TSettings> create() { return create(iniPath()); }

    // Sets just the fields that depend on the fixture or the build. The others keep the initial
    // values of TSettingsValues, so a changed default there changes the expectation as well.
    TSettingsValues defaults() const {
        TSettingsValues d;
        d.KillSound = programFolder() + "Sounds/Kill.wav";
        d.IELocation = "/opt/ie/iexplore";
        d.ServerIP = PW_DEFAULT_SERVER_HOST;
        return d;
    }

    pw::test::TempDir dir;
    std::shared_ptr<pw::platform::sim::SimDesktop> desktop;
    pw::platform::sim::SimRegistry registry;
};

} // namespace

TEST_F(SettingsTest, AFreshFileGetsTheKillSoundAtOnceAndEveryPropertyItsDefault) {
    auto s = create();
    // Compares the raw bytes, which pins the CRLF line ends and proves that loading a fresh file
    // writes this one key and nothing else.
    EXPECT_EQ(dir.read("prog/settings/tester/Popwarden.ini"),
              "[Sounds]\r\nKillSound=" + programFolder() + "Sounds/Kill.wav\r\n");
    EXPECT_EQ(s->Values(), defaults());
    EXPECT_EQ(s->FileName(), iniPath());
    EXPECT_TRUE(s->SafeSmartCloseList.empty());
    EXPECT_TRUE(s->SafeSmartIgnoreList.empty());
}

TEST_F(SettingsTest, AFolderThatCannotBeMadeFailsCreate) {
    // A plain file standing where a folder is needed makes creating the folder fail whatever
    // rights the test runs with.
    dir.write("plainfile", "x");
    EXPECT_THROW(create(dir.file("plainfile") + "/sub/Popwarden.ini"), pw::EFileError);
}

// Alt+Space is the window-menu key of openbox, GNOME, KDE Plasma and Xfce: the boss key a new
// user gets must be one none of them binds, both without a file and from the shipped defaults.
TEST_F(SettingsTest, ANewUsersBossKeyIsShiftPauseWhichNoDesktopBinds) {
    auto fresh = create();
    std::filesystem::create_directories(std::filesystem::path(iniPath()).parent_path());
    // Works on a copy, because loading can write to the file it is given, as it does with
    // KillSound in a fresh one.
    std::filesystem::copy_file(std::string(PW_PROGRAM_FILES) + "/popwarden.ini", dir.file("shipped.ini"));
    auto shipped = create(dir.file("shipped.ini"));
    for (const TSettings* s : {fresh.get(), shipped.get()}) {
        EXPECT_TRUE(s->UseBossKey());
        EXPECT_EQ(s->BossKey1(), 3) << "Shift";
        EXPECT_EQ(s->BossKey2(), 19) << "Pause";
    }
}

// Text that is no valid integer gives the default: "12abc" gives 50, and 2147483648, one above the
// 32-bit maximum, gives 5. Surrounding blanks are accepted. Flags turn nonzero numbers into 1, so
// 7 and -1 both read as true. Byte-sized values keep the low eight bits: 258 - 256 = 2, and -1
// becomes 255. The hint time-out is clamped to 0..99 instead.
TEST_F(SettingsTest, ValuesAreReadByTheirTypeRules) {
    struct Case {
        const char *section, *key, *stored;
        // Returns long long so that flags, bytes and 32-bit numbers of either sign fit one table
        // without losing their value.
        std::function<long long(const TSettings&)> get;
        long long expected;
    } cases[] = {
        {"Smart Engine", "Use smart", "yes", [](auto& s) { return s.UseSmart(); }, 1}, // not a number: default
        {"Smart Engine", "Safe Smart", "0", [](auto& s) { return s.SafeSmart(); }, 0},
        {"Smart Engine", "Smart Banner", "7", [](auto& s) { return s.SmartBanner(); }, 1},
        {"General", "Uploaded once", "-1", [](auto& s) { return s.UploadedOnce(); }, 1},
        {"General", "Once closed", "", [](auto& s) { return s.OnceClosed(); }, 0},
        {"Connection", "Proxy type", "258", [](auto& s) { return s.ProxyType(); }, 2},
        {"General", "Boss Key 1", "-1", [](auto& s) { return s.BossKey1(); }, 255},
        {"General", "Boss Key 2", "0x20", [](auto& s) { return s.BossKey2(); }, 19}, // not a valid integer
        {"Smart Engine", "Smart sensitivity", "12abc", [](auto& s) { return s.SmartSensitivity(); }, 50},
        {"Smart Engine", "Time before disabling", "2147483648", [](auto& s) { return s.TimeBeforeDisabling(); }, 5},
        {"General", "Launches", "-2147483648", [](auto& s) { return s.Launches(); }, -2147483648LL},
        {"Server", "Server Port", "  8080  ", [](auto& s) { return s.ServerPort(); }, 8080},
        {"Colors", "List background", "-16777201", [](auto& s) { return s.ListBackground(); }, -16777201},
        {"Colors", "List foreground special", "blue", [](auto& s) { return s.ListForegroundSpecial(); }, 16711680},
        {".VERO", "Last poll ID", "17", [](auto& s) { return s.LastPollID(); }, 17},
        {"General", "Smart keys", "0", [](auto& s) { return s.SmartKeys(); }, 0},
        // a time-out the notice could never reach, or one that overflows in milliseconds
        {"Smart Engine", "Smart hint timeout", "-5", [](auto& s) { return s.SmartHintTimeout(); }, 0},
        {"Smart Engine", "Smart hint timeout", "2147483647", [](auto& s) { return s.SmartHintTimeout(); }, 99},
        {"Smart Engine", "Smart hint timeout", "12", [](auto& s) { return s.SmartHintTimeout(); }, 12},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(std::filesystem::path(iniPath()).parent_path());
        // Each case starts without a file, so the key under test is the only one stored and
        // earlier rows cannot influence it.
        std::filesystem::remove(iniPath());
        ProfileFile(iniPath()).writeString(c.section, c.key, c.stored);
        auto s = create();
        EXPECT_EQ(c.get(*s), c.expected) << c.key << "=" << c.stored;
    }
}

TEST_F(SettingsTest, ASavedFreshFileHoldsEveryKeyInTableOrder) {
    // This load already puts KillSound in the file, so [Sounds] exists before Save() adds the
    // other keys.
    auto s = create();
    s->Save();

    // Order matters at both levels, sections and the keys inside them. Count is followed by one
    // BrowserN line per watched browser, so the three lines here reflect three defaults.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Sounds", {"KillSound", "Use sound"}},
        {"Smart Engine",
         {"Use smart", "Smart sensitivity", "Smart Size", "Disable smart after a while", "Time before disabling",
          "Smart hint timeout", "Smart Banner", "Detect Image popups", "Smart Banner Min Factor",
          "Smart Banner Max Factor", "Safe Smart"}},
        {"Engine", {"IE Check", "IE Location"}},
        {"Server", {"Server IP", "Server Port", "Username"}},
        {"General",
         {"Smart hints", "Uploaded once", "Use boss key", "Auto update check", "Smart keys", "Show tips on startup",
          "Once closed", "Show closing message", "Launches", "Blacklists kills", "Smart engine kills",
          "System menu close", "System menu minimize", "Boss Key 1", "Boss Key 2"}},
        {"Layout", {"Use classic layout", "Alternative hints"}},
        {"Colors", {"List foreground normal", "List foreground special", "List background"}},
        {".VERO", {"Last poll ID", "Last poll count"}},
        {"Connection", {"Proxy type", "Proxy host", "Proxy port", "Proxy user", "Proxy pass"}},
        {"Browsers", {"Count", "Browser1", "Browser2", "Browser3"}},
    };
    ProfileFile ini(iniPath());
    // Collected along the way so that the complete section list can be compared afterwards, which
    // also catches a section nobody expected.
    std::vector<std::string> sections;
    for (const auto& [section, keys] : expected) {
        sections.push_back(section);
        EXPECT_EQ(ini.sectionKeys(section), keys) << section;
    }
    EXPECT_EQ(ini.sectionNames(), sections);

    // Pins the stored text: flags as 1 or 0, colours as signed decimal numbers. readValue gives an
    // optional, so a key that was not written would match none of these.
    struct Stored {
        const char *section, *key, *text;
    } stored[] = {
        {"Colors", "List foreground normal", "-16777208"},
        {"Colors", "List background", "-16777211"},
        {"Colors", "List foreground special", "16711680"},
        {"Sounds", "Use sound", "1"},
        {"General", "Uploaded once", "0"},
        {".VERO", "Last poll ID", "-1"},
        {"Connection", "Proxy pass", ""},
        {"Engine", "IE Location", "/opt/ie/iexplore"},
    };
    for (const auto& e : stored)
        EXPECT_EQ(ini.readValue(e.section, e.key), e.text) << e.key;
}

TEST_F(SettingsTest, SavedValuesLoadBackAndOtherLinesOfTheFileSurvive) {
    auto s = create();
    // Added behind the back of s, after it loaded. It survives only if Save() updates single keys
    // in the file instead of writing the whole file anew from memory.
    ProfileFile(iniPath()).writeString("General", "Highest uptime", "12345");
    s->SetKillSound("/snd/pop.wav");
    s->SetUseSound(false);
    s->SetSmartSensitivity(150);
    s->SetIECheck("Mozilla");
    s->SetServerPort(8080);
    s->SetUsername("Zorro");
    s->SetLaunches(-3);
    s->SetListForegroundSpecial(-16777201);
    s->SetProxyType(2);
    s->SetProxyHost("proxy.example");
    s->SetProxyPass("sec ret");
    s->SettingsDialogWriteSmartBannerMinFactor(2);
    s->SettingsDialogWriteSmartBannerMaxFactor(9);
    s->SettingsDialogWriteBossKey1(3);
    s->SettingsDialogWriteBossKey2(0x7A);
    s->Save();

    auto again = create();
    // Compares all values, so a setter that disturbed a neighbouring field, or a field lost on the
    // way through the file, shows up too.
    EXPECT_EQ(again->Values(), s->Values());
    EXPECT_EQ(ProfileFile(iniPath()).readValue("General", "Highest uptime"), "12345");
    // Searches the whole raw file, so the plain password may not turn up under any key.
    EXPECT_EQ(dir.read("prog/settings/tester/Popwarden.ini").find("sec ret"), std::string::npos);
}

TEST_F(SettingsTest, TheBrowserLocationDefaultIsLookedUpAtEveryLoad) {
    auto s = create();
    // s has not been saved, so its file holds no "IE Location" and the load falls back to the
    // registry. After a Save() the key would be in the file.
    desktop->setRegistryValue(RootKey::LocalMachine, kIEKey, "", std::string("/new/ie"));
    s->Load();
    EXPECT_EQ(s->IELocation(), "/new/ie");
    desktop->removeRegistryKey(RootKey::LocalMachine, kIEKey);
    s->Load();
    EXPECT_EQ(s->IELocation(), "");
}

TEST_F(SettingsTest, SoundToPlayFollowsUseSound) {
    auto s = create();
    // Set once before the loop, so the difference between the two answers comes from the flag
    // alone.
    s->SetKillSound("/k.wav");
    for (bool on : {true, false}) {
        s->SetUseSound(on);
        EXPECT_EQ(s->SoundToPlay(), on ? "/k.wav" : "");
    }
}

TEST_F(SettingsTest, SaveAsWritesTheOtherFileAndKeepsFileNameAlsoWhenItFails) {
    auto s = create();
    s->SafeSmartCloseList = {"Pop..http://a/"};
    s->SetLaunches(9);
    std::filesystem::create_directories(dir.path() / "other");
    s->SaveAs(dir.file("other/copy.inx"));
    EXPECT_EQ(s->FileName(), iniPath());
    EXPECT_EQ(ProfileFile(dir.file("other/copy.inx")).readValue("General", "Launches"), "9");
    // The lists go to the folder of the file being written, not to that of the object's own file.
    EXPECT_EQ(dir.read("other/SMBList.dat"), "Pop..http://a/\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "prog/settings/tester/SMBList.dat"));
    // The own file still holds just the KillSound line from the first load, so the changed value
    // exists in memory and in the copy.
    EXPECT_FALSE(ProfileFile(iniPath()).readValue("General", "Launches")) << "own file untouched";

    dir.write("plainfile", "x");
    EXPECT_THROW(s->SaveAs(dir.file("plainfile") + "/x.ini"), pw::EFileError);
    // Holds after the throw as well: a failed SaveAs() or LoadFrom() must not leave the object
    // pointing at the other file.
    EXPECT_EQ(s->FileName(), iniPath());
    EXPECT_THROW(s->LoadFrom(dir.file("plainfile") + "/x.ini"), pw::EFileError);
    EXPECT_EQ(s->FileName(), iniPath());
}

TEST_F(SettingsTest, LoadFromAMissingFileGivesDefaultsAndKeepsTheSafeSmartLists) {
    auto s = create();
    // Values away from their defaults, so the comparison below proves that a missing file resets
    // them instead of leaving them alone.
    s->SetSmartSensitivity(90);
    s->SetProxyPass("pw");
    s->SafeSmartCloseList = {"A..u1"};
    s->SafeSmartIgnoreList = {"B..u2", "C..u3"};
    // The folder has to exist for this case. What is missing is the file, and that is no error.
    std::filesystem::create_directories(dir.path() / "empty");
    s->LoadFrom(dir.file("empty/none.ini"));
    EXPECT_EQ(s->Values(), defaults());
    EXPECT_EQ(s->SafeSmartCloseList, (std::vector<std::string>{"A..u1"}));
    EXPECT_EQ(s->SafeSmartIgnoreList, (std::vector<std::string>{"B..u2", "C..u3"}));
    EXPECT_EQ(s->FileName(), iniPath());

    // List files in that folder replace the lists.
    dir.write("empty/SMIList.dat", "X..y\r\nZ..w\r\n");
    // Just one list file is present now, so only the ignore list is replaced. The two lists are
    // loaded independently of each other.
    s->LoadFrom(dir.file("empty/none.ini"));
    EXPECT_EQ(s->SafeSmartCloseList, (std::vector<std::string>{"A..u1"}));
    EXPECT_EQ(s->SafeSmartIgnoreList, (std::vector<std::string>{"X..y", "Z..w"}));
}

TEST_F(SettingsTest, SafeSmartListsRoundTripAndCompareWholeLinesWithoutCase) {
    auto s = create();
    s->SafeSmartCloseList = {"Win Title..http://ads.example/", "Other..about:blank"};
    s->SafeSmartIgnoreList = {};
    s->Save();
    EXPECT_EQ(dir.read("prog/settings/tester/SMBList.dat"), "Win Title..http://ads.example/\r\nOther..about:blank\r\n");
    EXPECT_EQ(dir.read("prog/settings/tester/SMIList.dat"), "");

    // A second object is used so that the compared lines have really been through the file.
    auto again = create();
    // index is the position of the matching line, or -1. A shorter text or one extra trailing
    // blank is no match; only case is ignored.
    struct Case {
        const char* text;
        int index;
    } cases[] = {
        {"win title..HTTP://ADS.EXAMPLE/", 0},
        {"other..about:blank", 1},
        {"Other", -1},
        {"Other..about:blank ", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pw::IndexOfText(again->SafeSmartCloseList, c.text), c.index) << c.text;
}

TEST_F(SettingsTest, AListFileThatCannotBeWrittenDoesNotFailTheSave) {
    auto s = create();
    std::filesystem::create_directories(dir.path() / "prog/settings/tester/SMBList.dat"); // a folder in the way
    s->SafeSmartCloseList = {"a..b"};
    s->SafeSmartIgnoreList = {"c..d"};
    s->SetLaunches(4);
    // The blocked list is skipped and the rest goes on: the INI file and the other list are still
    // written, as the next two checks show.
    EXPECT_NO_THROW(s->Save());
    EXPECT_EQ(ProfileFile(iniPath()).readValue("General", "Launches"), "4");
    EXPECT_EQ(dir.read("prog/settings/tester/SMIList.dat"), "c..d\r\n");
    EXPECT_NO_THROW(s->Load());
    EXPECT_EQ(s->SafeSmartCloseList, (std::vector<std::string>{"a..b"})) << "unreadable list left as it was";
}

TEST_F(SettingsTest, ThePasswordIsStoredScrambledAndAMalformedOneLoadsEmpty) {
    // Holds all 256 byte values, including NUL, CR and LF, which could not survive as plain text
    // on an INI line.
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    // Rounds share one file, so each create() first loads the previous password, which
    // SetProxyPass() then replaces.
    for (const std::string& pass : {std::string("secret"), std::string("with blank "), all, std::string()}) {
        auto s = create();
        s->SetProxyPass(pass);
        s->Save();
        EXPECT_EQ(ProfileFile(iniPath()).readValue("Connection", "Proxy pass"), pw::ScrambleText(pass));
        EXPECT_EQ(create()->ProxyPass(), pass);
    }
    // Each text contains a character that is not a digit. The whole password is dropped then, not
    // cut at the bad place.
    for (const char* stored : {"12a", "abc123", "0-1", "1 2"}) {
        ProfileFile(iniPath()).writeString("Connection", "Proxy pass", stored);
        EXPECT_EQ(create()->ProxyPass(), "") << stored;
    }
}

TEST_F(SettingsTest, ABinaryFileLoadsDefaultsAndCanBeSavedOver) {
    std::string junk;
    // 37 is odd, so c * 37 modulo 256 hits every byte value once per round, and round shifts the
    // sequence by one. For c = 7 in round 0 that is 259 & 0xFF = 3. The junk is the same on every
    // run.
    for (int round = 0; round < 4; ++round)
        for (int c = 0; c < 256; ++c)
            junk += static_cast<char>((c * 37 + round) & 0xFF);
    std::filesystem::create_directories(std::filesystem::path(iniPath()).parent_path());
    dir.write("prog/settings/tester/Popwarden.ini", junk);
    dir.write("prog/settings/tester/SMBList.dat", junk);

    auto s = create();
    // Values() leaves out the lists, so what the junk list file loads as is not pinned here.
    TSettingsValues expected = defaults();
    EXPECT_EQ(s->Values(), expected);
    s->SetLaunches(1);
    s->Save();
    EXPECT_EQ(create()->Launches(), 1);
}

TEST_F(SettingsTest, WatchedBrowsersRoundTripAndOldOrBrokenSectionsReadTolerantly) {
    using pw::platform::TWatchedBrowser;
    // The second entry has an empty field, UTF-8 text, and blanks at both ends of a field and
    // inside a path. All of it has to come back unchanged.
    const std::vector<TWatchedBrowser> mine = {
        {"Chromium", "chromium", "Chromium", " - Chromium", "chromium"},
        {"Mine", "", "mybrowser", " \xE2\x80\x94 My Browser ", "/opt/my browser/run"},
    };
    {
        auto s = create();
        s->SetWatchedBrowsers(mine);
        s->Save();
    }
    EXPECT_EQ(create()->WatchedBrowsers(), mine);

    // Hides the fixture's defaults() for the rest of this test.
    const auto defaults = pw::platform::DefaultWatchedBrowsers();
    // A line holds five fields separated by '|'. A missing or non-numeric Count gives the
    // defaults, whereas 0 is a valid empty list. With Count 4, the two-field line and the nameless
    // one are skipped and Browser4 is still read. With Count 3 and only Browser2 present, the gaps
    // are passed over.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> section; // [Browsers] keys; none: no section
        std::vector<TWatchedBrowser> expected;
    } cases[] = {
        {"file from before browsers were watched", {}, defaults},
        {"count not a number", {{"Count", "many"}, {"Browser1", "A|a|A| - A|a"}}, defaults},
        {"all removed", {{"Count", "0"}}, {}},
        {"bad lines skipped",
         {{"Count", "4"},
          {"Browser1", "A|a|A| - A|a"},
          {"Browser2", "too|few"},
          {"Browser3", "|nameless|X| - X|x"},
          {"Browser4", "B||B| - B|"}},
         {{"A", "a", "A", " - A", "a"}, {"B", "", "B", " - B", ""}}},
        {"count beyond the lines", {{"Count", "3"}, {"Browser2", "B|b|B| - B|b"}}, {{"B", "b", "B", " - B", "b"}}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(iniPath());
        {
            ProfileFile ini(iniPath());
            // Makes sure the file exists and has content even in the case that writes no
            // [Browsers] section.
            ini.writeString("Engine", "IE Check", "Microsoft Internet Explorer");
            for (const auto& [key, value] : c.section)
                ini.writeString("Browsers", key, value);
        }
        EXPECT_EQ(create()->WatchedBrowsers(), c.expected) << c.name;
    }
}

TEST_F(SettingsTest, AWatchedBrowserThatCannotBeStoredIsNamedAndNeverWritten) {
    using pw::platform::TWatchedBrowser;
    // A name that is blank and a browser with neither of the next two fields are refused. So are
    // '|', which separates the fields, and a line break, which would end the INI line.
    struct Case {
        TWatchedBrowser browser;
        bool storable;
    } cases[] = {
        {{"Chromium", "chromium", "Chromium", " - Chromium", "chromium"}, true},
        {{"Class only", "", "Chromium", "", ""}, true},
        {{" ", "chromium", "Chromium", " - Chromium", "chromium"}, false},
        {{"No class", "", "", " - X", "x"}, false},
        {{"Pipe", "a|b", "A", " - A", "a"}, false},
        {{"Break", "a", "A", " - A\nB", "a"}, false},
    };
    std::vector<TWatchedBrowser> all, storable;
    for (const auto& c : cases) {
        // The function returns a text describing the problem, and an empty text means the browser
        // can be stored.
        EXPECT_EQ(pw::WatchedBrowserProblem(c.browser).empty(), c.storable) << c.browser.Name;
        all.push_back(c.browser);
        if (c.storable) storable.push_back(c.browser);
    }
    auto s = create();
    s->SetWatchedBrowsers(all);
    // Does not fail on the bad entries. It leaves them out and keeps the order of the others.
    s->Save();
    EXPECT_EQ(create()->WatchedBrowsers(), storable);
}
