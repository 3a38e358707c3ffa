/*
 * Keeps a whole desktop in plain containers so that tests can script it and read it back. Methods
 * that touch its state take the one recursive mutex themselves, while find, topLevelOf and the
 * methods ending in Locked expect the caller to hold it. Windows live in a map by handle; z_ lists
 * the top-level ones, topmost first, and a parent lists its children, so creating and destroying a
 * window must keep these in step. Time is simulated: one elapsed count drives the tick count,
 * now() and the timers. Timer callbacks and queued bus posts run with the lock released.
 */
#include "platform/sim/SimDesktop.h"

#include "base/TextUtil.h"

#include <algorithm>

namespace pw::platform::sim {

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;

// Strips backslashes at both ends and leaves inner ones alone, so "\Software\App\" gives
// "Software\App".
std::string trimBackslashes(const std::string& key) {
    std::size_t b = 0, e = key.size();
    while (b < e && key[b] == '\\')
        ++b;
    // The test against b matters for a string of backslashes only: b has already reached the end,
    // so e stays there and the length below is 0.
    while (e > b && key[e - 1] == '\\')
        --e;
    return key.substr(b, e - b);
}

} // namespace

SimDesktop::SimDesktop() : version_(versionRecordFor(WindowsVersion::WinXP, "Service Pack 2")) {}

// ---- Windows ------------------------------------------------------------------------------

SimWindow* SimDesktop::find(Hwnd w) {
    // The pointer leads into the map itself. Adding or erasing other windows leaves it valid,
    // erasing this one does not, so it must not be kept beyond the lock.
    auto it = windows_.find(w);
    return it == windows_.end() ? nullptr : &it->second;
}

const SimWindow* SimDesktop::find(Hwnd w) const {
    auto it = windows_.find(w);
    return it == windows_.end() ? nullptr : &it->second;
}

Hwnd SimDesktop::addWindow(const WindowSpec& spec) {
    Lock lock(m_);
    SimWindow win;
    // Handles go up in steps of 0x10 from the first, 0x10010, then 0x10020. The counter never goes
    // back here, so the handle of a removed window is not given out again.
    win.Handle = nextHandle_;
    nextHandle_ += 0x10;
    win.Class = spec.cls;
    win.Text = spec.text;
    win.Rect = spec.rect;
    win.Visible = spec.visible;
    win.Process = spec.process;
    win.Hung = spec.hung;
    win.OnClose = spec.onClose;
    win.ShowCmd = spec.showCmd;
    win.PlacementFlags = spec.placementFlags;
    // Needs the handle set above, since the default colour is computed from it.
    win.Colour = spec.colour ? *spec.colour : defaultColourFor(win.Handle);
    win.Stamp = ++stamps_;
    Hwnd h = win.Handle;
    windows_.emplace(h, std::move(win));
    z_.insert(z_.begin(), h);
    return h;
}

Hwnd SimDesktop::addChild(Hwnd parent, const WindowSpec& spec) {
    Lock lock(m_);
    SimWindow* p = find(parent);
    if (!p) return 0;
    // Settled before the window is created, because addWindow stores spec.process as it stands and
    // a 0 there would otherwise remain.
    ProcessId proc = spec.process ? spec.process : p->Process;
    Hwnd h = addWindow(spec);
    // The first entry is sure to be the new child, as the lock has been held since before
    // addWindow. Left in, the child would count as a top-level window and be painted by capture.
    z_.erase(z_.begin()); // addWindow put it on top of the top-level windows
    SimWindow& c = windows_.at(h);
    c.Parent = parent;
    c.Process = proc;
    windows_.at(parent).Children.push_back(h);
    // The child got its own stamp in addWindow; this renews those of the parent and the windows
    // around it, whose contents have changed.
    touchLocked(parent);
    return h;
}

