// The key hook module's parts that need no display: which combinations key events complete,
// how it reads the boss key, what it tells the main window over a real message bus, and how
// the program loads and refuses a module.

#include "hook/HookSettings.h"
#include "hook/KeyCombos.h"
#include "hook/KeyHook.h"
#include "platform/linux/bus/UnixMessageBus.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPlatform.h"
#include "system/KeyHookModule.h"

#include <cstdio>
#include "system/MainWindowMessages.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace pw::hook {
namespace {

using namespace std::chrono_literals;

// Keysyms (keysymdef.h).
constexpr std::uint32_t XK_space = 0x20, XK_p = 0x70, XK_k = 0x6b, XK_K = 0x4b, XK_b = 0x62, XK_BackSpace = 0xff08,
                        XK_F12 = 0xffc9, XK_KP_Begin = 0xff9d, XK_KP_5 = 0xffb5, XK_KP_Insert = 0xff9e,
                        XK_KP_0 = 0xffb0, XK_Control_L = 0xffe3, XK_Control_R = 0xffe4, XK_Shift_L = 0xffe1,
                        XK_Alt_L = 0xffe9, XK_Meta_L = 0xffe7, XK_1 = 0x31, XK_exclam = 0x21, XK_udiaeresis = 0xfc;

// A keyboard of the keys the cases use: keycode -> plain and shifted keysym.
struct Key {
    std::uint8_t Code;
    std::array<std::uint32_t, 2> Syms;
};
// A zero in second place means the key has no shifted keysym. The keypad 5 is KP_Begin when plain,
// so only its second keysym names the digit.
constexpr Key kCtrl{37, {XK_Control_L, 0}}, kCtrlR{105, {XK_Control_R, 0}}, kShift{50, {XK_Shift_L, 0}},
    kAlt{64, {XK_Alt_L, XK_Meta_L}}, kSpace{65, {XK_space, 0}}, kP{33, {XK_p, 0x50}}, kK{45, {XK_k, XK_K}},
    kB{56, {XK_b, 0x42}}, kBack{22, {XK_BackSpace, 0}}, kF12{96, {XK_F12, 0}}, kPad5{84, {XK_KP_Begin, XK_KP_5}};

struct Event {
    Key K;
    bool Down;
};
// Down and Up let a case read as a typing sequence. A second Down of the same key without an Up
// between them stands for the keyboard's auto-repeat.
Event Down(Key k) {
    return {k, true};
}
Event Up(Key k) {
    return {k, false};
}

// The combinations a sequence fires, activity left out (a second between events).
std::vector<TKeyAction> Combos(const TBossKeySetting& boss, std::initializer_list<Event> events) {
    // A new TKeyCombos for each call, so a key one case leaves held down is not held in the next.
    TKeyCombos combos;
    combos.SetBossKey(boss);
    std::vector<TKeyAction> out;
    // The time is passed to KeyEvent instead of being read there, so a second can pass between
    // events without any sleeping.
    auto t = TKeyCombos::Clock::time_point{} + 1h;
    for (const Event& e : events) {
        t += 1s;
        // One event can yield several actions, Activity among them. That one is dropped here
        // because it depends on timing, which has a test of its own.
        for (TKeyAction a : combos.KeyEvent(e.K.Code, e.Down, IdentifyKey(e.K.Syms), t))
            if (a != TKeyAction::Activity) out.push_back(a);
    }
    return out;
}

using A = TKeyAction;
// Use, Modifier, VirtualKey. The modifier is a number: 0 none, 1 Ctrl, 2 Alt, 3 Shift. Key 32 is
// the space bar, so this is Alt+Space.
const TBossKeySetting kAltSpace{true, 2, 32};

// A combination fires on the press of its last key, and only if the held modifiers are exactly its
// own. In the last case the setting {true, 1, 'B'} is Ctrl+B: the first B comes with Ctrl alone
// and gives BossKey. The second comes with Ctrl and Shift, which is no longer exactly Ctrl, so it
// gives SmartAddToList and no second BossKey.
TEST(KeyCombos, FireOnTheirLastKeyWithExactlyTheirModifiers) {
    struct Case {
        const char* name;
        TBossKeySetting boss;
        // An initializer_list only points at its elements. They live as long as the cases array it
        // is initialized in, so a Case must not be copied out of this scope.
        std::initializer_list<Event> events;
        std::vector<A> expected;
    } cases[] = {
        {"Alt+Space", kAltSpace, {Down(kAlt), Down(kSpace)}, {A::BossKey}},
        {"Space alone", kAltSpace, {Down(kSpace)}, {}},
        {"Ctrl+Alt+Space has a modifier too many", kAltSpace, {Down(kCtrl), Down(kAlt), Down(kSpace)}, {}},
        {"boss key switched off", {false, 2, 32}, {Down(kAlt), Down(kSpace)}, {}},
        {"Alt let go before Space", kAltSpace, {Down(kAlt), Up(kAlt), Down(kSpace)}, {}},
        {"held key repeats once", kAltSpace, {Down(kAlt), Down(kSpace), Down(kSpace), Down(kSpace)}, {A::BossKey}},
        {"pressed twice toggles twice",
         kAltSpace,
         {Down(kAlt), Down(kSpace), Up(kSpace), Down(kSpace)},
         {A::BossKey, A::BossKey}},
        {"no modifier: F12 alone", {true, 0, 123}, {Down(kF12)}, {A::BossKey}},
        {"no modifier: Shift+F12 is not it", {true, 0, 123}, {Down(kShift), Down(kF12)}, {}},
        {"right Ctrl counts as Ctrl", {true, 1, 'P'}, {Down(kCtrlR), Down(kP)}, {A::BossKey}},
        {"keypad 5 by its shifted keysym", {true, 3, 101}, {Down(kShift), Down(kPad5)}, {A::BossKey}},
        {"a modifier value the dialog never writes", {true, 7, 123}, {Down(kF12)}, {}},
        {"a key code outside the table", {true, 0, 999}, {Down(kF12)}, {}},
        {"CTRL+SHIFT+K", kAltSpace, {Down(kCtrl), Down(kShift), Down(kK)}, {A::SmartKill}},
        {"CTRL+SHIFT+B", kAltSpace, {Down(kShift), Down(kCtrl), Down(kB)}, {A::SmartAddToList}},
        {"CTRL+SHIFT+BACKSPACE", kAltSpace, {Down(kCtrl), Down(kShift), Down(kBack)}, {A::SmartUndo}},
        {"CTRL+K", kAltSpace, {Down(kCtrl), Down(kK)}, {}},
        {"SHIFT+K (a capital K typed)", kAltSpace, {Down(kShift), Down(kK)}, {}},
        {"CTRL+ALT+SHIFT+K", kAltSpace, {Down(kCtrl), Down(kAlt), Down(kShift), Down(kK)}, {}},
        {"boss key on Ctrl+Shift+B: nothing else fires with it",
         {true, 1, 'B'},
         {Down(kCtrl), Down(kB), Up(kB), Down(kShift), Down(kB)},
         {A::BossKey, A::SmartAddToList}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Combos(c.boss, c.events), c.expected);
    }
}

// The half second runs from the last activity that was reported, not from the last press. The
// presses at 120 and 499 ms are swallowed and do not restart it, so the one at 500 ms counts. The
// release at 1100 ms is 600 ms after that and still reports nothing; the press at 1200 ms does.
TEST(KeyCombos, ReportActivityAtMostTwiceASecondAndOnlyForPresses) {
    TKeyCombos combos;
    const auto t0 = TKeyCombos::Clock::time_point{} + 1h;
    struct Step {
        std::chrono::milliseconds at;
        bool down;
        bool activity;
    } steps[] = {{0ms, true, true},    {100ms, false, false}, {120ms, true, false},
                 {499ms, true, false}, {500ms, true, true},   {900ms, false, false},
                 {1100ms, false, false}, {1200ms, true, true}};
    // Each step uses the next keycode, 10 to 17, so no press can be taken for the repeat of a key
    // already held.
    std::uint8_t code = 10;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at.count());
        // P without modifiers completes no combination, which leaves Activity as the action to
        // look for. When it is reported it has to come first.
        const auto actions = combos.KeyEvent(code++, s.down, IdentifyKey(kP.Syms), t0 + s.at);
        EXPECT_EQ(!actions.empty() && actions.front() == A::Activity, s.activity);
    }
}

