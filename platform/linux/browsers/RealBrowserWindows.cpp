#include "platform/linux/browsers/RealBrowserWindows.h"

#include "base/TextUtil.h"

#include <algorithm>
#include <chrono>
#include <sys/epoll.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace pw::platform {

namespace {

using Part = RealBrowserWindows::Part;

Hwnd topOfPart(Hwnd w) {
    return (w & ~RealBrowserWindows::kPartBit) >> 4;
}

Part partOf(Hwnd w) {
    return static_cast<Part>(w & 0xF);
}

bool sameFrames(const std::vector<TBrowserFrame>& a, const std::vector<TBrowserFrame>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TBrowserFrame& x, const TBrowserFrame& y) {
        return x.title == y.title && x.address == y.address && x.addressKnown == y.addressKnown &&
               x.fieldRead == y.fieldRead && x.addressReadOnly == y.addressReadOnly && x.pages == y.pages &&
               x.extents == y.extents;
    });
}

// A frame's place and its window's, read at two moments: a few pixels apart are the same.
bool samePlace(const TRect& a, const TRect& b) {
    constexpr std::int64_t slack = 2;
    const auto near = [](std::int32_t x, std::int32_t y) { return std::abs(std::int64_t(x) - y) <= slack; };
    return near(a.Left, b.Left) && near(a.Top, b.Top) && near(a.Right, b.Right) && near(a.Bottom, b.Bottom);
}

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

RealBrowserWindows::RealBrowserWindows(std::unique_ptr<WindowSystem> inner, BrowserClientFacts& facts,
                                       std::unique_ptr<BrowserFrameSource> frames, std::function<std::int64_t()> nowMs)
    : inner_(std::move(inner)), facts_(facts), frames_(std::move(frames)),
      nowMs_(nowMs ? std::move(nowMs) : std::function<std::int64_t()>(steadyMs)), browsers_(DefaultWatchedBrowsers()) {
    // One descriptor for the scan to watch: the desktop's reports and, once the reader runs,
    // its answers.
    const int fd = inner_->changeDescriptor();
    if (fd < 0) return;
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ >= 0 && !watchDescriptor(fd)) {
        ::close(epollFd_);
        epollFd_ = -1;
    }
    watchFrameAnswers();
}