IEWindow SimDesktop::addIEWindow(const IEWindowSpec& spec) {
    // Held over the whole build, so that another thread never sees a half-built window. The nested
    // addWindow and addChild calls lock again, which the recursive mutex allows.
    Lock lock(m_);
    IEWindow ie;
    const TRect& r = spec.rect;
    ie.frame = addWindow({.cls = "IEFrame",
                          .text = spec.caption,
                          .rect = r,
                          .visible = spec.visible,
                          .process = spec.process,
                          .hung = spec.hung});
    // A missing part yields 0, and a parent of 0 yields 0 in turn, so leaving out the address bar
    // leaves out its ComboBox and Edit too. A hidden part is created with its children, whose own
    // flags stay visible. No process is given, so the parts take the frame's.
    auto part = [&](Hwnd parent, PartState state, const char* cls, const std::string& text, TRect pr) -> Hwnd {
        if (state == PartState::Missing || parent == 0) return 0;
        return addChild(
            parent, {.cls = cls, .text = text, .rect = pr, .visible = state == PartState::Visible, .hung = spec.hung});
    };
    // With the default rectangle of 800 x 600, top is 20: the worker spans 20 to 580, the rebar 20
    // to 80, and its three rows (menu, navigation, address) start at 20, 40 and 60. The status bar
    // takes 580 to 600.
    const int top = r.Top + 20;
    ie.worker = part(ie.frame, PartState::Visible, spec.workerClass.c_str(), "", {r.Left, top, r.Right, r.Bottom - 20});
    ie.rebar = part(ie.worker, PartState::Visible, "ReBarWindow32", "", {r.Left, top, r.Right, top + 60});
    // The order of these calls is the child order, which is what tells the tool bars of the same
    // class apart.
    ie.brandToolbar = part(ie.rebar, PartState::Visible, "ToolbarWindow32", "", {r.Right - 40, top, r.Right, top + 20});
    ie.navigateToolbar =
        part(ie.rebar, spec.navigateToolbar, "ToolbarWindow32", "", {r.Left, top + 20, r.Right, top + 40});
    ie.menuBar = part(ie.rebar, spec.menuBar, "ToolbarWindow32", "", {r.Left, top, r.Right - 40, top + 20});
    ie.comboEx = part(ie.rebar, spec.addressBar, "ComboBoxEx32", "", {r.Left, top + 40, r.Right, top + 60});
    ie.combo = part(ie.comboEx, PartState::Visible, "ComboBox", "", {r.Left, top + 40, r.Right, top + 60});
    ie.edit = part(ie.combo, PartState::Visible, "Edit", spec.url, {r.Left + 20, top + 42, r.Right - 20, top + 58});
    ie.statusBar = part(ie.frame, spec.statusBar, "msctls_statusbar32", "", {r.Left, r.Bottom - 20, r.Right, r.Bottom});
    return ie;
}

void SimDesktop::destroyLocked(Hwnd w) {
    SimWindow* win = find(w);
    if (!win) return;
    // A copy, because destroying a child removes it from this window's own list while the loop
    // runs.
    std::vector<Hwnd> children = win->Children;
    for (Hwnd c : children)
        destroyLocked(c);
    win = find(w);
    // A child is listed by its parent and a top-level window by z_, so just one of the two lists
    // has to let go of it.
    if (win->Parent) {
        touchLocked(win->Parent);
        if (SimWindow* p = find(win->Parent)) std::erase(p->Children, w);
    } else {
        std::erase(z_, w);
    }
    // Runs for children as well, so the foreground never keeps the handle of a window destroyed
    // here.
    if (foreground_ == w) foreground_ = 0;
    windows_.erase(w);
}

void SimDesktop::removeWindow(Hwnd w) {
    Lock lock(m_);
    destroyLocked(w);
}

bool SimDesktop::exists(Hwnd w) const {
    Lock lock(m_);
    return find(w) != nullptr;
}

