/*
 * Formats one line per exception and appends it to the log, swallowing its own failures.
 */
#include "system/ExceptionLog.h"

#include "base/SafeFile.h"

#include <filesystem>

namespace pw {

void LogException(const std::string& programFolder, const std::string& className, const std::string& message,
                  TDateTime now) {
    // Building the line and the path can throw too, so they belong inside the try.
    try {
        std::string line = FormatDateTime("[dd-mm-yyyy][hh:nn:ss] - ", now);
        line += "Exception! -> Class: " + className + " Message: " + message + "\r\n";
        std::string path = (std::filesystem::path(programFolder) / kExceptionsLogName).string();
        AppendToFile(path, line);
    } catch (...) {
    }
}

} // namespace pw
