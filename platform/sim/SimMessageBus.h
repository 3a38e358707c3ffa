#pragma once
// In-process message bus: every SimMessageBus on one SimDesktop is one process of the same
// desktop, so a test can play a running instance and a second one side by side.
//
// Classes compare without regard to case. A send runs the listener's handler through the
// listener's dispatcher (wait = true) and returns its answer; without a listener, or when
// the test has marked the class hung, the answer is nullopt (a hung class also costs the
// time-out on the desktop clock). Posts go through the dispatcher with wait = false, at
// once or when the test pumps (SimDesktop::setBusPostMode, pumpBus). A handler's exception
// reaches the sender.

#include "platform/MessageBus.h"
#include "platform/sim/SimDesktop.h"

#include <memory>

namespace pw::platform::sim {

class SimMessageBus : public MessageBus {
public:
    explicit SimMessageBus(std::shared_ptr<SimDesktop> desktop);

    std::unique_ptr<Registration> listen(const std::string& className, Handler handler) override;
    bool findWindow(const std::string& className) override;
    std::optional<std::intptr_t> sendMessage(const std::string& className, std::uint32_t message,
                                             std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                                             std::uint32_t timeoutMs = 5000) override;
    bool postMessage(const std::string& className, std::uint32_t message, std::uintptr_t wParam = 0,
                     std::intptr_t lParam = 0) override;
    void setDispatcher(Dispatcher dispatcher) override;

private:
    std::shared_ptr<SimDesktop> desktop_;
    std::shared_ptr<SimDesktop::BusEndpoint> endpoint_;
};

} // namespace pw::platform::sim
