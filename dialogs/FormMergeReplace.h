#pragma once
// TfrmMergeReplace: whether an opened list is merged into the existing one or replaces it.

#include <QDialog>

class QRadioButton;

namespace pw::app {

enum class TMergeReplace { Cancel, Merge, Replace };

class TfrmMergeReplace : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmMergeReplace(QWidget* parent = nullptr);
    TMergeReplace Choice() const;

  private:
    QRadioButton* rdbtnMerge;
    QRadioButton* rdbtnReplace;
};

// Shows TfrmMergeReplace modally.
TMergeReplace AskMergeOrReplace(QWidget* parent);

} // namespace pw::app
