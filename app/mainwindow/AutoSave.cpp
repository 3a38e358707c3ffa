/*
 * Saves lists, settings and point lists in rounds, writing only what differs from the last save. A
 * timer or the owner's Nudge starts a round, and both end up in SaveChanges. Lists are compared by
 * their edit count, the other two against full copies kept after each successful save.
 */
#include "app/mainwindow/AutoSave.h"

#include "core/BlexItems.h"
#include "core/Settings.h"
#include "core/SmartEngine.h"

#include <exception>

namespace pw::app {

// The point lists as they were last saved. Items can be edited in place, so the items
// themselves are compared, not a count of changes.
struct TAutoSave::SavedEngine {
    std::vector<TSmartCheck> Captions, URLs;
    static std::vector<TSmartCheck> Copy(const TSmartChecks& list) {
        std::vector<TSmartCheck> out;
        out.reserve(static_cast<std::size_t>(list.Count()));
        for (int i = 0; i < list.Count(); ++i)
            out.push_back(list.Items(i));
        return out;
    }
    static bool Same(const std::vector<TSmartCheck>& saved, const TSmartChecks& list) {
        // Order counts too: the same checks in another sequence are a difference and cause a save.
        if (saved.size() != static_cast<std::size_t>(list.Count())) return false;
        for (int i = 0; i < list.Count(); ++i)
            if (!(saved[static_cast<std::size_t>(i)] == list.Items(i))) return false;
        return true;
    }
    bool Matches(const TSmartEngine& e) const { return Same(Captions, e.CaptionChecks()) && Same(URLs, e.URLChecks()); }
};

struct TAutoSave::SavedSettings {
    TSettingsValues Values;
    std::vector<std::string> CloseList, IgnoreList;
    bool Matches(const TSettings& s) const {
        return Values == s.Values() && CloseList == s.SafeSmartCloseList && IgnoreList == s.SafeSmartIgnoreList;
    }
};

TAutoSave::TAutoSave(QObject* parent, Parts parts) : QObject(parent), p_(std::move(parts)) {
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { SaveChanges(); });
}

// Notes each list's present edit count, so a list is first saved once that count has moved on.
void TAutoSave::Start() {
    savedEdits_.clear();
    if (p_.lists)
        for (const TBLEXItems* list : p_.lists())
            if (list) savedEdits_[list] = list->Edits();
    sinceRound_.start();
    timer_.start();
}

void TAutoSave::Nudge() {
    // With a 2000 ms interval, a nudge 900 ms after the last round is ignored and one at 1000 ms
    // runs it. After Stop, nudges do nothing.
    if (!timer_.isActive() || sinceRound_.elapsed() < kIntervalMs / 2) return;
    SaveChanges();
}

void TAutoSave::Stop() {
    timer_.stop();
}

void TAutoSave::SaveChanges() {
    sinceRound_.start();
    // Restarting the timer counts the full interval from this round, whoever started it.
    if (timer_.isActive()) timer_.start();
    if (p_.lists) {
        for (TBLEXItems* list : p_.lists()) {
            if (!list) continue;
            auto saved = savedEdits_.find(list);
            if (saved != savedEdits_.end() && saved->second == list->Edits()) continue;
            try {
                list->Save();
                // Reached only when Save did not throw; a failed list keeps its old count and is
                // tried again next round, and the other lists still get their turn.
                savedEdits_[list] = list->Edits();
            } catch (const std::exception&) {
            }
        }
    }
    try {
        TSettings* settings = p_.settings ? p_.settings() : nullptr;
        if (settings && !(savedSettings_ && savedSettings_->Matches(*settings))) {
            settings->Save();
            savedSettings_ = std::make_shared<SavedSettings>(
                SavedSettings{settings->Values(), settings->SafeSmartCloseList, settings->SafeSmartIgnoreList});
        }
    } catch (const std::exception&) {
    }
    // Has its own try block, so a failure in the settings does not keep the point lists from being
    // saved.
    try {
        TSmartEngine* engine = p_.engine ? p_.engine() : nullptr;
        if (engine && !(savedEngine_ && savedEngine_->Matches(*engine))) {
            engine->Save();
            savedEngine_ = std::make_shared<SavedEngine>(
                SavedEngine{SavedEngine::Copy(engine->CaptionChecks()), SavedEngine::Copy(engine->URLChecks())});
        }
    } catch (const std::exception&) {
    }
}

} // namespace pw::app