std::optional<SimWindow> SimDesktop::window(Hwnd w) const {
    Lock lock(m_);
    const SimWindow* win = find(w);
    if (!win) return std::nullopt;
    // Hands out a copy: it does not follow later changes to the window, and editing it changes
    // nothing on the desktop.
    return *win;
}

std::vector<Hwnd> SimDesktop::zOrder() const {
    Lock lock(m_);
    return z_;
}

bool SimDesktop::visibleLocked(Hwnd w) const {
    for (const SimWindow* win = find(w); win; win = win->Parent ? find(win->Parent) : nullptr)
        if (!win->Visible) return false;
    // The loop also ends at once for an unknown handle, so this tells "nothing hidden in the
    // chain" from "no such window".
    return find(w) != nullptr;
}

bool SimDesktop::isVisible(Hwnd w) const {
    Lock lock(m_);
    return visibleLocked(w);
}

void SimDesktop::setText(Hwnd w, const std::string& text) {
    Lock lock(m_);
    if (SimWindow* win = find(w)) win->Text = text;
    touchLocked(w);
}

// Gives the window and its parents up to the top level one new number, so a change deep inside
// shows in the top-level window's stamp. A new text in the Edit of a browser window renews six
// stamps: Edit, ComboBox, ComboBoxEx32, rebar, worker and frame. Siblings and children keep
// theirs. An unknown handle uses up a number but marks nothing.
void SimDesktop::touchLocked(Hwnd w) {
    const std::uint64_t stamp = ++stamps_;
    for (SimWindow* win = find(w); win; win = win->Parent ? find(win->Parent) : nullptr)
        win->Stamp = stamp;
}

void SimDesktop::setVisible(Hwnd w, bool visible) {
    Lock lock(m_);
    if (SimWindow* win = find(w)) win->Visible = visible;
    touchLocked(w);
}

// Rectangles are in screen coordinates and the children's are not shifted along, so a test that
// moves a window must move its parts itself. The stamp stays as it was.
void SimDesktop::setRect(Hwnd w, const TRect& r) {
    Lock lock(m_);
    if (SimWindow* win = find(w)) win->Rect = r;
}

void SimDesktop::setPages(Hwnd w, int pages) {
    Lock lock(m_);
    if (SimWindow* win = find(w)) win->Pages = pages;
}

void SimDesktop::setPageOrigin(Hwnd w, const std::string& origin) {
    Lock lock(m_);
    if (SimWindow* win = find(w)) win->PageOrigin = origin;
}

void SimDesktop::setHung(Hwnd w, bool hung) {
    Lock lock(m_);
    SimWindow* win = find(w);
    if (!win) return;
    win->Hung = hung;
    touchLocked(w);
    // The state is passed down to the whole subtree, so clearing it also clears a child that was
    // marked hung on its own.
    std::vector<Hwnd> children = win->Children;
    for (Hwnd c : children)
        setHung(c, hung);
}

void SimDesktop::setHungCostsTime(bool costs) {
    Lock lock(m_);
    hungCostsTime_ = costs;
}

void SimDesktop::setCloseBehaviour(Hwnd w, CloseBehaviour b) {
    Lock lock(m_);
    if (SimWindow* win = find(w)) win->OnClose = b;
}

void SimDesktop::setPlacement(Hwnd w, ShowCommand showCmd, unsigned flags) {
    Lock lock(m_);
    if (SimWindow* win = find(w)) {
        win->ShowCmd = showCmd;
        win->PlacementFlags = flags;
    }
}

void SimDesktop::setColour(Hwnd w, std::uint32_t colour) {
    Lock lock(m_);
    if (SimWindow* win = find(w)) win->Colour = colour;
}

std::uint32_t SimDesktop::colourOf(Hwnd w) const {
    Lock lock(m_);
    const SimWindow* win = find(w);
    return win ? win->Colour : 0;
}

