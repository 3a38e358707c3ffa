#pragma once
// The length-prefixed field format of the forum, poll and vote texts: a 4-digit count of
// fields per record, then records of fields, each a 5-digit length and that many bytes.

#include <string>
#include <string_view>

namespace pw::server {

constexpr std::size_t MaxFieldLength = 99999;

class TFieldWriter {
  public:
    explicit TFieldWriter(int fieldsPerRecord);
    // A value longer than MaxFieldLength is cut; callers keep stored values within it.
    void Add(std::string_view value);
    void Add(long long value);
    void AddDate(double value);
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
};

} // namespace pw::server
