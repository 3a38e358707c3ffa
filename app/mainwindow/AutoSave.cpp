#include "app/mainwindow/AutoSave.h"

#include "core/BlexItems.h"
#include "core/Settings.h"
#include "core/SmartEngine.h"

#include <exception>

namespace pw::app {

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

void TAutoSave::Start() {
    savedEdits_.clear();
    if (p_.lists)
        for (const TBLEXItems* list : p_.lists())
            if (list) savedEdits_[list] = list->Edits();
    timer_.start();
}

void TAutoSave::Stop() {
    timer_.stop();
}

void TAutoSave::SaveChanges() {
    if (p_.lists) {
        for (TBLEXItems* list : p_.lists()) {
            if (!list) continue;
            auto saved = savedEdits_.find(list);
            if (saved != savedEdits_.end() && saved->second == list->Edits()) continue;
            try {
                list->Save();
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
    try {
        if (TSmartEngine* engine = p_.engine ? p_.engine() : nullptr) engine->Save();
    } catch (const std::exception&) {
    }
}

} // namespace pw::app
