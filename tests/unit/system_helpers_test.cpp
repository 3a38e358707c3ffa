/*
 * Runs the system helpers against a simulated desktop, so that registry, Windows version, fonts,
 * window messages and shell calls need no real machine. A fixture test puts state into the shared
 * desktop object, calls a pw function through an interface built on that desktop, then checks the
 * returned value or what the desktop logged. Files are real but live in a temporary folder. Much
 * of the checking is done by tables of cases run in a loop. Order matters for the path macros,
 * because InitPathMacros fills a table that ExpandPathMacros reads later without being given a
 * system or registry.
 */
#include "base/DateTime.h"
#include "system/ExceptionLog.h"
#include "system/Fonts.h"
#include "system/Help.h"
#include "system/PathMacros.h"
#include "system/RegistryHelpers.h"
#include "system/Scrambler.h"
#include "system/Win32Calls.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimRegistry.h"
#include "platform/sim/SimSystem.h"
#include "platform/sim/SimWindowSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using pw::platform::RegistryValue;
using pw::platform::RootKey;
using pw::platform::VersionPlatform;
using pw::platform::VersionRecord;
using pw::platform::sim::SimDesktop;

namespace {

// The three interfaces share one SimDesktop, so a value set through desktop is seen by code that
// is given only system or registry. GoogleTest builds a new fixture object for each test, so
// nothing set here carries over to the next one.
class SystemHelpersTest : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, so desktop has to stay above system,
    // registry and windows, which are built from it.
    SystemHelpersTest()
        : desktop(std::make_shared<SimDesktop>()), system(desktop), registry(desktop), windows(desktop) {}

    pw::test::TempDir dir;
    std::shared_ptr<SimDesktop> desktop;
    pw::platform::sim::SimSystem system;
    pw::platform::sim::SimRegistry registry;
    pw::platform::sim::SimWindowSystem windows;
};

// InitPathMacros reads ProgramFilesDir below this key of the local machine, and throws when the
// key is absent.
const char* const kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

} // namespace

// Runs first in its own process (ctest runs every test alone): before InitPathMacros the table
// is empty and nothing is expanded.
TEST(PathMacrosBeforeInit, OnlyUpperCase) {
    // The macro stays as text but is still upper-cased with the rest, so the caller gets a changed
    // string even when no macro is known.
    EXPECT_EQ(pw::ExpandPathMacros("{$windir}\\x"), "{$WINDIR}\\X");
}

TEST_F(SystemHelpersTest, PathMacrosExpandUpperCasedWithoutRecursion) {
    desktop->setWindowsDirectory("/sim/Windows");
    desktop->setSystemDirectory("/sim/Windows/System32");
    // The value itself holds macro text. Were the result scanned again, the "{$Program Files}/ie"
    // case would end in "/SIM/WINDOWS/IE" and no longer show "{$WINDIR}".
    desktop->setRegistryValue(RootKey::LocalMachine, kCurrentVersion, "ProgramFilesDir",
                              std::string("/sim/Program Files {$WINDIR}"));
    // The folders and the registry value must be set before this call, since the expansions below
    // work from what it collected here.
    pw::InitPathMacros(system, registry);
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"{$windir}\\x", "/SIM/WINDOWS\\X"},
        {"no macros here", "NO MACROS HERE"},
        {"{$WINSYSDIR}/a.exe", "/SIM/WINDOWS/SYSTEM32/A.EXE"},
        {"{$Program Files}/ie", "/SIM/PROGRAM FILES {$WINDIR}/IE"}, // values are not expanded again
        {"a{$WINDIR}{$WINDIR}b", "A/SIM/WINDOWS/SIM/WINDOWSB"},
        {"{$WINDIR", "{$WINDIR"},
        {"", ""},
    };
    // Names match without case, and neighbouring macros are both replaced. An opening "{$WINDIR"
    // without its brace is plain text, not an error.
    for (const auto& c : cases)
        EXPECT_EQ(pw::ExpandPathMacros(c.in), c.out) << c.in;
}

TEST_F(SystemHelpersTest, PathMacrosNeedTheCurrentVersionKey) {
    // The new desktop has no CurrentVersion key, so the registry error passes through
    // InitPathMacros to its caller.
    EXPECT_THROW(pw::InitPathMacros(system, registry), pw::platform::ERegistryException);
}