bool RealBrowserWindows::watchDescriptor(int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    return ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void RealBrowserWindows::watchFrameAnswers() {
    if (framesWatched_ || epollFd_ < 0) return;
    const int fd = frames_->changeDescriptor();
    if (fd >= 0) framesWatched_ = watchDescriptor(fd);
}

RealBrowserWindows::~RealBrowserWindows() {
    if (epollFd_ >= 0) ::close(epollFd_);
}

RealBrowserWindows::Tracked* RealBrowserWindows::tracked(Hwnd top) {
    auto it = windows_.find(top);
    return it == windows_.end() ? nullptr : &it->second;
}

int RealBrowserWindows::browserIndex(Hwnd w) {
    if (browsers_.empty() || isPart(w)) return -1;
    // Asked for every window at every listing: the class is looked at again only when it may have changed.
    const std::uint64_t stamp = inner_->contentStamp(w);
    if (auto it = kinds_.find(w); stamp != 0 && it != kinds_.end() && it->second.Stamp == stamp)
        return it->second.Index;
    const std::string cls = inner_->className(w);
    const TWatchedBrowser* b = cls.empty() ? nullptr : FindWatchedBrowser(browsers_, facts_.instanceName(w), cls);
    const int index = b ? static_cast<int>(b - browsers_.data()) : -1;
    if (stamp != 0) kinds_[w] = {stamp, index};
    return index;
}

std::string RealBrowserWindows::titleOf(const std::string& caption, const Tracked& t) const {
    std::string title = caption;
    const std::string& suffix = browsers_[t.Browser].Suffix;
    if (!suffix.empty() && EndsText(suffix, title)) title.resize(title.size() - suffix.size());
    return title;
}

RealBrowserWindows::View RealBrowserWindows::view(const Tracked& t) const {
    if (t.Read && (t.ReadCaption == t.Caption || nowMs_() - t.CaptionSinceMs < kRereadGraceMs))
        return {t.ReadCaption, t.Read->addressKnown ? t.Read->address : std::string(), t.Read->pages};
    return {t.Caption, std::string(), 0};
}

std::vector<Hwnd> RealBrowserWindows::topLevelWindows() {
    std::vector<Hwnd> all = inner_->topLevelWindows();
    if (browsers_.empty()) {
        windows_.clear();
        goneFrames_.clear();
        return all;
    }
    if (kinds_.size() > 2 * all.size() + 64) {
        const std::unordered_set<Hwnd> present(all.begin(), all.end());
        std::erase_if(kinds_, [&present](const auto& k) { return !present.contains(k.first); });
    }
    const std::int64_t now = nowMs_();
    std::vector<Hwnd> candidates;
    candidates.reserve(all.size());
    std::unordered_map<ProcessId, std::vector<Hwnd>> byPid;
    std::unordered_set<Hwnd> listed;
    bool readNow = false;
    for (Hwnd w : all) {
        auto it = windows_.find(w);
        if (it == windows_.end()) {
            const int b = browserIndex(w);
            if (b < 0) {
                candidates.push_back(w);
                continue;
            }
            if (skipped_.contains(inner_->processOf(w))) continue;
            // Leader windows are never mapped nor managed; a window the user has seen always was.
            if (!facts_.isManagedClient(w) && !inner_->isVisible(w)) continue;
            Tracked t;
            t.Browser = static_cast<std::size_t>(b);
            t.Pid = inner_->processOf(w);
            t.FirstSeenMs = now;
            it = windows_.emplace(w, std::move(t)).first;
            readNow = true;
        }
        Tracked& t = it->second;
        if (skipped_.contains(t.Pid)) continue; // forgotten below, as a window that went
        std::string caption = inner_->windowText(w);
        if (caption != t.Caption) {
            t.Caption = std::move(caption);
            t.CaptionSinceMs = now;
        }
        // A window whose title has moved on is read again at once.
        readNow |= t.Read && t.ReadCaption != t.Caption;
        listed.insert(w);
        candidates.push_back(w);
        byPid[t.Pid].push_back(w);
    }
    std::erase_if(windows_, [&](const auto& kv) {
        if (listed.contains(kv.first)) return false;
        if (!kv.second.FrameId.empty()) goneFrames_[kv.second.Pid][kv.second.FrameId] = now;
        return true;
    });

    std::vector<ProcessId> pids;
    for (const auto& [pid, ws] : byPid)
        if (pid != 0) pids.push_back(pid);
    std::sort(pids.begin(), pids.end());
    requestFrames(pids, readNow);
    watchFrameAnswers();

    for (auto& [pid, ws] : byPid) {
        if (pid != 0) pairFrames(ws, pid);
        const bool offBus = pid != 0 && frames_->isInaccessible(pid);
        for (Hwnd w : ws) {
            Tracked& t = windows_.at(w);
            // Shown once its address is read; without one when nothing will be read for it, or
            // not in time.
            if (!t.Listed)
                t.Listed = (t.Read && t.Read->addressKnown && t.ReadCaption == t.Caption) || offBus || pid == 0 ||
                           now - t.FirstSeenMs >= kFirstReadGraceMs;
        }
        if (offBus) {
            const std::int64_t since = offBusSince_.try_emplace(pid, now).first->second;
            if (now - since >= kUnreadableAfterMs && reportedUnreadable_.insert(pid).second)
                unreadable_.push_back(browsers_[windows_.at(ws.front()).Browser].Name);
        } else {
            offBusSince_.erase(pid);
        }
    }
    std::erase_if(lastAnswers_, [&](const auto& kv) { return !byPid.contains(kv.first); });
    std::erase_if(goneFrames_, [&](const auto& kv) { return !byPid.contains(kv.first); });
    std::erase_if(offBusSince_, [&](const auto& kv) { return !byPid.contains(kv.first); });
    // A new window is shown to the program once its address is read (or given up on), as a
    // window half built: judged before, it would be judged again without its address.
    std::erase_if(candidates, [&](Hwnd w) {
        const Tracked* t = tracked(w);
        return t && !t->Listed;
    });
    return candidates;
}

void RealBrowserWindows::requestFrames(const std::vector<ProcessId>& pids, bool now) {
    if (pids.empty()) return;
    const std::int64_t t = nowMs_();
    if (!now && lastRequestMs_ >= 0 && t - lastRequestMs_ < kRequestIntervalMs) return;
    lastRequestMs_ = t;
    frames_->request(pids);
}

void RealBrowserWindows::pairFrames(const std::vector<Hwnd>& windows, ProcessId pid) {
    auto frames = frames_->frames(pid);
    if (!frames) return;
    // A window keeps the frame it was paired with for its life (frames have ids, windows have
    // none in common with them). A window not paired yet takes the frame of its title that no
    // other window has; where titles repeat (five windows of one page, a burst of pop-ups), its
    // place decides, or nothing does: a window that cannot be told from another is not paired
    // (unless all it could be told from tell the same), nor is one whose title has moved on
    // since the read. It keeps what it had, and is never given another window's page.
    const Tracked& any = windows_.at(windows.front());
    std::vector<std::string> titles;
    std::vector<std::optional<TRect>> places;
    for (Hwnd w : windows) {
        const Tracked& t = windows_.at(w);
        titles.push_back(titleOf(t.Caption, t));
        places.push_back(inner_->windowRect(w));
    }
    std::vector<std::string> frameTitles;
    std::unordered_map<std::string, std::size_t> frameById;
    for (std::size_t f = 0; f < frames->size(); ++f) {
        frameTitles.push_back(titleOf((*frames)[f].title, any));
        frameById.emplace((*frames)[f].id, f);
    }
    const auto fits = [&](std::size_t w, std::size_t f) {
        if (titles[w] != frameTitles[f]) return false;
        const auto& extents = (*frames)[f].extents;
        return !extents || !places[w] || samePlace(*extents, *places[w]);
    };
    const auto sameNews = [](const TBrowserFrame& a, const TBrowserFrame& b) {
        return a.address == b.address && a.addressKnown == b.addressKnown && a.pages == b.pages &&
               a.fieldRead == b.fieldRead && a.addressReadOnly == b.addressReadOnly;
    };
    std::vector<std::size_t> match(windows.size(), SIZE_MAX);
    std::vector<bool> claimed(frames->size(), false);
    if (auto gone = goneFrames_.find(pid); gone != goneFrames_.end()) {
        const std::int64_t now = nowMs_();
        std::erase_if(gone->second, [&](const auto& kv) {
            auto it = frameById.find(kv.first);
            if (it == frameById.end() || now - kv.second >= kGoneFrameMs) return true;
            claimed[it->second] = true;
            return false;
        });
        if (gone->second.empty()) goneFrames_.erase(gone);
    }
    for (std::size_t w = 0; w < windows.size(); ++w) {
        Tracked& t = windows_.at(windows[w]);
        if (t.FrameId.empty()) continue;
        auto it = frameById.find(t.FrameId);
        if (it == frameById.end()) {
            t.FrameId.clear(); // gone from the answer: the window is paired anew
            continue;
        }
        claimed[it->second] = true;
        if (titles[w] == frameTitles[it->second]) match[w] = it->second;
    }
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (!windows_.at(windows[w]).FrameId.empty()) continue;
        std::vector<std::size_t> candidates;
        for (std::size_t f = 0; f < frames->size(); ++f)
            if (!claimed[f] && fits(w, f)) candidates.push_back(f);
        if (candidates.empty()) continue;
        std::size_t rivals = 0;
        for (std::size_t other = 0; other < windows.size(); ++other)
            if (other != w && windows_.at(windows[other]).FrameId.empty() && fits(other, candidates.front())) ++rivals;
        const bool alike = std::all_of(candidates.begin(), candidates.end(), [&](std::size_t f) {
            return sameNews((*frames)[f], (*frames)[candidates.front()]);
        });
        if (candidates.size() == 1 && rivals == 0) {
            match[w] = candidates.front();
            claimed[match[w]] = true;
            windows_.at(windows[w]).FrameId = (*frames)[match[w]].id;
        } else if (alike) {
            match[w] = candidates.front(); // not claimed: which of them is this window's is not known
        }
    }
    for (std::size_t w = 0; w < windows.size(); ++w) {
        if (match[w] == SIZE_MAX) continue;
        Tracked& t = windows_.at(windows[w]);
        TBrowserFrame read = (*frames)[match[w]];
        // A read that missed the address (a busy browser) keeps the one read under this same
        // title; the pages are never kept: a stale count of one would close a new tab's window.
        if (!read.addressKnown && t.Read && t.Read->addressKnown && t.ReadCaption == t.Caption) {
            read.address = t.Read->address;
            read.addressKnown = true;
        }
        t.Read = std::move(read);
        t.ReadCaption = t.Caption;
        // Only a read-only field tells of a window without an address bar; a pop-up stays one.
        if (t.Read->fieldRead) t.Bars = !t.Read->addressReadOnly;
    }
    lastAnswers_[pid] = std::move(*frames);
}

