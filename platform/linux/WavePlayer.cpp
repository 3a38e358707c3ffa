/*
 * Checks that the path names a regular file, then hands it to libcanberra through a context that
 * is opened on demand and reused by later calls under the mutex. Without PW_HAVE_CANBERRA, play
 * returns false even for a file that exists.
 */
#include "platform/linux/WavePlayer.h"

#include <sys/stat.h>

#ifdef PW_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace pw::platform::linux_backend {

WavePlayer::WavePlayer() = default;

WavePlayer::~WavePlayer() {
#ifdef PW_HAVE_CANBERRA
    if (context_) ca_context_destroy(context_);
#endif
}

bool WavePlayer::play(const std::string& file) {
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
#ifdef PW_HAVE_CANBERRA
    std::lock_guard lock(mutex_);
    // Opened on first use and again after a failure: a sound device may appear later.
    if (!context_) {
        if (ca_context_create(&context_) != CA_SUCCESS) {
            context_ = nullptr;
            return false;
        }
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Popwarden", nullptr);
        if (ca_context_open(context_) != CA_SUCCESS) {
            ca_context_destroy(context_);
            context_ = nullptr;
            return false;
        }
    }
    // The call returns once the sound is queued, so success does not mean it was heard to the end.
    // The closing nullptr ends the property list.
    return ca_context_play(context_, 0, CA_PROP_MEDIA_FILENAME, file.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL, "never",
                           nullptr) == CA_SUCCESS;
#else
    return false;
#endif
}

} // namespace pw::platform::linux_backend
