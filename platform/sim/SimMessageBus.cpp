/*
 * Delivers messages between bus objects through the listener, queue, hung-class and log records
 * kept on a shared SimDesktop and guarded by its recursive mutex. Sending and direct posting look
 * the class up under that mutex, copy out the handler and its endpoint, unlock, and only then run
 * the handler. The endpoint carries the dispatcher of the bus that listened, so the receiver
 * decides how its handler runs, not the sender.
 */
#include "platform/sim/SimMessageBus.h"

#include "base/TextUtil.h"

#include <algorithm>
#include <stdexcept>

namespace pw::platform::sim {

namespace {

using Lock = std::unique_lock<std::recursive_mutex>;

class SimRegistration : public MessageBus::Registration {
public:
    explicit SimRegistration(std::function<void()> drop) : drop_(std::move(drop)) {}
    ~SimRegistration() override { drop_(); }

private:
    std::function<void()> drop_;
};

// Copies the dispatcher under the endpoint's mutex but calls it after release; that mutex is not
// recursive, so a handler calling setDispatcher on its own bus would otherwise deadlock. Without a
// dispatcher, fn runs on the calling thread whatever wait says.
template <class Endpoint>
void dispatch(const std::shared_ptr<Endpoint>& endpoint, std::function<void()> fn, bool wait) {
    MessageBus::Dispatcher dispatcher;
    {
        std::lock_guard<std::mutex> g(endpoint->m);
        dispatcher = endpoint->dispatcher;
    }
    if (dispatcher)
        dispatcher(std::move(fn), wait);
    else
        fn();
}

} // namespace

SimMessageBus::SimMessageBus(std::shared_ptr<SimDesktop> desktop)
    : desktop_(std::move(desktop)), endpoint_(std::make_shared<SimDesktop::BusEndpoint>()) {}

std::unique_ptr<MessageBus::Registration> SimMessageBus::listen(const std::string& className, Handler handler) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    for (const auto& l : d.busListeners_)
        if (SameText(l.cls, className)) throw std::runtime_error("Window class \"" + className + "\" is taken");
    const std::uint64_t id = d.nextListenerId_++;
    d.busListeners_.push_back({id, className, std::move(handler), endpoint_});
    // The callback owns a reference to the desktop, so the registration may outlive the bus. It
    // removes by id, which leaves a later listener of the same class alone.
    return std::make_unique<SimRegistration>([desk = desktop_, id] {
        Lock l(desk->m_);
        std::erase_if(desk->busListeners_, [&](const SimDesktop::BusListener& x) { return x.id == id; });
    });
}

bool SimMessageBus::findWindow(const std::string& className) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    if (d.busHung_.count(UpperCase(className))) return true;
    return std::any_of(d.busListeners_.begin(), d.busListeners_.end(),
                       [&](const SimDesktop::BusListener& l) { return SameText(l.cls, className); });
}

std::optional<std::intptr_t> SimMessageBus::sendMessage(const std::string& className, std::uint32_t message,
                                                        std::uintptr_t wParam, std::intptr_t lParam,
                                                        std::uint32_t timeoutMs) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    // The entry is found again by position once the handler has run, since the log can grow
    // meanwhile: with three entries present, this send stays at index 3.
    const std::size_t logIndex = d.busLog_.size();
    d.busLog_.push_back({BusLogEntry::Kind::Send, className, message, wParam, lParam, std::nullopt, false});
    if (d.busHung_.count(UpperCase(className))) {
        if (d.hungCostsTime_) d.advanceLocked(timeoutMs, lock);
        return std::nullopt;
    }
    auto it = std::find_if(d.busListeners_.begin(), d.busListeners_.end(),
                           [&](const SimDesktop::BusListener& l) { return SameText(l.cls, className); });
    if (it == d.busListeners_.end()) return std::nullopt;
    // Both are copied because the listener may be erased, and the iterator invalidated, as soon as
    // the lock is gone.
    Handler handler = it->handler;
    std::shared_ptr<SimDesktop::BusEndpoint> endpoint = it->endpoint;
    d.busLog_[logIndex].Reached = true;
    lock.unlock();

    std::intptr_t answer = 0;
    // Capturing by reference relies on the dispatcher finishing the call before it returns, as
    // wait = true asks. The post below captures by value because its handler may run later.
    dispatch(
        endpoint, [&] { answer = handler(message, wParam, lParam); }, true);

    lock.lock();
    // The log may have been shortened while unlocked. A handler that throws skips this line, so
    // its entry keeps Reached but has no Answer.
    if (logIndex < d.busLog_.size()) d.busLog_[logIndex].Answer = answer;
    return answer;
}

bool SimMessageBus::postMessage(const std::string& className, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    const bool hung = d.busHung_.count(UpperCase(className)) != 0;
    auto it = std::find_if(d.busListeners_.begin(), d.busListeners_.end(),
                           [&](const SimDesktop::BusListener& l) { return SameText(l.cls, className); });
    const bool reached = !hung && it != d.busListeners_.end();
    d.busLog_.push_back({BusLogEntry::Kind::Post, className, message, wParam, lParam, std::nullopt, reached});
    if (hung) return true; // queued at a window that never reads it
    if (!reached) return false;
    if (d.busPostMode_ == BusPostMode::Queued) {
        // The queue stores the listener's id, not its handler.
        d.busQueue_.push_back({it->id, message, wParam, lParam});
        return true;
    }
    Handler handler = it->handler;
    std::shared_ptr<SimDesktop::BusEndpoint> endpoint = it->endpoint;
    lock.unlock();
    dispatch(
        endpoint, [handler, message, wParam, lParam] { handler(message, wParam, lParam); }, false);
    return true;
}

// Also takes effect for listeners already registered through this bus, since they share its
// endpoint.
void SimMessageBus::setDispatcher(Dispatcher dispatcher) {
    std::lock_guard<std::mutex> g(endpoint_->m);
    endpoint_->dispatcher = std::move(dispatcher);
}

} // namespace pw::platform::sim
