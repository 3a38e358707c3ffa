#pragma once
// Text helpers with the program's rules: text is bytes, case rules are ASCII only (so
// multi-byte characters pass through untouched), numbers convert like the original platform.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

char UpCase(char c);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
// Position of `needle` in `hay` without regard to case, or npos.
std::size_t PosText(std::string_view needle, std::string_view hay, std::size_t from = 0);

// Removes characters up to and including blank (control characters and spaces).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string IntToStr(std::int64_t v);
// Signed 32-bit decimal: optional sign, then only digits, value in range. nullopt otherwise.
std::optional<std::int32_t> TryStrToInt(std::string_view s);
std::int32_t StrToIntDef(std::string_view s, std::int32_t def);

// "%.Nf" with "." as decimal separator and, when `thousands`, "," between groups of three.
std::string FormatFixed(double v, int decimals, bool thousands);

// Splits at CR LF, LF or CR; a final line break does not start an empty line.
std::vector<std::string> SplitLines(std::string_view text);

// The lines of a text one at a time, split as SplitLines splits them, without a copy: a file
// of nothing but line breaks costs no memory per line.
class TLineReader {
  public:
    explicit TLineReader(std::string_view text) : text_(text) {}
    // The next line (a view into the text), false after the last one.
    bool Next(std::string_view& line);

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};
// Joins with CR LF after every line (the list files' form).
std::string JoinLinesCRLF(const std::vector<std::string>& lines);

} // namespace pw
