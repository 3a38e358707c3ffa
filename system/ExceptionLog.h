#pragma once
// The log of exceptions that reached the application's handler.

#include "base/DateTime.h"

#include <string>

namespace pw {

inline constexpr const char* kExceptionsLogName = "exceptions.log";

// Appends "[dd-mm-yyyy][hh:nn:ss] - Exception! -> Class: <class> Message: <message>" and
// CR LF to "exceptions.log" in the program folder. Never throws: a log that cannot be written
// is not worth a second failure.
void LogException(const std::string& programFolder, const std::string& className, const std::string& message,
                  TDateTime now);

} // namespace pw