// Letters map to their capital, so the pair 0x61 and 0x41 gives 'A'. The keypad's KP_Insert with
// KP_0 gives 96, found through the second keysym. A modifier key has a Modifier bit and VirtualKey
// 0, and a key that is neither, such as the u with diaeresis, gives 0 for both.
TEST(KeyCombos, IdentifyKeysByEitherOfTheirKeysyms) {
    struct Case {
        std::array<std::uint32_t, 2> syms;
        std::int32_t vk;
        std::uint8_t modifier;
    } cases[] = {
        {{0x61, 0x41}, 'A', 0},           {{XK_KP_Insert, XK_KP_0}, 96, 0},       {{XK_1, XK_exclam}, '1', 0},
        {{XK_Control_L, 0}, 0, modifier::Ctrl}, {{XK_Alt_L, XK_Meta_L}, 0, modifier::Alt},
        {{XK_Shift_L, 0}, 0, modifier::Shift},  {{0, 0}, 0, 0},                      {{XK_udiaeresis, 0xdc}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syms[0]);
        const TKeyIdentity id = IdentifyKey(c.syms);
        EXPECT_EQ(id.VirtualKey, c.vk);
        EXPECT_EQ(id.Modifier, c.modifier);
    }
}

// Gives each test a new directory of its own, so files written by one test cannot be read by
// another.
class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/pw-hook-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failed deletion there instead of throwing out
        // of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The stream is a temporary: it is flushed and closed at the end of its statement, before the
    // path is returned. Writing to an existing name replaces the content, which the tests use to
    // change the settings between two reads.
    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path dir;
};

