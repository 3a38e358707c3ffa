/*
 * Parses reply bytes and throws when counts or lengths disagree, so a badly framed reply fails the
 * test. A stream reply passes through in stages: StreamBody strips the header and returns the
 * archive, UnzipAll turns that into pairs of name and content, and DecodeFields splits a content
 * into records. CountedLines serves the plain line replies instead.
 */
#pragma once
// Reading the server's replies back in tests: counted lines, the stream and its archive,
// and the field format of the texts inside it.

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pw::test {

// The lines of a counted reply; throws when the count does not match the lines sent.
inline std::vector<std::string> CountedLines(const std::string& reply) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < reply.size()) {
        std::size_t end = reply.find("\r\n", pos);
        if (end == std::string::npos) throw std::runtime_error("unterminated line");
        lines.push_back(reply.substr(pos, end - pos));
        pos = end + 2;
    }
    // The count leaves out its own line: "2", "a", "b" are three lines, and 3 - 1 matches "2". It
    // is compared as text, so "02" fails. A reply of just "0" gives an empty result.
    if (lines.empty() || std::to_string(lines.size() - 1) != lines[0])
        throw std::runtime_error("count does not match: " + reply.substr(0, 200));
    lines.erase(lines.begin());
    return lines;
}

// The archive of a stream reply.
inline std::string StreamBody(const std::string& reply, std::string* fileName = nullptr) {
    const std::string marker = "UPCOMING STREAM\r\n";
    if (reply.rfind(marker, 0) != 0) throw std::runtime_error("not a stream");
    std::size_t nameEnd = reply.find("\r\n", marker.size());
    if (nameEnd == std::string::npos) throw std::runtime_error("no file name");
    if (fileName) *fileName = reply.substr(marker.size(), nameEnd - marker.size());
    std::size_t at = nameEnd + 2;
    if (reply.size() < at + 4) throw std::runtime_error("no length");
    std::uint32_t n = 0;
    // Four bytes, highest first: 0, 0, 1, 2 give 258. The cast keeps bytes from 0x80 up from being
    // sign-extended.
    for (int i = 0; i < 4; ++i)
        n = (n << 8) | static_cast<unsigned char>(reply[at + static_cast<std::size_t>(i)]);
    if (reply.size() != at + 4 + n) throw std::runtime_error("length does not match");
    return reply.substr(at + 4);
}

inline std::vector<std::pair<std::string, std::string>> UnzipAll(const std::string& archive) {
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the buffer with the caller, so `archive` must stay alive until zip_close.
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &err);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
    if (!za) {
        // A successful open takes over the source; after a failed one it still has to be freed
        // here.
        if (src) zip_source_free(src);
        throw std::runtime_error("not a zip archive");
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out.emplace_back(st.name, data);
    }
    zip_close(za);
    return out;
}

// Records of a field-format text; throws on a malformed text.
inline std::vector<std::vector<std::string>> DecodeFields(const std::string& text) {
    if (text.size() < 4) throw std::runtime_error("no field count");
    // Four digits give the fields per record, then each field is a five-digit length and its
    // bytes: "0002" "00003abc" "00000" is one record of "abc" and "". "0002" alone has no records.
    std::size_t fields = std::stoul(text.substr(0, 4));
    std::size_t pos = 4;
    std::vector<std::vector<std::string>> records;
    while (pos < text.size()) {
        std::vector<std::string> record;
        for (std::size_t f = 0; f < fields; ++f) {
            if (pos + 5 > text.size()) throw std::runtime_error("text ends inside a record");
            std::size_t len = std::stoul(text.substr(pos, 5));
            pos += 5;
            if (pos + len > text.size()) throw std::runtime_error("field runs past the end");
            record.push_back(text.substr(pos, len));
            pos += len;
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace pw::test