std::uint32_t SimDesktop::defaultColourFor(Hwnd w) {
    // A mixed hash, so that neighbouring handles get clearly different colours.
    std::uint64_t x = w + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    // The alpha byte is forced to opaque and just the low 24 bits of the hash are kept. Two
    // handles could therefore share a colour; a test that depends on distinct ones should set
    // them.
    return 0xFF000000u | std::uint32_t(x & 0xFFFFFFu);
}

// A top-level window gives its own handle, an unknown one gives 0.
Hwnd SimDesktop::topLevelOf(Hwnd w) const {
    const SimWindow* win = find(w);
    while (win && win->Parent)
        win = find(win->Parent);
    return win ? win->Handle : 0;
}

void SimDesktop::raiseLocked(Hwnd w) {
    // z_ holds top-level windows only, so a child or an unknown handle changes nothing here; the
    // child's top-level window is not raised in its place.
    auto it = std::find(z_.begin(), z_.end(), w);
    if (it == z_.end()) return;
    z_.erase(it);
    z_.insert(z_.begin(), w);
}

void SimDesktop::raise(Hwnd w) {
    Lock lock(m_);
    raiseLocked(w);
}

void SimDesktop::lower(Hwnd w) {
    Lock lock(m_);
    auto it = std::find(z_.begin(), z_.end(), w);
    if (it == z_.end()) return;
    z_.erase(it);
    z_.push_back(w);
}

// ---- Logs ---------------------------------------------------------------------------------

std::vector<LoggedMessage> SimDesktop::messages() const {
    Lock lock(m_);
    return messages_;
}

std::size_t SimDesktop::messageCount(Hwnd w, std::uint32_t message) const {
    Lock lock(m_);
    return std::size_t(std::count_if(messages_.begin(), messages_.end(),
                                     [&](const LoggedMessage& m) { return m.Window == w && m.Message == message; }));
}

std::vector<WindowCall> SimDesktop::calls() const {
    Lock lock(m_);
    return calls_;
}

void SimDesktop::clearLogs() {
    // Only records go, including the module loads. Windows, processes, handlers, timers and posts
    // still queued on the bus stay.
    Lock lock(m_);
    messages_.clear();
    calls_.clear();
    busLog_.clear();
    sounds_.clear();
    shellOpens_.clear();
    fonts_.clear();
    moduleLoads_.clear();
}

void SimDesktop::onPost(PostHandler handler) {
    Lock lock(m_);
    postHandler_ = std::move(handler);
}

// ---- Input and screen ---------------------------------------------------------------------

void SimDesktop::setKeyDown(int virtualKey, bool down) {
    Lock lock(m_);
    if (down)
        keysDown_.insert(virtualKey);
    else
        keysDown_.erase(virtualKey);
}

void SimDesktop::setCursorPos(TPoint p) {
    Lock lock(m_);
    cursor_ = p;
}

void SimDesktop::setForeground(Hwnd w) {
    Lock lock(m_);
    // Stored without checking that the window exists; 0 stands for none.
    foreground_ = w;
}

Hwnd SimDesktop::foreground() const {
    Lock lock(m_);
    return foreground_;
}

void SimDesktop::setScreenSize(TSize s) {
    Lock lock(m_);
    // The task bar rectangle does not follow: after a change to 800 x 600 the default one still
    // lies at 738 to 768 until setTaskbarRect is called.
    screen_ = s;
}

void SimDesktop::setTaskbarRect(std::optional<TRect> r) {
    Lock lock(m_);
    taskbar_ = r;
}

void SimDesktop::setDesktopColour(std::uint32_t colour) {
    Lock lock(m_);
    desktopColour_ = colour;
}

void SimDesktop::setCaptureFails(bool fails) {
    Lock lock(m_);
    captureFails_ = fails;
}

