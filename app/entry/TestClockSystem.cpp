/*
 * Shifts a wrapped system's tick count and clock by an offset read from a file, so both move
 * together.
 */
#include "app/entry/TestClockSystem.h"

#include "base/SafeFile.h"
#include "base/TextUtil.h"

#include <cstdlib>

namespace pw::app {

TTestClockSystem::TTestClockSystem(std::unique_ptr<platform::System> real, std::string offsetFile)
    : Real_(std::move(real)), OffsetFile_(std::move(offsetFile)) {}

std::unique_ptr<platform::System> TTestClockSystem::WrapFromEnvironment(std::unique_ptr<platform::System> system) {
    const char* file = std::getenv("POPWARDEN_TEST_CLOCK");
    // An unset or empty variable hands back the same system unwrapped.
    if (file == nullptr || *file == '\0') return system;
    return std::make_unique<TTestClockSystem>(std::move(system), file);
}

std::int64_t TTestClockSystem::OffsetMs() const {
    const auto text = ReadFileBytes(OffsetFile_);
    if (!text) return 0;
    // Trimming allows a trailing newline in the file.
    const auto ms = TryStrToInt(Trim(*text));
    return ms ? *ms : 0;
}

std::uint32_t TTestClockSystem::tickCount() {
    // The sum wraps at 32 bits, so an offset of -1000 correctly takes 1000 off.
    return Real_->tickCount() + static_cast<std::uint32_t>(OffsetMs());
}

double TTestClockSystem::now() {
    // The clock counts in days: 43200000 ms adds 0.5.
    return Real_->now() + static_cast<double>(OffsetMs()) / 86400000.0;
}

} // namespace pw::app
