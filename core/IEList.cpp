#include "core/IEList.h"

#include "base/Exceptions.h"
#include "core/SmartEngine.h"
#include "base/TextUtil.h"
#include "platform/System.h"
#include "platform/WindowSystem.h"
#include "system/Win32Calls.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace pw {

std::vector<Hwnd>& RestoredWindows() {
    static std::vector<Hwnd> handles;
    return handles;
}

std::vector<std::string>& PendingBrowserRestores() {
    static std::vector<std::string> browsers;
    return browsers;
}

TIEList::TIEList(platform::WindowSystem& windows, platform::System& system) : Windows_(windows), System_(system) {}

TIEList::~TIEList() {
    Clear();
}

void TIEList::SetCaptionCheck(std::string check) {
    if (check == CaptionCheck_) return;
    CaptionCheck_ = std::move(check);
    Listed_.clear();
}

void TIEList::SetBrowserSuffixes(std::vector<std::string> suffixes) {
    if (suffixes == BrowserSuffixes_) return;
    BrowserSuffixes_ = std::move(suffixes);
    Listed_.clear();
}

TWindowInfo& TIEList::Items(int index) {
    if (index < 0 || index >= Count()) throw EDetectIE(index);
    return *Entries_[static_cast<std::size_t>(index)];
}

const TWindowInfo& TIEList::Items(int index) const {
    if (index < 0 || index >= Count()) throw EDetectIE(index);
    return *Entries_[static_cast<std::size_t>(index)];
}

TWindowInfo* TIEList::FindByHandle(Hwnd handle) {
    for (auto& e : Entries_)
        if (e->Handle == handle) return e.get();
    return nullptr;
}

void TIEList::Clear() {
    Entries_.clear();
}

namespace {
std::string CaptionUrlKey(const std::string& caption, const std::string& url) {
    return std::to_string(caption.size()) + ':' + caption + url;
}

// Captions are kept to 255 bytes, never cutting a UTF-8 character in two.
std::string CutCaption(std::string caption) {
    if (caption.size() <= 255) return caption;
    std::size_t cut = 255;
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(caption[cut]) & 0xC0) == 0x80; ++i)
        --cut;
    caption.resize(cut);
    return caption;
}
} // namespace

const std::string* TIEList::RealBrowserSuffix(const std::string& caption, Hwnd w) {
    for (const std::string& suffix : BrowserSuffixes_)
        // Only the browser frames themselves: any other window may carry such a caption.
        if (!suffix.empty() && EndsText(suffix, caption)) return Windows_.className(w) == "IEFrame" ? &suffix : nullptr;
    return nullptr;
}

std::unordered_set<Hwnd> TIEList::KilledSoFar() const {
    std::unordered_set<Hwnd> killed;
    for (const auto& e : Entries_)
        if ((e->Killed && e->NamedPage) || KilledWindows_.contains(e->Handle)) killed.insert(e->Handle);
    return killed;
}

void TIEList::Refresh(const std::function<bool(std::int32_t age)>& mustAnswer) {
    const std::unordered_set<Hwnd> killed = KilledSoFar();
    Entries_ = Build(true, mustAnswer);
    KilledWindows_.clear();
    for (const auto& e : Entries_)
        if (killed.contains(e->Handle)) KilledWindows_.insert(e->Handle);
}

std::vector<std::unique_ptr<TWindowInfo>> TIEList::Preview(bool changedOnly) {
    return Build(false, {}, changedOnly);
}