TImage SimDesktop::capture(const TRect& r) const {
    Lock lock(m_);
    TImage img;
    // A failed capture and an empty or inverted rectangle both return the image as constructed,
    // without pixels.
    if (captureFails_ || r.width() <= 0 || r.height() <= 0) return img;
    img.Width = r.width();
    img.Height = r.height();
    // Starts all opaque black; whatever lies outside the screen is never painted over and so stays
    // black.
    img.Pixels.assign(std::size_t(img.Width) * std::size_t(img.Height), 0xFF000000u);

    // Paints the part of `area` (screen coordinates) that lies on the screen and in r.
    auto paint = [&](const TRect& area, std::uint32_t colour) {
        // Clips to the area, the request and the screen at once. For a request from x = -10 to 20
        // the desktop starts at l = 0, which is column 10 of the image, so columns 0 to 9 stay
        // black. Without an overlap l is not below rt, or t not below b, and the loops do nothing.
        const std::int32_t l = std::max({area.Left, r.Left, 0});
        const std::int32_t t = std::max({area.Top, r.Top, 0});
        const std::int32_t rt = std::min({area.Right, r.Right, screen_.Width});
        const std::int32_t b = std::min({area.Bottom, r.Bottom, screen_.Height});
        for (std::int32_t y = t; y < b; ++y)
            for (std::int32_t x = l; x < rt; ++x)
                img.Pixels[std::size_t(y - r.Top) * std::size_t(img.Width) + std::size_t(x - r.Left)] = colour;
    };
    paint({0, 0, screen_.Width, screen_.Height}, desktopColour_);
    // From the bottom up, so that higher windows overwrite lower ones. Children are not in z_ and
    // are not painted.
    for (auto it = z_.rbegin(); it != z_.rend(); ++it) {
        const SimWindow& win = windows_.at(*it);
        if (!win.Visible || win.ShowCmd == ShowCommand::ShowMinimized) continue;
        paint(win.Rect, win.Colour);
    }
    return img;
}

// ---- Clock --------------------------------------------------------------------------------

std::uint32_t SimDesktop::tickCount() const {
    Lock lock(m_);
    return tick_;
}

void SimDesktop::setTickCount(std::uint32_t ticks) {
    Lock lock(m_);
    tick_ = ticks;
}

// Runs the timers due within the next ms, one at a time, then moves the clock to the target. With
// timers at 30 and 50, an advance by 40 from 0 runs the first at 30, ends at 40 and leaves the
// second. The caller should hold the mutex just once: unlocking releases one level only, and a
// second would keep it locked during callbacks.
void SimDesktop::advanceLocked(std::uint32_t ms, Lock& lock) {
    const std::uint64_t target = elapsed_ + ms;
    for (;;) {
        // Searched afresh each round, since a callback may have added timers; one due by the
        // target still runs in this call. A timer that re-arms itself therefore needs a delay
        // above 0 for the loop to end. Equal due times run in the order they were added.
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next == timers_.end() || next->due > target) break;
        // Taken out of the list before it is called, so it runs once and the callback can change
        // the list freely.
        Timer t = std::move(*next);
        timers_.erase(next);
        // The clock stands at the timer's due time when it runs. It may already be later, if an
        // earlier callback advanced the clock itself, and it must not go back then.
        if (t.due > elapsed_) {
            tick_ += std::uint32_t(t.due - elapsed_);
            elapsed_ = t.due;
        }
        lock.unlock();
        t.fn(*this);
        lock.lock();
    }
    // A nested advance in a callback may have passed the target already; the clock then stays
    // where it is.
    if (target > elapsed_) {
        tick_ += std::uint32_t(target - elapsed_);
        elapsed_ = target;
    }
}

void SimDesktop::advance(std::uint32_t ms) {
    Lock lock(m_);
    advanceLocked(ms, lock);
}

void SimDesktop::setTickAutoAdvance(std::uint32_t ms) {
    Lock lock(m_);
    tickAutoAdvance_ = ms;
}

void SimDesktop::after(std::uint32_t ms, std::function<void(SimDesktop&)> fn) {
    Lock lock(m_);
    // Due on the elapsed count, which setTickCount does not change. A delay of 0 does not run fn
    // here but in the next advance, even one by 0.
    timers_.push_back({elapsed_ + ms, timerSeq_++, std::move(fn)});
}