TEST_F(SystemHelpersTest, ReadRegistryValueGivesTextOrIntegerAndLeavesAMissingValueUnassigned) {
    desktop->setRegistryValue(RootKey::LocalMachine, "Software\\T", "Text", std::string("abc"));
    desktop->setRegistryValue(RootKey::LocalMachine, "Software\\T", "Number", std::int32_t(42));
    // One variable serves all the reads on purpose: what an earlier call left in it shows whether
    // a later call assigned anything.
    std::optional<RegistryValue> out;
    pw::ReadRegistryValue(registry, RootKey::LocalMachine, "Software\\T", "Text", out);
    EXPECT_EQ(out, RegistryValue(std::string("abc")));
    pw::ReadRegistryValue(registry, RootKey::LocalMachine, "Software\\T", "Number", out);
    EXPECT_EQ(out, RegistryValue(std::int32_t(42)));
    // The key exists but the value does not, so out keeps the 42 of the read before. A caller that
    // reuses a variable must reset it first to notice a missing value.
    pw::ReadRegistryValue(registry, RootKey::LocalMachine, "Software\\T", "Missing", out);
    EXPECT_EQ(out, RegistryValue(std::int32_t(42)));
    // A missing key is treated differently from a missing value: it throws.
    EXPECT_THROW(pw::ReadRegistryValue(registry, RootKey::LocalMachine, "Software\\None", "x", out),
                 pw::platform::ERegistryException);
}

TEST_F(SystemHelpersTest, StartupEntryIsWrittenDeletedAndReadWithItsQuoteRules) {
    // The file must really exist, because GetRunAtStartup adds " (Non existent!)" to any path at
    // which it finds no file.
    dir.write("Popwarden", "exe");
    const std::string exe = dir.file("Popwarden");
    struct Case {
        std::optional<std::string> data;
        std::string expected;
    } cases[] = {
        {std::nullopt, ""},
        {"\"" + exe + "\" -nosplash -minimize", exe},
        {"\"" + exe + "\"", exe},
        {exe, exe},
        {exe + " -nosplash", exe + " -nosplash (Non existent!)"},
        {"\"/no/such/file\" -minimize", "/no/such/file (Non existent!)"},
        {"\"" + exe, " (Non existent!)"},
        {"\"\"", " (Non existent!)"},
        {"", " (Non existent!)"},
        {"\"" + dir.path().string() + "\"", dir.path().string() + " (Non existent!)"}, // a folder is not a file
    };
    for (const auto& c : cases) {
        // Each round starts by deleting the entry, so the case without data does not read the data
        // of the round before. In the first round there is nothing to delete, and that must not
        // throw.
        pw::SetRunAtStartup(registry, false, pw::kRunValueName, "");
        if (c.data) pw::SetRunAtStartup(registry, true, pw::kRunValueName, *c.data);
        // The data is stored exactly as given, quotes and switches included. Taking it apart is
        // left to the read.
        EXPECT_EQ(desktop->registryValue(RootKey::CurrentUser, pw::kRunKey, pw::kRunValueName),
                  c.data ? std::optional<RegistryValue>(*c.data) : std::nullopt);
        // With a leading quote the path is the text up to the next quote, so the switches drop
        // off. Without one the whole text is the path, so exe followed by " -nosplash" names no
        // file. A quote that is never closed gives an empty path, which leaves just the remark.
        EXPECT_EQ(pw::GetRunAtStartup(registry, pw::kRunValueName), c.expected) << c.data.value_or("(none)");
    }
}

TEST_F(SystemHelpersTest, StartupEntryWriteErrorsReachTheCaller) {
    // Makes writes to this one key fail, so that both the storing and the deleting path of
    // SetRunAtStartup meet an error.
    desktop->setRegistryWriteFails(RootKey::CurrentUser, pw::kRunKey, true);
    EXPECT_THROW(pw::SetRunAtStartup(registry, true, pw::kRunValueName, "x"), pw::platform::ERegistryException);
    EXPECT_THROW(pw::SetRunAtStartup(registry, false, pw::kRunValueName, ""), pw::platform::ERegistryException);
}

namespace {
// Name is left at its default here; the test that needs it for the Other platform sets it
// afterwards.
VersionRecord Record(std::uint32_t major, std::uint32_t minor, VersionPlatform platform, std::string sp = "") {
    VersionRecord r;
    r.Major = major;
    r.Minor = minor;
    r.Platform = platform;
    r.ServicePack = std::move(sp);
    return r;
}
} // namespace

