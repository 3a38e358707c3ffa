#pragma once
// TfrmAddSEP: one item of a smart engine point list: the matching value, its points and
// whether it must be a whole word.

#include "system/HelpTopics.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pw::app {

inline constexpr const char* kAddSEPCaption = "Add item to smart engine point list";
inline constexpr const char* kEditSEPCaption = "Edit item on smart engine point list";
inline constexpr const char* kAddSEPHelpTopic = help::kCustomizePage;

struct TSmartPointEntry {
    std::string Value;
    std::int32_t Points = 1;
    bool WholeWord = true;
};

class TfrmAddSEP : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kMaxValueLength = 40;
    static constexpr int kMinPoints = 1;
    static constexpr int kMaxPoints = 999;

    // `showHelp` is given the help topic when "Help" is pressed.
    explicit TfrmAddSEP(QWidget* parent = nullptr, std::function<void(const std::string&)> showHelp = {});

    void SetEntry(const TSmartPointEntry& entry);
    // The value as typed, the points and the type (the first entry is whole word).
    TSmartPointEntry Entry() const;

    // Shows the dialog with `caption` and the fields filled from `initial`; the entry on OK,
    // nullopt on Cancel.
    static std::optional<TSmartPointEntry> Execute(QWidget* parent, const std::string& caption,
                                                   const TSmartPointEntry& initial = {},
                                                   std::function<void(const std::string&)> showHelp = {});

  private:
    // Both checks run; each failure warns, focuses its field and keeps the dialog open.
    void btnOKClick();

    std::function<void(const std::string&)> showHelp_;
    QLineEdit* edtValue = nullptr;
    QSpinBox* spnedtPoints = nullptr;
    QComboBox* cmbxType = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace pw::app
