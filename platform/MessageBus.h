#pragma once
// Numbered messages between the program's windows and other processes (second instances,
// the uninstall run, the key hook module), addressed by window class and answered synchronously.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pw::platform {

class MessageBus {
public:
    using Handler = std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;
    // Runs a delivered message on the thread that owns the handler. `wait` is true for a send:
    // the dispatcher returns only after fn has run. The default runs fn at once on the
    // receiving thread.
    using Dispatcher = std::function<void(std::function<void()> fn, bool wait)>;

    // Keeps a class reachable while it lives.
    class Registration {
    public:
        virtual ~Registration() = default;
    };

    virtual ~MessageBus() = default;

    // Makes this process's window of `className` reachable by other processes.
    // Throws std::runtime_error when the class cannot be offered (for example it is taken).
    virtual std::unique_ptr<Registration> listen(const std::string& className, Handler handler) = 0;

    // True when a window of the class exists (it may still not answer).
    virtual bool findWindow(const std::string& className) = 0;
    // Sends and waits for the answer; nullopt when there is no such window or no answer in time.
    virtual std::optional<std::intptr_t> sendMessage(const std::string& className, std::uint32_t message,
                                                     std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                                                     std::uint32_t timeoutMs = 5000) = 0;
    // Delivers without waiting for the handler; false when there is no such window.
    virtual bool postMessage(const std::string& className, std::uint32_t message, std::uintptr_t wParam = 0,
                             std::intptr_t lParam = 0) = 0;

    virtual void setDispatcher(Dispatcher dispatcher) = 0;
};

} // namespace pw::platform
