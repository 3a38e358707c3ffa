#pragma once
// An INI file with the semantics of the Windows profile functions: sections and keys without
// regard to case, blanks around keys and values trimmed, a write updates the key in place or
// appends it at the end of its section (a new section goes to the end of the file), every
// other line is kept. A missing file reads as empty.
//
// Each write goes to the file at once unless a batch is open (beginBatch/commitBatch): then
// the writes are gathered and the file is written once, with the same result.
//
// Sections and keys are indexed, so a look-up or a write costs the length of its names, not
// the size of the file: loading, a batch of writes and a save are linear in the file.

#include <optional>
#include <string>
#include <unordered_map>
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
    // Lines without line ends (a run of empty lines is one entry, a CR LF for each line after
    // its first). A section's body runs to its last non-blank line; the blank lines after it
    // are its tail, so a key appended to the section goes between the two.
    struct Section {
        std::optional<std::string> header; // none for the lines before the first section
        std::vector<std::string> body, tail;
        std::unordered_map<std::string, std::size_t> keys; // upper-case key -> first body line
    };
    struct Document {
        std::vector<Section> sections;
        std::unordered_map<std::string, std::size_t> byName; // upper-case name -> first section
    };

    static Document Parse(std::string_view text);
    static void IndexKeys(Section& s);
    static void IndexNames(Document& d);
    static std::string Join(const Document& d);
    const Section* find(const std::string& section) const;
    // Runs an edit; outside a batch the file is written at once and a failed write undoes the edit.
    template <class Edit> void change(Edit&& edit);

    std::string path_;
    Document doc_;
    int batchDepth_ = 0;
    bool dirty_ = false;
};

} // namespace pw::platform
