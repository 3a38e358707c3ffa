#pragma once
// An INI file with the semantics of the Windows profile functions: sections and keys without
// regard to case, blanks around keys and values trimmed, a write updates the key in place or
// appends it at the end of its section (a new section goes to the end of the file), every
// other line is kept. A missing file reads as empty.
//
// Each write goes to the file at once unless a batch is open (beginBatch/commitBatch): then
// the writes are gathered and the file is written once, with the same result.

#include <optional>
#include <string>
#include <vector>

namespace pw::platform {

class ProfileFile {
public:
    explicit ProfileFile(std::string path);

    const std::string& path() const { return path_; }

    // Reads the file again (the object keeps what it read last).
    void reload();

    std::optional<std::string> readValue(const std::string& section, const std::string& key) const;
    std::string readString(const std::string& section, const std::string& key, const std::string& def) const;
    bool sectionExists(const std::string& section) const;
    std::vector<std::string> sectionNames() const;
    // Key names of a section in file order.
    std::vector<std::string> sectionKeys(const std::string& section) const;

    // Throws EFileError when the file cannot be written (nothing changes on disk then).
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void deleteKey(const std::string& section, const std::string& key);
    void eraseSection(const std::string& section);

    void beginBatch();
    // Writes the gathered changes; throws EFileError like writeString.
    void commitBatch();

    // The file's text as it would be written now (CR LF line ends).
    std::string text() const;

private:
    void changed();

    std::string path_;
    std::vector<std::string> lines_; // without line ends
    int batchDepth_ = 0;
    bool dirty_ = false;
};

} // namespace pw::platform