double SimDesktop::now() const {
    Lock lock(m_);
    // The date is counted in days, and a day has 86400000 ms: 43200000 ms after the default start
    // of 38153.5 it reads 38154.0.
    return nowBase_ + double(elapsed_ - nowBaseElapsed_) / 86400000.0;
}

void SimDesktop::setNow(double dateTime) {
    Lock lock(m_);
    nowBase_ = dateTime;
    // Restarts the count at this moment, so time that passed before is not added to the new date.
    nowBaseElapsed_ = elapsed_;
}

// ---- System facts -------------------------------------------------------------------------

VersionRecord SimDesktop::versionRecordFor(WindowsVersion v, const std::string& servicePack) {
    VersionRecord r;
    auto set = [&](std::uint32_t major, std::uint32_t minor, std::uint32_t build, VersionPlatform p) {
        r.Major = major;
        r.Minor = minor;
        r.Build = build;
        r.Platform = p;
    };
    // Win95 and NT4 both have version 4.0, so the platform and the build are needed to tell them
    // apart.
    switch (v) {
    case WindowsVersion::Win95:
        set(4, 0, 950, VersionPlatform::Windows);
        break;
    case WindowsVersion::Win98:
        set(4, 10, 1998, VersionPlatform::Windows);
        break;
    case WindowsVersion::WinME:
        set(4, 90, 3000, VersionPlatform::Windows);
        break;
    case WindowsVersion::NT351:
        set(3, 51, 1057, VersionPlatform::NT);
        break;
    case WindowsVersion::NT4:
        set(4, 0, 1381, VersionPlatform::NT);
        break;
    case WindowsVersion::Win2000:
        set(5, 0, 2195, VersionPlatform::NT);
        break;
    case WindowsVersion::WinXP:
        set(5, 1, 2600, VersionPlatform::NT);
        break;
    case WindowsVersion::DotNetServer:
        set(5, 2, 3790, VersionPlatform::NT);
        break;
    // Higher than the versions named above, for tests of a system the program does not know.
    case WindowsVersion::Unknown:
        set(6, 0, 6000, VersionPlatform::NT);
        break;
    }
    // Longer texts are cut to 128 bytes, shorter ones are kept whole.
    r.ServicePack = servicePack.substr(0, 128);
    return r;
}

void SimDesktop::setWindowsVersion(WindowsVersion v, const std::string& servicePack) {
    setVersionRecord(versionRecordFor(v, servicePack));
}

void SimDesktop::setVersionRecord(const VersionRecord& r) {
    Lock lock(m_);
    version_ = r;
}

VersionRecord SimDesktop::versionRecord() const {
    Lock lock(m_);
    return version_;
}

void SimDesktop::setUserName(std::optional<std::string> name) {
    Lock lock(m_);
    userName_ = std::move(name);
}

void SimDesktop::setExecutablePath(const std::string& path) {
    Lock lock(m_);
    executablePath_ = path;
}

void SimDesktop::setWindowsDirectory(const std::string& dir) {
    Lock lock(m_);
    windowsDirectory_ = dir;
}

void SimDesktop::setSystemDirectory(const std::string& dir) {
    Lock lock(m_);
    systemDirectory_ = dir;
}

void SimDesktop::setRegionalFormats(const RegionalFormats& f) {
    Lock lock(m_);
    formats_ = f;
}

void SimDesktop::setVersionResource(const std::string& file, std::optional<VersionResource> res) {
    Lock lock(m_);
    // The file name is matched exactly as written, with no change of case, unlike registry keys.
    if (res)
        versionResources_[file] = std::move(*res);
    else
        versionResources_.erase(file);
}

