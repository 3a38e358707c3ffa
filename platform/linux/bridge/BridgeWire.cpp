#include "platform/linux/bridge/BridgeWire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace pw::platform::bridge {

using nlohmann::json;

std::string FrameBridgeMessage(std::string_view text) {
    const auto length = std::uint32_t(text.size());
    std::string out(4 + text.size(), '\0');
    std::memcpy(out.data(), &length, 4);
    std::memcpy(out.data() + 4, text.data(), text.size());
    return out;
}

// ---- frames -----------------------------------------------------------------------------------

void TBridgeFrameReader::Feed(const char* data, std::size_t size) {
    // While an oversized frame is dropped nothing else is buffered (Next took all there was).
    if (skip_ > 0) {
        const auto k = std::size_t(std::min<std::uint64_t>(size, skip_));
        skip_ -= k;
        data += k;
        size -= k;
        if (skip_ == 0) tooLargeReady_ = true;
    }
    buffer_.append(data, size);
}

std::optional<TBridgeFrameReader::TFrame> TBridgeFrameReader::Next() {
    if (tooLargeReady_) {
        tooLargeReady_ = false;
        return TFrame{true, {}};
    }
    if (skip_ > 0) return std::nullopt;
    const std::size_t available = Buffered();
    if (available < 4) {
        compact();
        return std::nullopt;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, buffer_.data() + pos_, 4);
    if (length > kMaxBridgeMessageBytes) {
        // Never buffered: what is here goes now, the rest as it comes.
        const std::size_t here = std::min<std::size_t>(available - 4, length);
        pos_ += 4 + here;
        skip_ = length - here;
        compact();
        if (skip_ == 0) return TFrame{true, {}};
        return std::nullopt;
    }
    if (available - 4 < length) {
        compact();
        return std::nullopt;
    }
    TFrame frame{false, buffer_.substr(pos_ + 4, length)};
    pos_ += 4 + std::size_t(length);
    compact();
    return frame;
}

void TBridgeFrameReader::compact() {
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ > (64u << 10)) {
        // Not after every message: many small ones in one read would move the rest each time.
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
}

// ---- text -------------------------------------------------------------------------------------

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned c = b(0);
    const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        const unsigned x = b(k);
        return i + k < s.size() && x >= lo && x <= hi;
    };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF; // no overlongs, no surrogates
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF; // up to U+10FFFF
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// The value of the \uXXXX escape at s[i] (s[i] is the backslash), or -1.
long EscapedUnit(std::string_view s, std::size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    long v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char c = s[k];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        v = v * 16 + d;
    }
    return v;
}

} // namespace

std::string RepairBridgeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (const std::size_t n = Utf8Length(text, i)) {
                out.append(text.substr(i, n));
                i += n;
            } else {
                out += kReplacement;
                ++i;
            }
            continue;
        }
        if (!inString) {
            if (c == '"') inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const long unit = EscapedUnit(text, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            // Any other escape: the backslash and the character it escapes, as they are.
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        const long low = unit <= 0xDBFF ? EscapedUnit(text, i + 6) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            out.append(text.substr(i, 12));
            i += 12;
        } else {
            out += "\\ufffd";
            i += 6;
        }
    }
    return out;
}

std::string CutUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // Back to the first byte of the character that does not fit whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// ---- messages ---------------------------------------------------------------------------------

namespace {

// Builds the message while it is parsed, refusing at the first thing beyond the limits (the
// depth before the nesting is built).
class Builder {
  public:
    std::string Error;
    json Root;

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(json::number_integer_t v) {
        if (v > kMaxBridgeInteger || v < -kMaxBridgeInteger) return fail("number out of range");
        return add(v);
    }
    bool number_unsigned(json::number_unsigned_t v) {
        if (v > json::number_unsigned_t(kMaxBridgeInteger)) return fail("number out of range");
        return add(json::number_integer_t(v));
    }
    bool number_float(json::number_float_t v, const json::string_t&) {
        // JSON does not tell 5 from 5.0 or 5e0; a writer that stores numbers as doubles may
        // write either.
        if (!std::isfinite(v) || std::trunc(v) != v) return fail("number not an integer");
        if (v > double(kMaxBridgeInteger) || v < -double(kMaxBridgeInteger)) return fail("number out of range");
        return add(json::number_integer_t(v));
    }
    bool string(json::string_t& v) { return add(CutUtf8(std::move(v))); }
    bool binary(json::binary_t&) { return fail("not JSON"); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& k) {
        key_ = CutUtf8(std::move(k));
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        if (Error.empty()) Error = "not JSON";
        return false;
    }

  private:
    bool fail(const char* why) {
        Error = why;
        return false;
    }
    json* place(json v) {
        if (stack_.empty()) {
            Root = std::move(v);
            return &Root;
        }
        json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        json& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }
    bool add(json v) {
        place(std::move(v));
        return true;
    }
    bool open(json container) {
        if (int(stack_.size()) >= kMaxBridgeDepth) return fail("nested too deep");
        // A container on the stack is its parent's newest member: nothing is added to the
        // parent before it is closed, so the pointer stays good.
        stack_.push_back(place(std::move(container)));
        return true;
    }

    std::vector<json*> stack_;
    std::string key_;
};

} // namespace

TBridgeMessage ParseBridgeMessage(std::string_view text) {
    TBridgeMessage out;
    if (text.size() > kMaxBridgeMessageBytes) {
        out.Error = "message too large";
        return out;
    }
    const std::string repaired = RepairBridgeText(text);
    Builder builder;
    const bool parsed = json::sax_parse(repaired, &builder, json::input_format_t::json, true);
    if (!parsed) {
        out.Error = builder.Error.empty() ? "not JSON" : builder.Error;
        return out;
    }
    if (!builder.Root.is_object()) {
        out.Error = "not a JSON object";
        return out;
    }
    const auto type = builder.Root.find("type");
    if (type == builder.Root.end() || !type->is_string() || type->get_ref<const std::string&>().empty()) {
        out.Error = "no type";
        return out;
    }
    out.Message = std::move(builder.Root);
    return out;
}

std::string BridgeErrorMessage(std::string_view why) {
    return DumpBridgeMessage(json{{"type", "error"}, {"error", std::string(why)}});
}

std::string DumpBridgeMessage(const json& message) {
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace pw::platform::bridge