using HookSettings = TempFolder;

// Each value falls back by itself: with only "Boss Key 1=258" given, the modifier is 258 - 256 = 2
// while the key stays 19 and the boss key stays on. Section and key names match in any case,
// spaces around the equals sign are accepted, and a value that is empty or not a number counts as
// not given.
TEST_F(HookSettings, ReadTheBossKeyAndFallBackToTheDefaults) {
    struct Case {
        const char* text; // nullptr: no file
        bool use;
        int modifier;
        int key;
    } cases[] = {
        // Shift+Pause when nothing says otherwise: no common desktop binds it.
        {nullptr, true, 3, 19},
        {"[General]\r\nUse boss key=0\r\nBoss Key 1=1\r\nBoss Key 2=123\r\n", false, 1, 123},
        {"[general]\nUSE BOSS KEY = 1\nboss key 1=2\nBOSS KEY 2=65\n", true, 2, 65},
        {"[General]\nBoss Key 1=258\n", true, 2, 19},               // a byte: the low eight bits
        {"[General]\nBoss Key 2=space\nUse boss key=yes\n", true, 3, 19}, // not numbers
        {"[Smart Engine]\nUse boss key=0\nBoss Key 2=65\n", true, 3, 19}, // another section
        {"\x01\x02\xff[General\nBoss Key 2=\n", true, 3, 19},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        // Each text goes to a file of its own, s0.ini, s1.ini and so on; none.ini is never
        // written, so reading it is the case of the absent file.
        const std::string path = c.text ? write("s" + std::to_string(n++) + ".ini", c.text) : (dir / "none.ini").string();
        const TBossKeySetting s = ReadBossKeySetting(path);
        EXPECT_EQ(s.Use, c.use);
        EXPECT_EQ(s.Modifier, c.modifier);
        EXPECT_EQ(s.VirtualKey, c.key);
    }
}

