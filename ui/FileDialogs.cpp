/*
 * Runs the program's open and save dialogs, or plays them from a script under test. Open and Save
 * pack their arguments into a request for Run, which either takes the next queued answer or
 * executes a QFileDialog. The switch, the answers and the record of requests live in one static
 * state, so they carry over from one test to the next unless reset.
 */
#include "ui/FileDialogs.h"

#include "ui/QtText.h"

#include <QFileDialog>

#include <filesystem>

namespace pw::app {

namespace {

struct TestState {
    bool on = false;
    std::deque<std::optional<std::string>> answers;
    std::vector<FileDialogRequest> shown;
};

TestState& State() {
    static TestState s;
    return s;
}

// Empty parts are kept: "a|b|" gives "a", "b" and "", and an empty string gives one empty part.
std::vector<std::string> SplitBars(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t bar = s.find('|', from);
        parts.push_back(s.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    return parts;
}

// Gives scripted answers the suffix that setDefaultSuffix adds in the real dialog. With "txt",
// "report" becomes "report.txt", but "v1.2" stays as it is because ".2" counts as an extension.
std::string WithDefaultExt(const std::string& path, const std::string& ext) {
    if (ext.empty() || std::filesystem::path(path).has_extension()) return path;
    return path + "." + ext;
}

std::optional<std::string> Run(QWidget* parent, FileDialogRequest request) {
    auto& s = State();
    if (s.on) {
        std::optional<std::string> answer;
        if (!s.answers.empty()) {
            answer = s.answers.front();
            s.answers.pop_front();
        }
        // Recorded before the cancel check, so cancelled dialogs appear in shown() too. The
        // request is moved from here, hence the extension is read back from the stored copy.
        s.shown.push_back(std::move(request));
        if (!answer) return std::nullopt;
        return WithDefaultExt(*answer, s.shown.back().DefaultExt);
    }
    QFileDialog dlg(parent, ToQ(request.Title));
    dlg.setNameFilter(ToQ(FileDialogs::QtFilter(request.Filter)));
    dlg.setDefaultSuffix(ToQ(request.DefaultExt));
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.setSizeGripEnabled(true);
    // Qt's own dialog (no desktop dialog here) opens too small for its name, size and date columns.
    dlg.setViewMode(QFileDialog::Detail);
    dlg.resize(760, 460);
    if (request.Save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (!request.InitialFile.empty()) dlg.selectFile(ToQ(request.InitialFile));
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return FromQ(dlg.selectedFiles().front());
}

} // namespace

std::string FileDialogs::QtFilter(const std::string& filter) {
    const std::vector<std::string> parts = SplitBars(filter);
    std::string out;
    // Takes the parts in pairs and drops a last one without a partner. "Text (*.txt)|*.txt|All
    // (*.*)|*.*" becomes "Text (*.txt);;All (*)".
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = parts[i];
        // The description names its pattern in brackets already; the dialog reads the last pair.
        if (std::size_t open = description.rfind(" ("); open != std::string::npos) description.resize(open);
        // As a wildcard "*.*" demands a dot, which would hide names without an extension.
        std::string pattern = parts[i + 1] == "*.*" ? std::string("*") : parts[i + 1];
        if (!out.empty()) out += ";;";
        out += description + " (" + pattern + ")";
    }
    return out;
}

std::optional<std::string> FileDialogs::Open(QWidget* parent, const std::string& title, const std::string& filter,
                                             const std::string& defaultExt) {
    // The braces fill the request's fields in the order they are declared, so reordering the
    // struct would break both callers.
    return Run(parent, {false, title, filter, defaultExt, ""});
}

std::optional<std::string> FileDialogs::Save(QWidget* parent, const std::string& title, const std::string& filter,
                                             const std::string& defaultExt, const std::string& initialFile) {
    return Run(parent, {true, title, filter, defaultExt, initialFile});
}

void FileDialogs::setTestMode(bool on) {
    State().on = on;
    // Switching the mode either way discards queued answers, so queue them after this call. The
    // recorded requests stay until clearShown.
    State().answers.clear();
}
void FileDialogs::setNextFileName(const std::string& path) {
    State().answers.push_back(path);
}
void FileDialogs::setNextCancel() {
    // An empty entry holds its place in the queue, so cancels and file names can be mixed in
    // order.
    State().answers.push_back(std::nullopt);
}
const std::vector<FileDialogRequest>& FileDialogs::shown() {
    // This refers to the live list, which later dialogs extend and clearShown empties; copy it to
    // keep a snapshot.
    return State().shown;
}
void FileDialogs::clearShown() {
    State().shown.clear();
}

} // namespace pw::app
