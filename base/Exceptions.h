#pragma once
// The program's exceptions carry a class name, as the exceptions log writes it.

#include <stdexcept>
#include <string>

namespace pw {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* className() const noexcept { return "Exception"; }
};

// A file could not be read or written; the message names the file and the system's reason.
class EFileError : public Exception {
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EFileError"; }
};

// A file beyond the size the program reads; the message names the file and the limit.
class EFileTooLarge : public EFileError {
public:
    using EFileError::EFileError;
    const char* className() const noexcept override { return "EFileTooLarge"; }
};

// A folder the program must not use: another user's, or in use by another instance.
class EFolderRefused : public EFileError {
public:
    using EFileError::EFileError;
    const char* className() const noexcept override { return "EFolderRefused"; }
};

// An index outside one of the program's own lists.
class EDetectIE : public Exception {
public:
    explicit EDetectIE(long long index);
    const char* className() const noexcept override { return "EDetectIE"; }
};

// The general list error ("List index out of bounds (%d)") of lists that are not the program's own.
class EListError : public Exception {
public:
    explicit EListError(long long index);
    const char* className() const noexcept override { return "EListError"; }
};

// Class name of any exception, for the exceptions log.
std::string ExceptionClassName(const std::exception& e);

} // namespace pw
