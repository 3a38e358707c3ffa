#pragma once
// TOutlookBar: the side bar of the main window. Groups of items, one group open at a time;
// an item runs its action, and page items show which page is selected. By keyboard: Tab and
// the arrow keys walk the headings and the open group's items, Return or Space opens a group
// or runs an item.

#include <QWidget>

#include <utility>
#include <vector>

class QAbstractButton;
class QAction;
class QFontMetrics;
class QButtonGroup;
class QToolBox;
class QToolButton;
class QVBoxLayout;

namespace pw::app {

class TOutlookBar : public QWidget {
    Q_OBJECT
  public:
    explicit TOutlookBar(QWidget* parent = nullptr);

    int AddGroup(const QString& caption);
    // A selectable item stays marked after a click until another selectable item is chosen.
    QToolButton* AddItem(int group, QAction* action, bool selectable);
    // Opens the group and marks the item.
    void SelectItem(int group, int item);
    // (group, item) of the marked item, (-1, -1) when none is.
    std::pair<int, int> SelectedItem() const;
    int CurrentGroup() const;
    QToolButton* Item(int group, int item) const;
    // An item caption for a button `width` pixels wide: wrapped at blanks into at most two lines,
    // the second cut with an ellipsis when the rest does not fit.
    static QString WrapCaption(const QString& caption, const QFontMetrics& fm, int width);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OrderTabs();

    QToolBox* groups_;
    std::vector<QAbstractButton*> headers_;
    std::vector<std::vector<QToolButton*>> items_;
    std::vector<QVBoxLayout*> layouts_;
    QButtonGroup* selection_;
};

} // namespace pw::app
