#pragma once
// Runs messages that arrive on the bus's own threads on the Qt main thread. A send waits for
// its answer; once closed (the window is going away) nothing more runs and waiting senders are
// let go at once, so a sender can never hold up the shutdown.

#include "platform/MessageBus.h"

#include <atomic>
#include <functional>
#include <memory>

namespace pw::app {

class TBusDispatcher : public std::enable_shared_from_this<TBusDispatcher> {
  public:
    static std::shared_ptr<TBusDispatcher> Create();
    platform::MessageBus::Dispatcher AsDispatcher();
    void Dispatch(std::function<void()> fn, bool wait);
    void Close();

  private:
    TBusDispatcher() = default;
    struct Pending;
    std::atomic<bool> closed_{false};
    std::shared_ptr<Pending> pending_;
};

} // namespace pw::app