VersionResource SimDesktop::makeVersionResource(const std::map<std::string, std::string>& items,
                                                const std::string& language) {
    VersionResource res;
    // Stored under the normalised path, so if two names normalise to the same path, the later one
    // in map order wins.
    for (const auto& [name, value] : items)
        res.Values[VersionResource::normalisePath("\\StringFileInfo\\" + language + "\\" + name)] = value;
    return res;
}

// ---- Sound, shell, fonts ------------------------------------------------------------------

std::vector<std::string> SimDesktop::sounds() const {
    Lock lock(m_);
    return sounds_;
}

std::vector<std::string> SimDesktop::shellOpens() const {
    Lock lock(m_);
    return shellOpens_;
}

std::vector<std::string> SimDesktop::fonts() const {
    Lock lock(m_);
    return fonts_;
}

void SimDesktop::setPlaySoundResult(bool ok) {
    Lock lock(m_);
    playSoundResult_ = ok;
}

void SimDesktop::setShellOpenResult(bool ok) {
    Lock lock(m_);
    shellOpenResult_ = ok;
}

void SimDesktop::setAddFontResult(bool ok) {
    Lock lock(m_);
    addFontResult_ = ok;
}

void SimDesktop::setModule(const std::string& path, std::map<std::string, void*> symbols) {
    Lock lock(m_);
    // Replaces the whole symbol table of that path. The pointers are kept as given and not owned,
    // so what they point to must outlive their use.
    modules_[path] = std::move(symbols);
}

void SimDesktop::removeModule(const std::string& path) {
    Lock lock(m_);
    modules_.erase(path);
}

std::vector<std::string> SimDesktop::moduleLoads() const {
    Lock lock(m_);
    return moduleLoads_;
}

// ---- Processes ----------------------------------------------------------------------------

void SimDesktop::onStartProcess(StartHandler handler) {
    Lock lock(m_);
    startHandler_ = std::move(handler);
}

std::vector<SimProcess> SimDesktop::processes() const {
    Lock lock(m_);
    return processes_;
}

std::optional<SimProcess> SimDesktop::process(ProcessId pid) const {
    Lock lock(m_);
    for (const SimProcess& p : processes_)
        if (p.Pid == pid) return p;
    return std::nullopt;
}

bool SimDesktop::endProcess(ProcessId pid, std::uint32_t exitCode) {
    Lock lock(m_);
    auto it = std::find_if(processes_.begin(), processes_.end(), [&](const SimProcess& p) { return p.Pid == pid; });
    // A process that has already ended keeps its first exit code. The entry itself stays in the
    // list after its end, marked as not running.
    if (it == processes_.end() || !it->Running) return false;
    it->Running = false;
    it->ExitCode = exitCode;
    // Collected first, because destroyLocked removes entries from z_. Only top-level windows are
    // matched by process; their children go with them, whatever process those carry.
    std::vector<Hwnd> owned;
    for (Hwnd w : z_)
        if (windows_.at(w).Process == pid) owned.push_back(w);
    for (Hwnd w : owned)
        destroyLocked(w);
    return true;
}

// ---- Registry -----------------------------------------------------------------------------

std::string SimDesktop::regKeyName(RootKey root, const std::string& key) {
    // The one place where registry names are formed, so that lookups ignore case and outer
    // backslashes: "\Software\App\" under the current user becomes "HKCU\SOFTWARE\APP".
    return std::string(root == RootKey::CurrentUser ? "HKCU\\" : "HKLM\\") + UpperCase(trimBackslashes(key));
}

SimDesktop::RegKey& SimDesktop::createRegKeyLocked(RootKey root, const std::string& key) {
    const std::string path = trimBackslashes(key);
    // Creates the parents from the top down: for "Software\App\Run" first "Software", then
    // "Software\App", and the full key below. Indexing the map adds a key only where it is absent,
    // so existing values are kept.
    for (std::size_t pos = path.find('\\'); pos != std::string::npos; pos = path.find('\\', pos + 1))
        registry_[regKeyName(root, path.substr(0, pos))];
    return registry_[regKeyName(root, path)];
}

