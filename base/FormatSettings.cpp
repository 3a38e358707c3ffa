/*
 * Keeps one shared settings object, built with defaults on first use.
 */
#include "base/FormatSettings.h"

namespace pw {

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

} // namespace pw
