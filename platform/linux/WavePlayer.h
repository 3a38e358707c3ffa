#pragma once
// Asynchronous playback of wave files through the desktop's event sound service.

#include <mutex>
#include <string>

#ifdef PW_HAVE_CANBERRA
struct ca_context;
#endif

namespace pw::platform::linux_backend {

class WavePlayer {
  public:
    WavePlayer();
    ~WavePlayer();
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    // Starts the file playing and returns at once; false when it cannot be played (no such
    // file, no sound service or device, a build without sound).
    bool play(const std::string& file);

  private:
    std::mutex mutex_;
#ifdef PW_HAVE_CANBERRA
    ca_context* context_ = nullptr;
#endif
};

} // namespace pw::platform::linux_backend
