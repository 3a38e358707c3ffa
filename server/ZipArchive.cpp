/*
 * Packs name and data pairs into a ZIP archive held in a libzip memory buffer and returns its
 * bytes as a string. BuildZip adds the entries, closes the archive, which is when libzip writes
 * it, and then reads the buffer back.
 */
#include "server/ZipArchive.h"

#include <zip.h>

#include <cstdio>
#include <stdexcept>

namespace pw::server {

namespace {

[[noreturn]] void Throw(const char* what, zip_error_t* err) {
    // The message is copied out first, as zip_error_fini may free the text.
    std::string text = std::string(what) + ": " + zip_error_strerror(err);
    zip_error_fini(err);
    throw std::runtime_error(text);
}

} // namespace

std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer) Throw("zip buffer", &err);
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    if (!za) {
        zip_source_free(buffer);
        Throw("zip open", &err);
    }
    // The archive gives up its reference on close; keep ours to read the result.
    zip_source_keep(buffer);
    for (const auto& [name, data] : entries) {
        // The data is referenced, not copied, so the entries must stay alive until zip_close.
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        // A repeated name replaces the earlier entry. The archive owns the source only once the
        // add has succeeded.
        if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_CP437 | ZIP_FL_OVERWRITE) < 0) {
            if (src) zip_source_free(src);
            std::string text = std::string("zip add: ") + zip_strerror(za);
            zip_discard(za);
            zip_source_free(buffer);
            throw std::runtime_error(text);
        }
    }
    if (zip_close(za) < 0) {
        std::string text = std::string("zip close: ") + zip_strerror(za);
        zip_discard(za);
        zip_source_free(buffer);
        throw std::runtime_error(text);
    }
    std::string out;
    if (zip_source_open(buffer) < 0) {
        zip_source_free(buffer);
        throw std::runtime_error("zip read");
    }
    zip_source_seek(buffer, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
        out.resize(static_cast<std::size_t>(size));
        zip_int64_t got = zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
        // A short read counts as failure: the empty string makes the check below throw, after the
        // buffer is released.
        if (got != size) out.clear();
    }
    zip_source_close(buffer);
    zip_source_free(buffer);
    if (out.empty()) throw std::runtime_error("zip read");
    return out;
}

} // namespace pw::server