TEST_F(SystemHelpersTest, WindowsNameFromVersionAndServicePack) {
    using P = VersionPlatform;
    // On the Windows platform a service pack letter can choose the name: "C" turns 4.0 into OSR2,
    // and " A ", once trimmed, turns 4.10 into Second Edition. Other text is appended after a
    // blank, as in "Windows '98 B". NT 6.0 has no name in the table, so its service pack stands
    // alone behind that blank.
    struct Case {
        VersionRecord record;
        const char* name;
    } cases[] = {
        {Record(4, 0, P::NT), "Windows NT 4.0"},
        {Record(4, 0, P::Windows), "Windows '95"},
        {Record(4, 0, P::Windows, "C"), "Windows '95 OSR2"},
        {Record(4, 10, P::Windows), "Windows '98"},
        {Record(4, 10, P::Windows, " A "), "Windows '98 Second Edition"},
        {Record(4, 90, P::Windows), "Windows ME"},
        {Record(3, 51, P::NT), "Windows NT 3.51"},
        {Record(5, 0, P::NT, "Service Pack 4"), "Windows 2000 Service Pack 4"},
        {Record(5, 1, P::NT, "Service Pack 2"), "Windows XP Service Pack 2"},
        {Record(5, 2, P::NT), "Windows .NET Server"},
        {Record(6, 0, P::NT), ""},
        {Record(6, 0, P::NT, "Service Pack 1"), " Service Pack 1"},
        {Record(4, 10, P::Windows, "B"), "Windows '98 B"},
    };
    for (const auto& c : cases) {
        desktop->setVersionRecord(c.record);
        EXPECT_EQ(pw::GetWindowsName(system), c.name) << c.record.Major << "." << c.record.Minor;
    }
    // For the Other platform the record's own Name is the whole answer. The numbers and the
    // service pack are filled in to show that they do not reach the result.
    VersionRecord other = Record(6, 5, P::Other, "ignored");
    other.Name = "Linux 6.5";
    desktop->setVersionRecord(other);
    EXPECT_EQ(pw::GetWindowsName(system), "Linux 6.5");
}

TEST_F(SystemHelpersTest, WindowsTestsPerVersion) {
    using P = VersionPlatform;
    // The platform counts as much as the numbers: 5.1 is XP on NT but matches nothing on the
    // Windows platform, while 4.0 satisfies w95OrNT4 on both. On NT, w2000OrLater starts at 5.0,
    // so 4.0 and 3.51 fail it.
    struct Case {
        VersionRecord record;
        bool nt, w2000OrLater, me, w95OrNT4, xp;
    } cases[] = {
        {Record(4, 0, P::Windows), false, false, false, true, false},
        {Record(4, 10, P::Windows), false, false, false, false, false},
        {Record(4, 90, P::Windows), false, false, true, false, false},
        {Record(3, 51, P::NT), true, false, false, false, false},
        {Record(4, 0, P::NT), true, false, false, true, false},
        {Record(5, 0, P::NT), true, true, false, false, false},
        {Record(5, 1, P::NT), true, true, false, false, true},
        {Record(5, 2, P::NT), true, true, false, false, false},
        {Record(5, 1, P::Windows), false, false, false, false, false},
        // Linux: a modern wide-character desktop whatever its kernel numbers (the browser's
        // worker window is "WorkerW" there, and notices are balloons).
        {Record(4, 0, P::Other), true, true, false, false, false},
        {Record(4, 90, P::Other), true, true, false, false, false},
        {Record(6, 1, P::Other), true, true, false, false, false},
    };
    for (const auto& c : cases) {
        desktop->setVersionRecord(c.record);
        SCOPED_TRACE(std::to_string(c.record.Major) + "." + std::to_string(c.record.Minor));
        EXPECT_EQ(pw::IsWinNT(system), c.nt);
        EXPECT_EQ(pw::IsWin2000OrLater(system), c.w2000OrLater);
        EXPECT_EQ(pw::IsWinME(system), c.me);
        EXPECT_EQ(pw::IsWin95OrNT4(system), c.w95OrNT4);
        EXPECT_EQ(pw::IsWinXP(system), c.xp);
    }
}

