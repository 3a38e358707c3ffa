#pragma once
// Every open and save file dialog of the program goes through here, so that tests can answer
// them. In test mode no dialog is shown: it is recorded and answered with the next file name
// given to setNextFileName (or cancelled by setNextCancel; with nothing queued it is cancelled).

#include <deque>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace pw::app {

struct FileDialogRequest {
    bool Save = false;
    std::string Title;
    std::string Filter;      // "description|pattern|description|pattern..."
    std::string DefaultExt;  // without the dot
    std::string InitialFile; // full path offered by a save dialog
};

class FileDialogs {
  public:
    // The chosen file's full path, nullopt on Cancel. The open dialog takes only an existing
    // file; the save dialog replaces a file without asking. A name without extension gets the
    // default extension.
    static std::optional<std::string> Open(QWidget* parent, const std::string& title, const std::string& filter,
                                           const std::string& defaultExt);
    static std::optional<std::string> Save(QWidget* parent, const std::string& title, const std::string& filter,
                                           const std::string& defaultExt, const std::string& initialFile);

    // Test seam.
    static void setTestMode(bool on);
    static void setNextFileName(const std::string& path);
    static void setNextCancel();
    static const std::vector<FileDialogRequest>& shown();
    static void clearShown();

    // "a|b|c|d" as the file dialog's own filter text; exposed for the tests.
    static std::string QtFilter(const std::string& filter);
};

} // namespace pw::app
