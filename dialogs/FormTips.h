#pragma once
// TfrmTips: "Did you know...", one tip at a time, with the box that decides whether the tips
// open when the program starts.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

namespace pw::app {

// The tips, in the order "Next tip" walks through them.
QStringList TipTexts();

class TfrmTips : public QDialog {
    Q_OBJECT
  public:
    // Starts at tip `first` (taken modulo the number of tips).
    TfrmTips(QWidget* parent, bool showOnStartup, int first);

    int CurrentTip() const { return current_; }
    bool ShowOnStartup() const;
    void NextTip();

    // Shows the tips modally from a random tip on; the box's state when it closed.
    static bool Execute(QWidget* parent, bool showOnStartup);

  private:
    void ShowTip(int index);

    int current_ = 0;
    QLabel* lblTip = nullptr;
    QCheckBox* chckbxShowOnStartup = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnClose = nullptr;
};

} // namespace pw::app
