#pragma once
// The length-prefixed field coding of the forum, poll and vote texts: 4 characters with the
// number of fields per record, then, field after field, 5 characters holding the value's
// length and that many characters of value. Reading never goes past the text and never
// allocates more than the text holds, whatever the count and length fields say.

#include "base/Exceptions.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

// A count or length field that is not a number.
class EFieldFormat : public Exception {
  public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EConvertError"; }
};

class TFieldReader {
  public:
    // Reads the field count; EFieldFormat when it is not a number, or when it is below 1 and
    // records follow (they could never be used up).
    explicit TFieldReader(std::string_view text);

    int FieldsPerRecord() const { return fields_; }
    bool AtEnd() const { return rest_.empty(); }
    // The next field's value: fewer characters when the text ends first, none for a negative
    // length. EFieldFormat when the length field is not a number (also an empty one).
    std::string Next();

  private:
    std::string_view rest_;
    int fields_ = 0;
};

// A decimal integer field; 0 (or `def`) when it is not one.
std::int32_t FieldInt(std::string_view value, std::int32_t def = 0);
// A decimal real with "." as the decimal point and "," between thousands, whatever the
// regional settings say; `def` when it is not one.
double FieldReal(std::string_view value, double def);

} // namespace pw

namespace pw {
// A date and time field (days since 30 December 1899): a real as above that also lies between
// the years 1 and 9999; `def` otherwise.
double FieldDate(std::string_view value, double def);
} // namespace pw