// The main window's end of the bus, as the program offers it.
class MainWindowOnBus : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        fs::create_directories(dir / "run");
        // The XDG specification wants the runtime directory open to its owner alone (mode 0700),
        // while create_directories follows the umask.
        fs::permissions(dir / "run", fs::perms::owner_all);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Copied before setenv below, which may invalidate the pointer from getenv. Empty stands
        // for "was not set", and TearDown then removes the variable again.
        oldRuntime = old ? old : "";
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        bus = std::make_unique<platform::UnixMessageBus>(); // reads XDG_RUNTIME_DIR as it is made
        // Plays the main window. The query about smart keys is answered from the flag and not
        // recorded; any other message is stored as its distance from WM_USER, so the tests compare
        // small numbers such as 6 or 3. The lock is needed because the handler shares its data
        // with the test body.
        registration = bus->listen(kMainWindowClass, [this](std::uint32_t m, std::uintptr_t, std::intptr_t) {
            std::lock_guard lock(mutex);
            if (m == wm::SmartKeysQuery) return std::intptr_t(smartKeys ? 1 : 0);
            received.push_back(m - pw::msg::WM_USER);
            changed.notify_all();
            return std::intptr_t(0);
        });
    }
    void TearDown() override {
        // The handler captures this and uses the mutex, the condition variable and the list. Those
        // are declared after the registration and so are destroyed before it, which is why
        // listening has to end here and not in the destructor.
        registration.reset();
        if (oldRuntime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
        TempFolder::TearDown();
    }
    // The messages that arrived once `count` have (or after a generous wait).
    std::vector<std::uint32_t> receivedAfter(std::size_t count) {
        // Waits for at least count messages and returns a copy taken under the lock. After five
        // seconds it returns what there is, so a lost message shows as a short list in the
        // comparison instead of a hang. A surplus message that has already arrived is in the list
        // too.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return received.size() >= count; });
        return received;
    }

    std::string oldRuntime;
    std::unique_ptr<platform::UnixMessageBus> bus;
    std::unique_ptr<platform::MessageBus::Registration> registration;
    // Guards received and smartKeys.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> received;
    bool smartKeys = true;
};

// The numbers are 6 for activity, 3 boss key, 12 kill, 13 add to list and 2 undo. For Alt+Space
// the Alt press reports 6, the Space press falls within the activity interval and adds only 3, and
// the closing P adds another 6, so {6, 3, 6} must arrive. With smart keys off, Ctrl+Shift+K leaves
// just the two sixes.
TEST_F(MainWindowOnBus, KeyHookTellsTheMainWindowWhatWasPressed) {
    struct Case {
        const char* name;
        bool smartKeys;
        std::initializer_list<Event> events;
        std::vector<std::uint32_t> expected; // WM_USER + n
    } cases[] = {
        {"boss key", true, {Down(kAlt), Down(kSpace)}, {6, 3}},
        {"CTRL+SHIFT+K", true, {Down(kCtrl), Down(kShift), Down(kK)}, {6, 12}},
        {"CTRL+SHIFT+B", true, {Down(kCtrl), Down(kShift), Down(kB)}, {6, 13}},
        {"CTRL+SHIFT+BACKSPACE", true, {Down(kCtrl), Down(kShift), Down(kBack)}, {6, 2}},
        {"smart keys switched off", false, {Down(kCtrl), Down(kShift), Down(kK)}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The handler may still be using these, so the reset for the next case is done under
            // its lock.
            std::lock_guard lock(mutex);
            received.clear();
            smartKeys = c.smartKeys;
        }
        // The cases never release their keys, so reusing a hook would carry held modifiers from
        // one case into the next.
        TKeyHook hook; // a fresh one: its first key is activity
        hook.SetSettings(write("settings.ini", "[General]\nUse boss key=1\nBoss Key 1=2\nBoss Key 2=32\n"));
        for (const Event& e : c.events)
            hook.KeyEvent(e.K.Code, e.Down, e.K.Syms);
        // One more, so that "nothing more" is seen as the activity that follows it.
        std::this_thread::sleep_for(TKeyCombos::kActivityInterval);
        // After the first event's interval has passed, P is due to report activity again. It
        // completes none of the combinations, even with the case's modifiers still held.
        hook.KeyEvent(kP.Code, true, kP.Syms);
        auto expected = c.expected;
        expected.push_back(6);
        EXPECT_EQ(receivedAfter(expected.size()), expected);
    }
}