bool RealBrowserWindows::isWindow(Hwnd w) {
    if (!isPart(w)) return inner_->isWindow(w);
    return tracked(topOfPart(w)) && inner_->isWindow(topOfPart(w));
}

std::string RealBrowserWindows::className(Hwnd w) {
    if (isPart(w)) return tracked(topOfPart(w)) ? shape::ClassOf(partOf(w)) : "";
    if (tracked(w)) return shape::kFrameClass;
    return inner_->className(w);
}

std::string RealBrowserWindows::windowText(Hwnd w) {
    if (!isPart(w)) {
        const Tracked* t = tracked(w);
        return t ? view(*t).Caption : inner_->windowText(w);
    }
    Tracked* t = tracked(topOfPart(w));
    if (!t || partOf(w) != Part::Edit) return {};
    return view(*t).Address;
}

std::vector<std::optional<std::string>> RealBrowserWindows::texts(const std::vector<Hwnd>& ws, std::uint32_t timeoutMs,
                                                                  const std::vector<std::uint32_t>* maxAgesMs) {
    // Parts answer when their browser window answers the hung test.
    std::vector<Hwnd> asked;
    std::vector<std::uint32_t> askedAges;
    std::vector<std::size_t> slot(ws.size(), SIZE_MAX);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        Hwnd target = ws[i];
        if (isPart(target)) {
            if (!tracked(topOfPart(target))) continue;
            target = topOfPart(target);
        }
        slot[i] = asked.size();
        asked.push_back(target);
        if (maxAgesMs) askedAges.push_back(i < maxAgesMs->size() ? (*maxAgesMs)[i] : 0);
    }
    auto answers = asked.empty() ? std::vector<std::optional<std::string>>{}
                   : maxAgesMs   ? inner_->recentWindowTexts(asked, timeoutMs, askedAges)
                                 : inner_->timedWindowTexts(asked, timeoutMs);
    answers.resize(asked.size());
    std::vector<std::optional<std::string>> out(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (slot[i] == SIZE_MAX || !answers[slot[i]]) continue;
        if (!isPart(ws[i])) {
            out[i] = std::move(answers[slot[i]]);
            continue;
        }
        out[i] = partOf(ws[i]) == Part::Edit ? view(*tracked(topOfPart(ws[i]))).Address : std::string();
    }
    return out;
}

