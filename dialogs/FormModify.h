#pragma once
// TfrmModify: prunes the safe-smart close and ignore lists. It works on copies and hands them
// back to the settings, and saves them, when it closes, however it closes.

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QTreeWidget;

namespace pw {
class TSettings;
}

namespace pw::app {

class TfrmModify : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmModify(TSettings& settings, QWidget* parent = nullptr);

    // An entry "caption..URL" split for its two columns. The split is at the last "..", since
    // page titles end in dots far more often than addresses hold two; the row keeps the entry
    // itself, so the split never changes what is stored.
    static std::pair<std::string, std::string> SplitEntry(const std::string& entry);

    void done(int r) override;

  private:
    std::vector<std::string>& Chosen();
    void FillView();
    void SortBy(int column);
    void btnDeleteClick();
    void btnClearClick();

    TSettings& settings_;
    std::vector<std::string> closeList_, ignoreList_;
    QComboBox* cmbxSelect;
    QTreeWidget* lstvwItems;
    int sortColumn_ = -1;
    bool descending_ = false;
    bool handedBack_ = false;
};

} // namespace pw::app
