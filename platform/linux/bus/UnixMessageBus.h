#pragma once
// Messages between the processes of one user over Unix-domain sockets: one listening socket per
// window class in the user's runtime folder, $XDG_RUNTIME_DIR/popwarden (when that variable
// holds an absolute path) or else /tmp/popwarden-<uid>.
//
// The folder is created with mode 0700. An existing folder that is not a real directory owned by
// the user with no group or other access is refused, not repaired: anything may already have been
// put into it. listen then throws and senders find no window.
//
// Beside each socket lies "<name>.lock", which serialises taking the name over. A socket file
// nobody answers on (left by a crashed process) is replaced by the next listen.
//
// Each connection carries one fixed-size frame. A send is answered with a fixed-size reply once
// the handler has run; a post gets no reply: postMessage returns as soon as its frame is written.
// Handlers of one registration run one at a time in arrival order: the registration's delivery
// thread hands each one to the dispatcher (by default it runs there). Peers of another user are
// refused on both sides. Class names match without regard to ASCII case, as window classes do.
//
// A send or post to a class this bus object itself listens on skips the socket: a send calls the
// dispatcher on the calling thread and waits without a time-out (a handler may ask its own window,
// and a dispatcher asked from its own thread must run fn at once); a post is queued.
//
// The dispatcher may be called once more after a registration has gone (a call already under way
// when it was destroyed), so it must stay callable as long as the bus; fn then does nothing.

#include "platform/MessageBus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pw::platform {

namespace unixbus {
struct Registered;
struct LocalTable;
struct DispatcherSlot;
} // namespace unixbus

class UnixMessageBus : public MessageBus {
  public:
    struct Limits {
        std::uint32_t connectionTimeoutMs = 2000; // a peer must deliver its frame within this
        std::size_t maxConnections = 16;          // open connections per registration, queued sends included
        std::size_t maxQueued = 64;               // messages waiting for their handler
    };

    UnixMessageBus();
    explicit UnixMessageBus(Limits limits);
    ~UnixMessageBus() override;

    std::unique_ptr<Registration> listen(const std::string& className, Handler handler) override;
    bool findWindow(const std::string& className) override;
    std::optional<std::intptr_t> sendMessage(const std::string& className, std::uint32_t message,
                                             std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                                             std::uint32_t timeoutMs = 5000) override;
    bool postMessage(const std::string& className, std::uint32_t message, std::uintptr_t wParam = 0,
                     std::intptr_t lParam = 0) override;
    void setDispatcher(Dispatcher dispatcher) override;

    // Byte streams beside the messages, for a peer that has more to say than a number (the
    // browser bridge): one socket per name in the same folder, taken over and checked as a class's.
    class StreamListener {
      public:
        StreamListener(int socket, int lock, std::string path);
        ~StreamListener(); // the socket file goes with it
        StreamListener(const StreamListener&) = delete;
        StreamListener& operator=(const StreamListener&) = delete;
        // Readable when a peer waits to be taken.
        int descriptor() const { return socket_; }
        // The next waiting connection whose peer is of this user, non-blocking and close-on-exec;
        // -1 when none waits. Peers of another user are closed unread.
        int accept();

      private:
        int socket_, lock_;
        std::string path_;
    };
    // Throws std::runtime_error when the name cannot be offered (a live listener has it, the
    // folder is not ours).
    std::unique_ptr<StreamListener> listenStream(const std::string& name);
    // A non-blocking, close-on-exec connection to the listener of `name` (its peer checked to be
    // of this user); -1 when there is none by the time-out.
    int connectStream(const std::string& name, std::uint32_t timeoutMs = 2000) const;

    // The socket folder, taken from the environment when the bus was made.
    const std::string& folder() const { return folder_; }
    // The socket file of a class; empty when the name cannot be one.
    std::string socketPath(const std::string& className) const;

  private:
    // The socket of a class when the folder is fit to use, else nothing.
    std::optional<std::string> reachablePath(const std::string& className) const;

    Limits limits_;
    std::string folder_;
    std::shared_ptr<unixbus::DispatcherSlot> dispatcher_;
    std::shared_ptr<unixbus::LocalTable> locals_;
};

} // namespace pw::platform