// The first Space is pressed with the boss key off and gives nothing; the second, after the file
// is rewritten and read again, gives 3. Alt is pressed only once, so the held keys have to survive
// SetSettings. Space is released in between because a second press would otherwise count as a
// repeat.
TEST_F(MainWindowOnBus, KeyHookReadsTheBossKeyAgainAtEverySetSettings) {
    TKeyHook hook;
    const std::string file = write("settings.ini", "[General]\nBoss Key 1=2\nBoss Key 2=32\n");
    hook.SetSettings(file);
    write("settings.ini", "[General]\nUse boss key=0\n");
    hook.SetSettings(file);
    hook.KeyEvent(kAlt.Code, true, kAlt.Syms);
    hook.KeyEvent(kSpace.Code, true, kSpace.Syms);
    hook.KeyEvent(kSpace.Code, false, kSpace.Syms);
    write("settings.ini", "[General]\nUse boss key=1\nBoss Key 1=2\nBoss Key 2=32\n");
    hook.SetSettings(file);
    hook.KeyEvent(kSpace.Code, true, kSpace.Syms);
    // The single 6 comes from the Alt press. The later presses follow within the activity interval
    // and add no other.
    EXPECT_EQ(receivedAfter(2), (std::vector<std::uint32_t>{6, 3}));
}

} // namespace
} // namespace pw::hook

