/*
 * Stores a command line as a desktop entry and gets it back. Writing builds the entry's text and
 * saves it under a file name encoded from the value name; reading opens the same path and parses
 * it, preferring the private key to Exec=. escapeValue and unescapeValue have to stay inverses, or
 * the command no longer comes back as it was stored.
 */
#include "platform/linux/AutostartEntry.h"

#include "base/SafeFile.h"
#include "base/TextUtil.h"
#include "platform/linux/CommandLine.h"
#include "platform/linux/XdgPaths.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace pw::platform::linux_backend {

namespace {

constexpr const char* CommandKey = "X-Popwarden-Command";
constexpr const char* NameKey = "X-Popwarden-Value-Name";

// Desktop-entry string escapes; a leading blank is escaped so readers do not trim it.
std::string escapeValue(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        switch (s[i]) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case ' ':
            out += (i == 0 ? "\\s" : " ");
            break;
        default:
            out += s[i];
        }
    }
    return out;
}

std::string unescapeValue(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        switch (s[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // An unknown escape keeps its backslash, as does a lone one at the end of the text.
            out += '\\';
            out += s[i];
        }
    }
    return out;
}

std::string quoteExecArgument(const std::string& arg) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string body;
    bool quote = arg.empty();
    for (char c : arg) {
        if (reserved.find(c) != std::string_view::npos) quote = true;
        // Each character escaped here is also in `reserved`, so these backslashes only occur
        // inside quotes. "%" is doubled because a single one starts a field code; it forces no
        // quotes, so 100% becomes 100%%.
        if (c == '"' || c == '`' || c == '$' || c == '\\') body += '\\';
        if (c == '%') body += '%';
        body += c;
    }
    return quote ? "\"" + body + "\"" : body;
}

// File names carry only lower-case letters, digits and "-"; anything else is "_" and two hex digits.
std::string encodeFileName(const std::string& name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // "_" is itself encoded (_5f), so an escape cannot be mistaken for literal text. "My App"
    // gives my_20app; "/" gives _2f, which keeps the name a single path component.
    for (char c : LowerCase(name)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            out += c;
        } else {
            // Where char is signed, a byte above 0x7f would be negative and index outside the
            // table.
            auto b = static_cast<unsigned char>(c);
            out += '_';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

} // namespace

std::string ExecLine(const std::string& commandLine) {
    std::string out;
    for (const auto& arg : SplitCommandLine(commandLine)) {
        // An empty argument comes back as two quotes, so `out` is empty only before the first one.
        if (!out.empty()) out += ' ';
        out += quoteExecArgument(arg);
    }
    return out;
}

std::string DesktopEntryText(const std::string& name, const std::string& commandLine) {
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n";
    // What the desktop's start-up list shows; the value's own name (it keeps its Windows
    // spelling) is the file's name and a key of its own.
    text += "Name=Popwarden\n";
    text += "Comment=Starts Popwarden in the tray when you log in\n";
    // Once the program is gone (the package removed) the session skips the entry.
    const auto argv = SplitCommandLine(commandLine);
    if (!argv.empty() && argv[0].find('/') != std::string::npos) text += "TryExec=" + escapeValue(argv[0]) + "\n";
    // Exec quoting comes first, then string escaping: one backslash in an argument becomes two,
    // then four in the file.
    text += "Exec=" + escapeValue(ExecLine(commandLine)) + "\n";
    text += std::string(NameKey) + "=" + escapeValue(name) + "\n";
    text += std::string(CommandKey) + "=" + escapeValue(commandLine) + "\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

std::optional<std::string> CommandFromDesktopEntry(std::string_view text) {
    bool inEntry = false;
    std::optional<std::string> command, exec;
    for (const auto& rawLine : SplitLines(text)) {
        const std::string line = Trim(rawLine);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Any other group header ends the entry, so an Exec= under a desktop action is not
            // taken for the command.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = TrimRight(line.substr(0, eq));
        // Only the leading blanks after "=" are layout; an escaped one (\s) is kept.
        const std::string value = unescapeValue(TrimLeft(std::string_view(rawLine).substr(rawLine.find('=') + 1)));
        // Being switched off wins even when a command was already found above; the match is exact,
        // so "True" does not count.
        if (key == "Hidden" && value == "true") return std::nullopt;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return std::nullopt;
        if (key == CommandKey) command = value;
        if (key == "Exec") exec = value;
    }
    // Without our key the Exec= value is returned still quoted and with "%" doubled, since only
    // the string escapes were undone.
    return command ? command : exec;
}

AutostartFolder::AutostartFolder(std::string folder) : folder_(std::move(folder)) {}

std::string AutostartFolder::entryPath(const std::string& valueName) const {
    return folder_ + "/popwarden-" + encodeFileName(valueName) + ".desktop";
}

std::optional<std::string> AutostartFolder::read(const std::string& valueName) const {
    auto text = ReadFileBytes(entryPath(valueName));
    if (!text) return std::nullopt;
    return CommandFromDesktopEntry(*text);
}

void AutostartFolder::write(const std::string& valueName, const std::string& commandLine) const {
    if (!MakeFolders(folder_)) throw std::runtime_error(std::strerror(errno));
    // The text is built anew, not merged with the old file: writing drops a Hidden=true and
    // switches the entry on again.
    WriteFileAtomic(entryPath(valueName), DesktopEntryText(valueName, commandLine));
}

void AutostartFolder::remove(const std::string& valueName) const {
    // ENOENT counts as success, so removing twice is fine.
    if (::unlink(entryPath(valueName).c_str()) != 0 && errno != ENOENT) throw std::runtime_error(std::strerror(errno));
}

} // namespace pw::platform::linux_backend
