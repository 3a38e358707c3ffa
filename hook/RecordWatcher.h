#pragma once
// Watches every key press and release on the X display through the RECORD extension, on a
// connection and a thread of its own, without grabbing anything from other programs.
//
// Two connections: one creates the record context and follows keyboard mapping changes, the
// other streams the recorded events. The thread sleeps until one of them or its stop signal
// has something, so an idle keyboard costs nothing and the destructor returns at once (plus
// the handler's own time); it never blocks on the server: a server that has gone only ends
// the stream.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace pw::hook {

class TRecordWatcher {
  public:
    // The watcher thread's name, as tools that list threads show it.
    static constexpr const char* kThreadName = "pw-keyhook";

    // Runs on the watcher's thread: a key went down or up; `keysyms` are the key's plain and
    // shifted keysyms (0 where it has none).
    using KeyHandler = std::function<void(std::uint8_t keycode, bool pressed, std::span<const std::uint32_t> keysyms)>;

    // Watches the display named by DISPLAY; nullptr with `error` set when there is none or it
    // lacks the RECORD extension.
    static std::unique_ptr<TRecordWatcher> Start(KeyHandler handler, std::string& error);
    ~TRecordWatcher();
    TRecordWatcher(const TRecordWatcher&) = delete;
    TRecordWatcher& operator=(const TRecordWatcher&) = delete;

    // False once the stream has ended (the display went away).
    bool Running() const { return !Ended_; }

  private:
    TRecordWatcher() = default;
    void Run();
    // False when the stream has ended.
    bool DrainRecord();
    void DrainControl();
    void Deliver(const std::uint8_t* data, std::size_t size);
    bool ApplyKeyboardMapping(void* reply);

    KeyHandler Handler_;
    xcb_connection_t* Control_ = nullptr;
    xcb_connection_t* Data_ = nullptr;
    std::uint32_t Context_ = 0;
    unsigned int EnableSequence_ = 0;
    unsigned int MappingSequence_ = 0;
    bool MappingPending_ = false;
    std::uint8_t MinKeycode_ = 0, MaxKeycode_ = 0;
    std::vector<std::array<std::uint32_t, 2>> Keymap_; // from MinKeycode_ on
    std::atomic<bool> Stop_{false};
    int StopSignal_ = -1; // an eventfd, written once to stop the thread
    std::atomic<bool> Ended_{false};
    std::thread Thread_;
};

} // namespace pw::hook