// The program's side: loading, the order of the calls, refusing an incomplete module.
namespace pw {
namespace {

std::vector<std::string> gCalls;
// Notes only whether a settings pointer was passed, since its address differs from run to run.
void FakeInit(std::uint64_t window, void* settings) {
    gCalls.push_back("Init " + std::to_string(window) + (settings ? " settings" : " none"));
}
void FakeSetSettings(const char* file) {
    gCalls.push_back(std::string("SetSettings ") + file);
}
void FakeHook(std::uint64_t window) {
    gCalls.push_back("DLLHook " + std::to_string(window));
}
void FakeUnhook() {
    gCalls.push_back("DLLUnhook");
}

// The export table of a simulated module: entry name to address, untyped as a symbol lookup would
// return it. Naming an entry in leaveOut makes a module that lacks it.
std::map<std::string, void*> Entries(const std::string& leaveOut = "") {
    std::map<std::string, void*> m{{"Init", reinterpret_cast<void*>(&FakeInit)},
                                   {"SetSettings", reinterpret_cast<void*>(&FakeSetSettings)},
                                   {"DLLHook", reinterpret_cast<void*>(&FakeHook)},
                                   {"DLLUnhook", reinterpret_cast<void*>(&FakeUnhook)}};
    m.erase(leaveOut);
    return m;
}

class KeyHookLoading : public ::testing::Test {
  protected:
    void SetUp() override { gCalls.clear(); }
    std::unique_ptr<platform::Platform> platform = platform::sim::createSimPlatform();
    // Refers into the platform above, so it has to be declared after it: members are initialized
    // in the order of declaration.
    platform::sim::SimDesktop& desktop = platform::sim::desktopOf(*platform);
    // Only the address matters; nothing reads the value.
    int settings = 0;
};

// Load makes three calls, Init, SetSettings and DLLHook, so the module has its settings before it
// starts to watch. A later SetSettings is passed on by itself. The log is compared after the
// block, so it also shows that neither the second Unload nor the destructor calls DLLUnhook again.
TEST_F(KeyHookLoading, CallsTheEntriesInOrderAndUnhooksBeforeUnloading) {
    desktop.setModule("/opt/pw/PW_KeyHook.so", Entries());
    {
        TKeyHookModule module(*platform->system);
        ASSERT_TRUE(module.Load("/opt/pw/", 77, &settings, "/opt/pw/settings/u/popwarden.ini"));
        EXPECT_TRUE(module.Loaded());
        module.SetSettings("/opt/pw/settings/u/popwarden.ini");
        module.Unload();
        EXPECT_FALSE(module.Loaded());
        module.Unload(); // nothing more
    }
    EXPECT_EQ(gCalls, (std::vector<std::string>{"Init 77 settings", "SetSettings /opt/pw/settings/u/popwarden.ini",
                                                "DLLHook 77", "SetSettings /opt/pw/settings/u/popwarden.ini",
                                                "DLLUnhook"}));
}

// Here the destructor has to do the unhooking, since Unload is never called.
TEST_F(KeyHookLoading, UnhooksWhenTheOwnerGoesWithoutUnloading) {
    desktop.setModule("/opt/pw/PW_KeyHook.so", Entries());
    {
        TKeyHookModule module(*platform->system);
        ASSERT_TRUE(module.Load("/opt/pw/", 1, nullptr, "s.ini"));
    }
    // Stops the test before back() is used on an empty list.
    ASSERT_FALSE(gCalls.empty());
    EXPECT_EQ(gCalls.back(), "DLLUnhook");
}

// A bare file name stands for the search path. It is tried only after the full path fails, so with
// both present there is one attempt, and with neither there are two and Load returns false.
TEST_F(KeyHookLoading, LooksInTheProgramFolderFirstThenSearches) {
    struct Case {
        bool inProgramFolder, onSearchPath;
        bool loads;
        std::vector<std::string> tried;
    } cases[] = {
        {true, true, true, {"/opt/pw/PW_KeyHook.so"}},
        {false, true, true, {"/opt/pw/PW_KeyHook.so", "PW_KeyHook.so"}},
        {false, false, false, {"/opt/pw/PW_KeyHook.so", "PW_KeyHook.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.inProgramFolder) + std::to_string(c.onSearchPath));
        // A new platform for each case, so that moduleLoads, which lists failed attempts too,
        // starts out empty.
        auto pf = platform::sim::createSimPlatform();
        auto& d = platform::sim::desktopOf(*pf);
        if (c.inProgramFolder) d.setModule("/opt/pw/PW_KeyHook.so", Entries());
        if (c.onSearchPath) d.setModule("PW_KeyHook.so", Entries());
        TKeyHookModule module(*pf->system);
        EXPECT_EQ(module.Load("/opt/pw/", 1, nullptr, "s.ini"), c.loads);
        EXPECT_EQ(d.moduleLoads(), c.tried);
    }
}

// A module that loads but watches nothing says so when asked; one that cannot be asked counts
// as watching.
int WatchesNothing(char* why, std::uint32_t size) {
    std::snprintf(why, size, "%s", "The display has no RECORD extension");
    return 0;
}
int WatchesTheKeyboard(char* why, std::uint32_t size) {
    // With size 0 there is no byte to write, not even the terminator.
    if (size > 0) why[0] = '\0';
    return 1;
}

// KeyboardWatched is optional, unlike the four other entries: without it the module loads and
// counts as watching. A module that answers 0 still loads and stays loaded, so Loaded and Watching
// differ. After Unload, Watching is false whatever the answer was.
TEST_F(KeyHookLoading, TellsAModuleThatWatchesNoKeyboard) {
    struct Case {
        void* entry; // "KeyboardWatched", or none
        bool watching;
        std::string problem;
    } cases[] = {
        {reinterpret_cast<void*>(&WatchesNothing), false, "The display has no RECORD extension"},
        {reinterpret_cast<void*>(&WatchesTheKeyboard), true, ""},
        {nullptr, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        auto entries = Entries();
        if (c.entry) entries["KeyboardWatched"] = c.entry;
        desktop.setModule("/opt/pw/PW_KeyHook.so", entries);
        TKeyHookModule module(*platform->system);
        ASSERT_TRUE(module.Load("/opt/pw/", 1, &settings, "s.ini"));
        EXPECT_TRUE(module.Loaded());
        EXPECT_EQ(module.Watching(), c.watching);
        EXPECT_EQ(module.WatchProblem(), c.problem);
        module.Unload();
        EXPECT_FALSE(module.Watching());
    }
}

// Load has to look up all four entries before calling any. If it called Init as soon as it was
// found, a module lacking DLLUnhook would already be started when it is refused. Unload after a
// refused Load must not call DLLUnhook either.
TEST_F(KeyHookLoading, RefusesAModuleWithoutOneOfTheEntriesAndCallsNothing) {
    for (const char* missing : {"Init", "SetSettings", "DLLHook", "DLLUnhook"}) {
        SCOPED_TRACE(missing);
        gCalls.clear();
        desktop.setModule("/opt/pw/PW_KeyHook.so", Entries(missing));
        TKeyHookModule module(*platform->system);
        EXPECT_FALSE(module.Load("/opt/pw/", 1, &settings, "s.ini"));
        EXPECT_FALSE(module.Loaded());
        module.Unload();
        EXPECT_TRUE(gCalls.empty());
    }
}

} // namespace
} // namespace pw
