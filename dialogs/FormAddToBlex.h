#pragma once
// TfrmAddToBlex: asks for the text of one list item (adding or editing). Refuses an empty text.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;

namespace pw::app {

class TfrmAddToBlex : public QDialog {
    Q_OBJECT
  public:
    TfrmAddToBlex(const std::string& title, const std::string& description, const std::string& text,
                  QWidget* parent = nullptr);

    // "Help" shows this; without it the button does nothing.
    void SetHelp(std::function<void()> help) { help_ = std::move(help); }
    std::string Text() const;

    // Shows the dialog modally; the entered text (unchanged, not trimmed) or nullopt on Cancel.
    static std::optional<std::string> Ask(QWidget* parent, const std::string& title, const std::string& description,
                                          const std::string& text, std::function<void()> help = {});

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void btnOKClick();

    QLineEdit* edtCaption;
    std::string offered_; // the bytes offered, kept when the text comes back unchanged
    std::function<void()> help_;
};

} // namespace pw::app
