/*
 * Builds the message both index errors share and finds the class name the log prints for an
 * exception.
 */
#include "base/Exceptions.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace pw {

static std::string OutOfBounds(long long index) { return "List index out of bounds (" + std::to_string(index) + ")"; }

EDetectIE::EDetectIE(long long index) : Exception(OutOfBounds(index)) {}
EListError::EListError(long long index) : Exception(OutOfBounds(index)) {}

std::string ExceptionClassName(const std::exception& e) {
    // The program's own exceptions name themselves; others go through run-time type information.
    if (auto* pe = dynamic_cast<const Exception*>(&e)) return pe->className();
    int status = 0;
    // The demangled text is malloc'd, so std::free releases it.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(typeid(e).name());
}

} // namespace pw