std::optional<std::string> RealBrowserWindows::timedWindowText(Hwnd w, std::uint32_t timeoutMs) {
    if (!isPart(w)) return inner_->timedWindowText(w, timeoutMs);
    return texts({w}, timeoutMs, nullptr).front();
}

std::vector<std::optional<std::string>> RealBrowserWindows::timedWindowTexts(const std::vector<Hwnd>& ws,
                                                                             std::uint32_t timeoutMs) {
    return texts(ws, timeoutMs, nullptr);
}

std::vector<std::optional<std::string>>
RealBrowserWindows::recentWindowTexts(const std::vector<Hwnd>& ws, std::uint32_t timeoutMs,
                                      const std::vector<std::uint32_t>& maxAgesMs) {
    return texts(ws, timeoutMs, &maxAgesMs);
}

std::vector<Hwnd> RealBrowserWindows::children(Hwnd parent) {
    if (!isPart(parent) && !tracked(parent)) return inner_->children(parent);
    const Hwnd top = isPart(parent) ? topOfPart(parent) : parent;
    if (!tracked(top)) return {};
    std::vector<Hwnd> out;
    for (Part p : isPart(parent) ? shape::ChildrenOf(partOf(parent)) : shape::FrameChildren())
        out.push_back(partHandle(top, p));
    return out;
}

ProcessId RealBrowserWindows::processOf(Hwnd w) {
    return inner_->processOf(isPart(w) ? topOfPart(w) : w);
}

bool RealBrowserWindows::isVisible(Hwnd w) {
    if (!isPart(w)) return inner_->isVisible(w);
    Tracked* t = tracked(topOfPart(w));
    return t && t->Bars && inner_->isVisible(topOfPart(w));
}

std::optional<TRect> RealBrowserWindows::windowRect(Hwnd w) {
    if (isPart(w) && !tracked(topOfPart(w))) return std::nullopt;
    return inner_->windowRect(isPart(w) ? topOfPart(w) : w);
}

std::optional<TWindowPlacement> RealBrowserWindows::placement(Hwnd w) {
    if (isPart(w) && !tracked(topOfPart(w))) return std::nullopt;
    return inner_->placement(isPart(w) ? topOfPart(w) : w);
}

bool RealBrowserWindows::postMessage(Hwnd w, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (isPart(w)) return false;
    if (!tracked(w)) return inner_->postMessage(w, message, wParam, lParam);
    // A real browser is only ever asked to close that one window, and only when it holds one
    // page: the user's other tabs would go with it. Destroying it would leave its page running
    // unseen, and killing the client would end every window of the browser; a window that
    // refuses (a "Leave site?" prompt) stays.
    if (message == msg::WM_CLOSE && pageCount(w) == 1) return facts_.askToClose(w);
    return false;
}

