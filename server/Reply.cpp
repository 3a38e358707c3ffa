/*
 * Builds the wire form of replies; ErrorReply goes through CountedReply, while the line and stream
 * forms carry no line count.
 */
#include "server/Reply.h"

#include <stdexcept>

namespace pw::server {

std::string CountedReply(const std::vector<std::string>& lines) {
    // Room for the count line; the 2 added per line is its CR LF.
    std::size_t size = 16;
    for (const auto& l : lines)
        size += l.size() + 2;
    std::string out;
    out.reserve(size);
    out += std::to_string(lines.size());
    out += "\r\n";
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

std::string ErrorReply(std::string_view message) {
    return CountedReply({"ERROR", std::string(message)});
}

std::string LineReply(std::string_view line) {
    return std::string(line) + "\r\n";
}

std::string StreamReply(std::string_view fileName, std::string_view body) {
    if (body.size() > 0x7FFFFFFF) throw std::length_error("stream reply too large");
    std::string out = "UPCOMING STREAM\r\n";
    out += fileName;
    out += "\r\n";
    auto n = static_cast<std::uint32_t>(body.size());
    // The highest byte goes first: a body of 300 bytes is announced as 0, 0, 1, 44. The size check
    // above keeps the top bit clear.
    out += static_cast<char>((n >> 24) & 0xFF);
    out += static_cast<char>((n >> 16) & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
    out += body;
    return out;
}

} // namespace pw::server