TEST_F(SystemHelpersTest, VersionInfoListsTheFoundItemsInOrder) {
    // ProductName is stored before FileVersion although the expected list has them the other way
    // round, which shows that the order comes from ReadVersionInfo and not from the resource.
    desktop->setVersionResource("/p/Popwarden", SimDesktop::makeVersionResource({{"ProductName", "Popwarden"},
                                                                                 {"FileVersion", "1.50"},
                                                                                 {"Comments", "hi"},
                                                                                 {"Build", "7"},
                                                                                 {"Unlisted", "x"}}));
    // Stored under another language code than the default of makeVersionResource, so the file has
    // a version resource but none of its items can be found.
    desktop->setVersionResource("/p/English", SimDesktop::makeVersionResource({{"FileVersion", "2.0"}}, "040904E4"));
    std::vector<std::string> list{"stale"};
    // The names passed in come after the fixed items, in the caller's order. "Missing" is left out
    // without an empty entry, and "Unlisted" does not appear because nobody asked for it. The
    // "stale" entry must be gone, as the list is replaced and not extended.
    EXPECT_TRUE(pw::ReadVersionInfo(system, "/p/Popwarden", {"Build", "Missing"}, list));
    EXPECT_EQ(list, (std::vector<std::string>{"FileVersion=1.50", "ProductName=Popwarden", "Comments=hi", "Build=7"}));

    // True means that a resource was found, not that the list has entries.
    EXPECT_TRUE(pw::ReadVersionInfo(system, "/p/English", {}, list));
    EXPECT_TRUE(list.empty()) << "only the fixed language is read";

    list = {"stale"};
    // A file without a resource gives false, and the list is emptied all the same, so old entries
    // cannot be taken for its items.
    EXPECT_FALSE(pw::ReadVersionInfo(system, "/p/none", {}, list));
    EXPECT_TRUE(list.empty());
}