void RealBrowserWindows::broadcastMessage(std::uint32_t message) {
    for (Hwnd w : inner_->topLevelWindows())
        if (!tracked(w) && browserIndex(w) < 0) inner_->postMessage(w, message);
}

bool RealBrowserWindows::showWindow(Hwnd w, ShowCommand cmd) {
    return isPart(w) ? false : inner_->showWindow(w, cmd);
}

bool RealBrowserWindows::setWindowPos(Hwnd w, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                                      unsigned flags) {
    return isPart(w) ? false : inner_->setWindowPos(w, x, y, cx, cy, flags);
}

bool RealBrowserWindows::bringWindowToTop(Hwnd w) {
    return isPart(w) ? false : inner_->bringWindowToTop(w);
}

bool RealBrowserWindows::setForegroundWindow(Hwnd w) {
    return isPart(w) ? false : inner_->setForegroundWindow(w);
}

Hwnd RealBrowserWindows::foregroundWindow() {
    return inner_->foregroundWindow();
}

bool RealBrowserWindows::isKeyDown(int virtualKey) {
    return inner_->isKeyDown(virtualKey);
}

TPoint RealBrowserWindows::cursorPos() {
    return inner_->cursorPos();
}

TSize RealBrowserWindows::screenSize() {
    return inner_->screenSize();
}

std::optional<TRect> RealBrowserWindows::taskbarRect() {
    return inner_->taskbarRect();
}

TImage RealBrowserWindows::captureScreenRect(const TRect& r) {
    return inner_->captureScreenRect(r);
}

int RealBrowserWindows::changeDescriptor() {
    return epollFd_ >= 0 ? epollFd_ : inner_->changeDescriptor();
}

// Its frames' captions and addresses change with no report of the window system's.
std::uint64_t RealBrowserWindows::contentStamp(Hwnd w) {
    return isPart(w) || tracked(w) ? 0 : inner_->contentStamp(w);
}

bool RealBrowserWindows::takeChanges() {
    bool changed = inner_->takeChanges();
    if (!frames_->takeAnswers()) return changed;
    // News only when an answer would change what a window shows.
    std::unordered_set<ProcessId> pids;
    for (const auto& [w, t] : windows_)
        if (t.Pid != 0) pids.insert(t.Pid);
    for (ProcessId pid : pids) {
        auto now = frames_->frames(pid);
        if (!now) continue;
        auto last = lastAnswers_.find(pid);
        if (last == lastAnswers_.end() || !sameFrames(last->second, *now)) changed = true;
    }
    return changed;
}

void RealBrowserWindows::setWatchedBrowsers(const std::vector<TWatchedBrowser>& browsers) {
    if (browsers == browsers_) return;
    browsers_ = browsers;
    windows_.clear();
    kinds_.clear();
    lastAnswers_.clear();
    goneFrames_.clear();
}

std::string RealBrowserWindows::realBrowserOf(Hwnd w) {
    const Tracked* t = isPart(w) ? nullptr : tracked(w);
    return t ? browsers_[t->Browser].Name : std::string();
}

std::vector<std::string> RealBrowserWindows::realBrowserInstanceArguments(Hwnd w) {
    const Tracked* t = isPart(w) ? nullptr : tracked(w);
    if (!t || t->Pid == 0) return {};
    return InstanceArguments(facts_.processArguments(t->Pid));
}

int RealBrowserWindows::pageCount(Hwnd w) {
    if (isPart(w)) return 0;
    const Tracked* t = tracked(w);
    return t ? view(*t).Pages : inner_->pageCount(w);
}

std::map<std::string, WindowSystem::BrowserLink> RealBrowserWindows::browserLinks() {
    std::map<std::string, BrowserLink> links;
    for (const auto& [w, t] : windows_) {
        const BrowserLink link = t.Pid != 0 && !frames_->isInaccessible(t.Pid) ? BrowserLink::Accessibility
                                                                                : BrowserLink::Windows;
        auto [it, added] = links.try_emplace(browsers_[t.Browser].Name, link);
        if (!added && link == BrowserLink::Accessibility) it->second = link;
    }
    return links;
}

std::vector<std::string> RealBrowserWindows::takeUnreadableBrowsers() {
    return std::exchange(unreadable_, {});
}

} // namespace pw::platform