std::vector<std::unique_ptr<TWindowInfo>> TIEList::Build(bool takeRestored,
                                                         const std::function<bool(std::int32_t age)>& mustAnswer,
                                                         bool changedOnly) {
    std::vector<std::unique_ptr<TWindowInfo>> entries;
    if (SmartEngine_) SmartEngine_->MakeCurrent();

    const bool winNT = IsWinNT(System_);
    const std::uint64_t listing = ++Listings_;
    std::vector<Hwnd> addresses;
    const std::vector<Hwnd> windows = Windows_.topLevelWindows();
    for (Hwnd w : windows) {
        // Read before the parts, so a change while they are read shows at the next listing.
        const std::uint64_t stamp = Windows_.contentStamp(w);
        auto [it, added] = Listed_.try_emplace(w);
        Listed& l = it->second;
        const bool same = !added && stamp != 0 && l.Stamp == stamp;
        l.Seen = listing;
        if (!same) {
            l.Stamp = stamp;
            // The whole title decides whether it is a browser's: a long one would lose its suffix.
            const std::string caption = Windows_.windowText(w);
            const std::string* check = &CaptionCheck_;
            l.Browser = true;
            if (caption.empty())
                l.Browser = false;
            else if (!CaptionCheck_.empty() && EndsText(CaptionCheck_, caption))
                l.Kind = browser_kind::InternetExplorer;
            else if ((check = RealBrowserSuffix(caption, w)))
                l.Kind = browser_kind::InternetExplorer;
            else if (EndsText("NETSCAPE", caption))
                l.Kind = browser_kind::Netscape;
            else if (EndsText("NETSCAPE 6", caption))
                l.Kind = browser_kind::Netscape6;
            else
                l.Browser = false;
            if (l.Browser) {
                if (!check) check = &CaptionCheck_;
                l.Check = *check;
                l.Caption = CutCaption(DisplayCaption(caption, *check));
                l.Address = AddressWindowOf(Windows_, w, l.Kind, winNT);
            }
        }
        if (l.Browser && !(changedOnly && same)) {
            entries.push_back(std::unique_ptr<TWindowInfo>(
                new TWindowInfo(TWindowInfo::NoRead{}, Windows_, System_, l.Caption, l.Kind, w, l.Check, winNT)));
            addresses.push_back(l.Address);
        }
    }
    if (Listed_.size() > windows.size())
        std::erase_if(Listed_, [listing](const auto& l) { return l.second.Seen != listing; });

    std::unordered_map<Hwnd, std::int32_t> previousAge;
    std::unordered_map<Hwnd, std::string> previousCaptionUrl;
    const std::unordered_set<Hwnd> killed = KilledSoFar();
    for (const auto& e : Entries_) {
        previousAge.emplace(e->Handle, e->Age());
        previousCaptionUrl.emplace(e->Handle, CaptionUrlKey(e->Caption, e->URL));
    }
    // The age a listed window goes on with: counted up, marks kept.
    auto nextAge = [&previousAge](Hwnd w) -> std::optional<std::int32_t> {
        auto it = previousAge.find(w);
        if (it == previousAge.end()) return std::nullopt;
        return it->second >= 0 ? it->second + 1 : it->second;
    };
    if (takeRestored) Clear();
    // A preview of windows that did not change has nothing more to find.
    if (entries.empty()) return entries;

    // One batch for every address, so a backend can ask all windows before it waits and a
    // few hung browsers cost one time-out, not one each. A window that answered a moment ago
    // and has not changed since need not be asked again and waited for; a preview asks only
    // new and changed windows; a refresh keeps fresh the answers that decide or show
    // something and asks the others now and then.
    std::vector<Hwnd> targets;
    std::vector<std::uint32_t> maxAges;
    std::vector<std::size_t> targetOf(entries.size(), SIZE_MAX);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TWindowInfo& e = *entries[i];
        if (e.Kind != browser_kind::InternetExplorer && e.Kind != browser_kind::Netscape) continue;
        if (Hwnd t = addresses[i]) {
            targetOf[i] = targets.size();
            targets.push_back(t);
            std::uint32_t maxAge = UINT32_MAX;
            if (takeRestored) {
                const std::int32_t age = nextAge(e.Handle).value_or(0);
                maxAge = !mustAnswer || mustAnswer(age) ? kRecentAnswerMs : kQuietAnswerMs;
            }
            maxAges.push_back(maxAge);
        }
    }
    auto texts = targets.empty() ? std::vector<std::optional<std::string>>{}
                                 : Windows_.recentWindowTexts(targets, kHungTimeoutMs, maxAges);
    texts.resize(targets.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string text(kUrlHung);
        if (targetOf[i] != SIZE_MAX && texts[targetOf[i]]) {
            text = std::move(*texts[targetOf[i]]);
            text.push_back('\0');
        }
        entries[i]->SetURLFromText(std::move(text));
    }

    // A window is unchanged when it shows what it showed, or what another window showed at the
    // last refresh, unless that one was a page killed: a flood of identical pop-up pages is
    // judged page by page instead of hiding behind the first one killed. (A window read from
    // outside may show a closing window's address for a moment; there the old rule waits for
    // its own.)
    std::unordered_set<std::string> seenAlive;
    for (const auto& [handle, key] : previousCaptionUrl)
        if (!killed.contains(handle)) seenAlive.insert(key);
    auto& restored = RestoredWindows();
    bool anyNew = false;
    for (auto& e : entries) {
        e->NamedPage = !Windows_.pageOrigin(e->Handle).empty();
        const std::string key = CaptionUrlKey(e->Caption, e->URL);
        const auto own = previousCaptionUrl.find(e->Handle);
        e->Unchanged = (own != previousCaptionUrl.end() && own->second == key) || seenAlive.contains(key);
        if (auto age = nextAge(e->Handle)) e->SetAge(*age);
        if (auto it = std::find(restored.begin(), restored.end(), e->Handle); it != restored.end()) {
            e->SetAge(age_mark::Restored);
            if (takeRestored) restored.erase(it);
        }
        auto& pending = PendingBrowserRestores();
        if (!pending.empty() && !previousAge.contains(e->Handle)) {
            const std::string browser = Windows_.realBrowserOf(e->Handle);
            if (auto it = std::find(pending.begin(), pending.end(), browser); !browser.empty() && it != pending.end()) {
                e->SetAge(age_mark::Restored);
                if (takeRestored) pending.erase(it);
            }
        }
        anyNew |= e->Age() == 0;
    }
    // The keys are read only for a new window, the one they mark: as held when the user opened
    // it where the window system knows that, else as they are now (once for all).
    std::optional<platform::WindowSystem::OpeningKeys> now;
    for (auto& e : entries) {
        if (!anyNew || e->Age() != 0) continue;
        auto keys = Windows_.openingKeys(e->Handle);
        if (!keys) {
            if (!now) {
                now = platform::WindowSystem::OpeningKeys{Windows_.isKeyDown(vk::Control), false};
                if (now->Ctrl) now->Alt = Windows_.isKeyDown(vk::Menu);
            }
            keys = now;
        }
        if (keys->Ctrl) e->SetAge(keys->Alt ? age_mark::AutoKill : age_mark::NoCheck);
    }
    return entries;
}

} // namespace pw