TEST_F(SystemHelpersTest, GetVersionValueTakesTheFirstMatchWithoutCase) {
    // Two entries differ only in case, so "FILEVERSION" must give 1.50 from the first and not 2.
    // The value begins after the first equals sign, hence "P=Q". The 300 characters of "Long" come
    // back cut to 256.
    const std::vector<std::string> list{"FileVersion=1.50", "fileversion=2", "Product=P=Q",
                                        "Long=" + std::string(300, 'x'), "File=short"};
    // "File" must give "short" although "FileVersion" comes earlier in the list: the whole name
    // has to match, not its beginning.
    struct Case {
        const char* name;
        std::string value;
    } cases[] = {
        {"FILEVERSION", "1.50"}, {"fileVersion", "1.50"}, {"Product", "P=Q"}, {"Long", std::string(256, 'x')},
        {"File", "short"},       {"Missing", ""},         {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pw::GetVersionValue(c.name, list), c.value) << c.name;
}

TEST_F(SystemHelpersTest, IELocationIsTheDefaultValueOfAppPaths) {
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
    // Asked before the key exists: the answer is empty text, not an exception.
    EXPECT_EQ(pw::GetIELocation(registry), "");
    EXPECT_FALSE(desktop->registryKeyExists(RootKey::LocalMachine, key)) << "looked up without creating it";
    // The key now exists but has only a named value, so the lookup must still give nothing.
    desktop->setRegistryValue(RootKey::LocalMachine, key, "Other", std::string("/x"));
    EXPECT_EQ(pw::GetIELocation(registry), "");
    // An empty value name means the default value of the key in the registry.
    desktop->setRegistryValue(RootKey::LocalMachine, key, "", std::string("/opt/ie/iexplore"));
    EXPECT_EQ(pw::GetIELocation(registry), "/opt/ie/iexplore");
}

TEST(Scrambler, EdgeCasesAndRoundTrip) {
    EXPECT_EQ(pw::ScrambleText(""), "");
    EXPECT_EQ(pw::UnscrambleText(""), "");
    // One wrong character voids the whole text. "1234x6" starts with a good group, "123", yet
    // nothing of it is returned.
    for (const char* bad : {"12a", "abc", "1234x6", "--1"})
        EXPECT_EQ(pw::UnscrambleText(bad), "") << bad;

    char group[8];
    // Each byte is combined with the key by exclusive or and written as at least three decimal
    // digits, so a result of 7 becomes "007". The expected text is worked out from the same macro,
    // so the test holds for whatever key is built in.
    std::snprintf(group, sizeof group, "%.3d", 'A' ^ PW_SCRAMBLE_KEY);
    EXPECT_EQ(pw::ScrambleText("A"), group);
    // A short last group still counts; values above a byte keep their low eight bits.
    EXPECT_EQ(pw::UnscrambleText("65"), std::string(1, static_cast<char>(65 ^ PW_SCRAMBLE_KEY)));
    // 999 is 3 * 256 + 231, so only 231 combined with the low byte of the key is left in the
    // character.
    EXPECT_EQ(pw::UnscrambleText("999"), std::string(1, static_cast<char>((999 ^ PW_SCRAMBLE_KEY) & 0xFF)));

    // All 256 byte values go through, including zero and those above 127, where a signed char or a
    // stop at the first zero would show. They give 768 digits.
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    std::string scrambled = pw::ScrambleText(all);
    EXPECT_EQ(scrambled.size(), 3 * all.size());
    EXPECT_EQ(scrambled.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(pw::UnscrambleText(scrambled), all);
}

TEST(FindSwitch, WholeArgumentsWithoutCaseAfterTheProgramPath) {
    // "-MINIMIZE" at index 2 and "-minimize" at index 4 both fit, and the lower index wins even
    // when the later one has the exact case.
    const std::vector<std::string> args{"/p/Popwarden", "-nosplash", "-MINIMIZE", "-minimizeX", "-minimize"};
    // "-min" is the start of several arguments but equals none. The program path is in the list at
    // index 0, yet asking for it gives -1, as the search starts behind it.
    struct Case {
        const char* name;
        int index;
    } cases[] = {
        {"-minimize", 2}, {"-Minimize", 2},   {"-nosplash", 1},     {"-minimizex", 3},
        {"-min", -1},     {"-uninstall", -1}, {"/p/Popwarden", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pw::FindSwitch(args, c.name), c.index) << c.name;
    EXPECT_EQ(pw::FindSwitch({}, "-minimize"), -1);
}

TEST_F(SystemHelpersTest, WindowsUserNameDropsTheTerminatorAndFallsBackForUnusableNames) {
    // With its terminator, a name of 253 characters still fits and one of 254 does not. The names
    // ".." and "a/b" mean something in a path, and they get the fallback as an empty or absent
    // name does.
    struct Case {
        std::optional<std::string> name;
        std::string expected;
    } cases[] = {
        {"alice", "alice"},
        {"Jan de Vries", "Jan de Vries"},
        {std::string(253, 'u'), std::string(253, 'u')},
        {std::string(254, 'u'), pw::kUnknownUserName}, // does not fit the buffer with its terminator
        {std::nullopt, pw::kUnknownUserName},
        {"", pw::kUnknownUserName},
        {"..", pw::kUnknownUserName},
        {"a/b", pw::kUnknownUserName},
    };
    for (const auto& c : cases) {
        desktop->setUserName(c.name);
        EXPECT_EQ(pw::WindowsUserName(system), c.expected) << c.name.value_or("(none)");
    }
}

TEST_F(SystemHelpersTest, LogExceptionAppendsOneLinePerException) {
    // A TDateTime counts days with the time as the fraction, so adding 1 below moves to the next
    // date at the same time of day.
    const pw::TDateTime when = pw::EncodeDate(2004, 6, 5) + pw::EncodeTime(9, 7, 3, 0);
    // The folder is given once with and once without its closing slash, and both lines must end up
    // in the same file.
    pw::LogException(dir.path().string() + "/", "EFileError", "Cannot write", when);
    pw::LogException(dir.path().string(), "EDetectIE", "List index out of bounds (3)", when + 1);
    EXPECT_EQ(dir.read("exceptions.log"),
              "[05-06-2004][09:07:03] - Exception! -> Class: EFileError Message: Cannot write\r\n"
              "[06-06-2004][09:07:03] - Exception! -> Class: EDetectIE Message: List index out of bounds (3)\r\n");

    dir.write("plainfile", "x");
    // A plain file stands where the folder should be, so the log cannot be written. LogException
    // must keep that failure to itself, or it would replace the exception being logged.
    EXPECT_NO_THROW(pw::LogException(dir.file("plainfile"), "E", "m", when));
}

TEST_F(SystemHelpersTest, InstallFontCopiesRegistersAndAnnounces) {
    std::filesystem::create_directories(dir.path() / "WINDOWS" / "Fonts");
    desktop->setWindowsDirectory(dir.file("WINDOWS"));
    dir.write("earth.ttf", "font bytes");
    // An older font of the same name is already there, so the copy has to overwrite it.
    dir.write("WINDOWS/Fonts/earth.ttf", "old");
    const std::string dest = dir.file("WINDOWS") + "/Fonts/earth.ttf";

    pw::InstallFont(system, windows, dir.file("earth.ttf"));
    EXPECT_EQ(dir.read("WINDOWS/Fonts/earth.ttf"), "font bytes");
    // The font is registered under the path of the copy, so the source may go away afterwards.
    EXPECT_EQ(desktop->fonts(), (std::vector<std::string>{dest}));
    EXPECT_EQ(desktop->messageCount(0, pw::msg::WM_FONTCHANGE), 1u);

    // A font that does not register is not announced; a failed copy is ignored.
    desktop->setAddFontResult(false);
    // One call covers both failures: there is no source file, and the desktop refuses the font.
    // Neither may throw, and the count of announcements stays at 1.
    EXPECT_NO_THROW(pw::InstallFont(system, windows, dir.file("missing.ttf")));
    EXPECT_EQ(desktop->messageCount(0, pw::msg::WM_FONTCHANGE), 1u);

    // The "Fonts" folder is made when a font is copied into it, not before.
    desktop->setWindowsDirectory(dir.file("NEWWIN"));
    desktop->setAddFontResult(true);
    dir.write("impact.ttf", "more bytes");
    // The test does not create NEWWIN, so the copy works only if InstallFont makes the missing
    // folders first.
    pw::InstallFont(system, windows, dir.file("impact.ttf"));
    EXPECT_EQ(dir.read("NEWWIN/Fonts/impact.ttf"), "more bytes");
}

namespace {
// Joins folder and page with a bar, so that a single comparison checks both and their order of
// arrival.
class RecordingHelpViewer : public pw::HelpViewer {
  public:
    void showPage(const std::string& helpFolder, const std::string& page) override {
        shown.push_back(helpFolder + "|" + page);
    }
    std::vector<std::string> shown;
};
} // namespace

TEST_F(SystemHelpersTest, HelpTopicsUseTheLocalPageWhenPresentElseTheOnlinePage) {
    RecordingHelpViewer viewer;
    const std::string program = dir.path().string() + "/";
    const std::string online = PW_ONLINE_HELP_BASE;
    // The Help folder does not exist yet, so both calls must go online. The topic adds ".htm" to
    // the base address, while the contents page opens the base alone.
    pw::ShowHelpTopic(system, viewer, program, "Blexsyntax");
    pw::ShowHelpContents(system, viewer, program);
    EXPECT_TRUE(viewer.shown.empty());
    EXPECT_EQ(desktop->shellOpens(), (std::vector<std::string>{online + "Blexsyntax.htm", online}));

    // Shipped names keep their case; the file system's may differ.
    std::filesystem::create_directories(dir.path() / "Help");
    dir.write("Help/general_PAGE.HTM", "<html></html>");
    dir.write("Help/default_page.htm", "<html></html>");
    // A folder with a fitting name shows that the check asks for a file and not just for something
    // that exists.
    std::filesystem::create_directories(dir.path() / "Help" / "Folder.htm");
    const std::string help = (dir.path() / "Help").string();
    struct Case {
        const char* topic;
        std::string shown; // empty: the online page instead
    };
    // "../Help/default_page" would lead to an existing file if it were joined to the folder, so
    // only a check of the topic itself can send it to the online page.
    const Case cases[] = {
        {"General_page", help + "|general_PAGE.HTM"},
        {"Layoutpage", ""},      // the help folder lacks this page
        {"Folder", ""},          // a folder is no page
        {"../Help/default_page", ""}, // a topic never leaves the help folder
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        viewer.shown.clear();
        // The log of shell opens keeps growing through the loop, so its size is noted here and
        // compared after a local page was shown.
        const std::size_t opens = desktop->shellOpens().size();
        pw::ShowHelpTopic(system, viewer, program, c.topic);
        if (c.shown.empty()) {
            EXPECT_TRUE(viewer.shown.empty());
            EXPECT_EQ(desktop->shellOpens().back(), online + c.topic + ".htm");
        } else {
            EXPECT_EQ(viewer.shown, std::vector<std::string>{c.shown});
            EXPECT_EQ(desktop->shellOpens().size(), opens);
        }
    }
    viewer.shown.clear();
    pw::ShowHelpContents(system, viewer, program);
    // The same call that went online at the start now finds default_page.htm on disk and shows it
    // locally.
    EXPECT_EQ(viewer.shown, std::vector<std::string>{help + "|default_page.htm"});

    pw::OpenDonatePage(system);
    EXPECT_EQ(desktop->shellOpens().back(), PW_DONATE_PAGE);
}
