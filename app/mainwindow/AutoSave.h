#pragma once
// Puts what changed in the lists, the settings and the point lists on disk within a few seconds,
// so a crash, a killed process or a vanished session loses at most that much.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pw {
class TBLEXItems;
class TSettings;
class TSmartEngine;
} // namespace pw

namespace pw::app {

class TAutoSave : public QObject {
  public:
    static constexpr int kIntervalMs = 2000;

    struct Parts {
        std::function<std::vector<TBLEXItems*>()> lists;
        std::function<TSettings*()> settings;
        std::function<TSmartEngine*()> engine;
    };

    TAutoSave(QObject* parent, Parts parts);

    // Starts watching; what is in memory now counts as saved.
    void Start();
    void Stop();
    // Saves the lists with changes since their last save, and the settings and the point lists
    // when they differ from what this saved last. A failure waits for the next round: the save
    // at the end of the program reports it.
    void SaveChanges();
    // For an owner that wakes every second anyway: runs the round now once half the interval
    // has passed and puts the own timer back, so the two share their wake-ups; the timer steps
    // in only while the owner's clock stands (a modal question inside it).
    void Nudge();

  private:
    Parts p_;
    QTimer timer_;
    QElapsedTimer sinceRound_;
    std::map<const TBLEXItems*, std::uint64_t> savedEdits_;
    // The settings as this last saved them: an unchanged round reads no file.
    struct SavedSettings;
    std::shared_ptr<SavedSettings> savedSettings_;
    struct SavedEngine;
    std::shared_ptr<SavedEngine> savedEngine_;
};

} // namespace pw::app