void SimDesktop::setRegistryValue(RootKey root, const std::string& key, const std::string& name,
                                  const RegistryValue& v) {
    Lock lock(m_);
    // The upper-cased name is the lookup key and the caller's spelling is kept beside it; setting
    // the value again replaces both.
    createRegKeyLocked(root, key).values[UpperCase(name)] = {name, v};
}

std::optional<RegistryValue> SimDesktop::registryValue(RootKey root, const std::string& key,
                                                       const std::string& name) const {
    Lock lock(m_);
    auto k = registry_.find(regKeyName(root, key));
    if (k == registry_.end()) return std::nullopt;
    auto v = k->second.values.find(UpperCase(name));
    if (v == k->second.values.end()) return std::nullopt;
    return v->second.second;
}

bool SimDesktop::registryKeyExists(RootKey root, const std::string& key) const {
    Lock lock(m_);
    return registry_.count(regKeyName(root, key)) != 0;
}

void SimDesktop::removeRegistryKey(RootKey root, const std::string& key) {
    Lock lock(m_);
    const std::string name = regKeyName(root, key);
    // The backslash in the prefix limits this to true subkeys: removing "App" leaves "Application"
    // alone. Parents stay, and so does a mark set by setRegistryWriteFails.
    std::erase_if(registry_,
                  [&](const auto& entry) { return entry.first == name || entry.first.starts_with(name + "\\"); });
}

void SimDesktop::setRegistryWriteFails(RootKey root, const std::string& key, bool fails) {
    Lock lock(m_);
    // The mark is kept apart from the keys, so it can be set before the key exists.
    if (fails)
        registryWriteFails_.insert(regKeyName(root, key));
    else
        registryWriteFails_.erase(regKeyName(root, key));
}

// ---- Message bus --------------------------------------------------------------------------

void SimDesktop::setBusPostMode(BusPostMode mode) {
    Lock lock(m_);
    busPostMode_ = mode;
}

std::size_t SimDesktop::pumpBus() {
    std::size_t delivered = 0;
    for (;;) {
        // Taken anew for each post and released before delivery, so a handler may use the desktop.
        // The loop runs until the queue is empty, so posts queued by a handler are delivered in
        // the same call.
        Lock lock(m_);
        if (busQueue_.empty()) break;
        QueuedPost post = busQueue_.front();
        busQueue_.erase(busQueue_.begin());
        auto it = std::find_if(busListeners_.begin(), busListeners_.end(),
                               [&](const BusListener& l) { return l.id == post.listener; });
        // The listener has gone since the post was queued; the post is dropped and not counted.
        if (it == busListeners_.end()) continue;
        // Handler and endpoint are copied under the lock, as the listener's entry may be removed
        // or moved once it is released.
        MessageBus::Handler handler = it->handler;
        std::shared_ptr<BusEndpoint> endpoint = it->endpoint;
        lock.unlock();
        MessageBus::Dispatcher dispatcher;
        {
            // The dispatcher has a mutex of its own, held just long enough to copy it, so neither
            // lock is held while it runs.
            std::lock_guard<std::mutex> g(endpoint->m);
            dispatcher = endpoint->dispatcher;
        }
        // Captures copies, since a dispatcher told not to wait may run this after the loop has
        // moved on.
        auto fn = [handler, post] { handler(post.message, post.wParam, post.lParam); };
        if (dispatcher)
            dispatcher(fn, false);
        else
            fn();
        // Counts posts handed over; with a dispatcher the handler itself may not have run yet.
        ++delivered;
    }
    return delivered;
}

void SimDesktop::setBusClassHung(const std::string& className, bool hung) {
    Lock lock(m_);
    if (hung)
        busHung_.insert(UpperCase(className));
    else
        busHung_.erase(UpperCase(className));
}

std::vector<BusLogEntry> SimDesktop::busLog() const {
    Lock lock(m_);
    return busLog_;
}

} // namespace pw::platform::sim
