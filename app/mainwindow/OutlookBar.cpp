/*
 * Builds a side bar from a tool box whose pages are groups of icon buttons, each button standing
 * for an action. Three lists run side by side (headings, items and page layouts), and one group
 * number indexes them all and the tool box page, so a group has to be added before its items. A
 * click on a button triggers its action, and a change of the action redraws the button. Selectable
 * buttons share one exclusive button group, which holds the mark. Headings and items send their
 * key presses through one event filter, which moves the focus as if the bar were a single column.
 */
#include "app/mainwindow/OutlookBar.h"

#include <QAction>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QScrollArea>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pw::app {

namespace {

// An item button: its icon over its caption, the caption wrapped to two lines and cut with an
// ellipsis beyond them; the whole caption is the tooltip whenever it is cut.
class TOutlookItem : public QToolButton {
  public:
    TOutlookItem(QAction* action, QWidget* parent) : QToolButton(parent), action_(action) {
        setFocusPolicy(Qt::StrongFocus);
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        setIconSize(QSize(24, 24));
        Update();
    }
    // Copies icon, enabled state and caption from the action. It runs at construction, whenever
    // the action changes and on every resize, since the wrapping depends on the button's width.
    void Update() {
        setIcon(action_->icon());
        setEnabled(action_->isEnabled());
        const QString full = QString(action_->text()).remove('&');
        // Ten pixels of the width are kept off the text, so a button 100 wide wraps at 90; the
        // floor of 20 keeps the width positive while the button is still very narrow.
        const QString shown = TOutlookBar::WrapCaption(full, fontMetrics(), std::max(20, width() - 10));
        setText(shown);
        QString tip = action_->toolTip();
        // Turning the line break back into a blank tells a caption that was only wrapped from one
        // that lost text. The action's own tooltip stays if it already holds the whole caption.
        if (QString(shown).replace('\n', ' ') != full && !tip.contains(full)) tip = full;
        setToolTip(tip);
    }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QToolButton::resizeEvent(e);
        Update();
    }

  private:
    QAction* action_;
};

} // namespace

QString TOutlookBar::WrapCaption(const QString& caption, const QFontMetrics& fm, int width) {
    QStringList lines;
    QString line;
    for (const QString& word : caption.split(' ', Qt::SkipEmptyParts)) {
        // With room for "Open" but not for "Open windows", the caption "Open windows list" gives
        // "Open" and then "windows list", however long that second line gets. A first word that is
        // too wide is not broken here; the eliding below cuts it.
        const QString candidate = line.isEmpty() ? word : line + ' ' + word;
        // The second line takes all the rest.
        if (!line.isEmpty() && lines.isEmpty() && fm.horizontalAdvance(candidate) > width) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    lines << line;
    for (QString& l : lines)
        l = fm.elidedText(l, Qt::ElideRight, width);
    return lines.join('\n');
}

TOutlookBar::TOutlookBar(QWidget* parent) : QWidget(parent) {
    groups_ = new QToolBox(this);
    groups_->setObjectName("otlkbrGroups");
    selection_ = new QButtonGroup(this);
    selection_->setExclusive(true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(groups_);
    // The group pages sit in scroll areas of the tool box; their background comes from here.
    setStyleSheet("QToolBox QScrollArea, QToolBox QScrollArea > QWidget > QWidget { background: #7f7f9f; }"
                  "QToolBox::tab { background: #d4d0c8; border: 1px solid #808080; font-weight: bold; }"
                  "QToolButton { color: white; border: 1px solid transparent; padding: 2px; }"
                  "QToolButton:hover { border: 1px solid #e0e0e0; }"
                  "QToolButton:checked { background: #4a4a7a; border: 1px solid white; }"
                  "QToolButton:focus { border: 2px dotted #ffff66; }"
                  "QToolButton:disabled { color: #c8c8d8; }"
                  "QToolBox::tab:focus { border: 1px dashed #000080; }");
}

// Returning true swallows the key, returning false lets the button handle it. Keys other than
// Return, Enter, Space, Up and Down go to the base class.
bool TOutlookBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool activate = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (!activate && key != Qt::Key_Up && key != Qt::Key_Down) return QWidget::eventFilter(watched, event);
    // The bar as one column: each group's heading, then the items of the open group.
    std::vector<QAbstractButton*> column;
    // Disabled items are left out, so the arrows step over them. With group 0 of two open and
    // holding two enabled items, the column is heading 0, item, item, heading 1, and Down on the
    // second item reaches heading 1.
    for (std::size_t g = 0; g < headers_.size(); ++g) {
        column.push_back(headers_[g]);
        if (int(g) == groups_->currentIndex())
            for (QToolButton* b : items_[g])
                if (b->isEnabled()) column.push_back(b);
    }
    const auto at = std::find(column.begin(), column.end(), watched);
    if (at == column.end()) return QWidget::eventFilter(watched, event);
    const auto header = std::find(headers_.begin(), headers_.end(), watched);
    if (activate) {
        if (header == headers_.end()) {
            if (key == Qt::Key_Space) return false; // the button clicks on release itself
            // The click comes after a short pressed look, so the action runs after this filter has
            // returned.
            static_cast<QAbstractButton*>(watched)->animateClick();
            return true;
        }
        // A heading opens its group and goes on to its first item.
        const auto group = std::size_t(header - headers_.begin());
        // The group is opened first because a button on a hidden page can't take the focus. If the
        // group has no enabled item, the focus stays on the heading.
        groups_->setCurrentIndex(int(group));
        for (QToolButton* b : items_[group])
            if (b->isEnabled()) {
                b->setFocus(Qt::TabFocusReason);
                break;
            }
        return true;
    }
    // At either end of the column the key is swallowed and the focus stays put; there is no
    // wrapping round.
    if (key == Qt::Key_Up && at != column.begin()) (*(at - 1))->setFocus(Qt::BacktabFocusReason);
    if (key == Qt::Key_Down && at + 1 != column.end()) (*(at + 1))->setFocus(Qt::TabFocusReason);
    return true;
}

// Rebuilds the whole chain each time, because a new item may belong to a group in the middle of
// the bar.
void TOutlookBar::OrderTabs() {
    // Each heading, then its group's items: Tab walks the bar as it is drawn.
    QWidget* previous = nullptr;
    for (std::size_t g = 0; g < headers_.size(); ++g) {
        if (previous) setTabOrder(previous, headers_[g]);
        previous = headers_[g];
        for (QToolButton* b : items_[g]) {
            setTabOrder(previous, b);
            previous = b;
        }
    }
}

int TOutlookBar::AddGroup(const QString& caption) {
    auto* page = new QWidget(groups_);
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(4, 6, 4, 6);
    lay->setSpacing(6);
    // The stretch stays last in the layout and pushes the items to the top; AddItem counts on it
    // being there.
    lay->addStretch(1);
    groups_->addItem(page, caption);
    // The heading just made: the one button of the tool box not known yet.
    for (auto* b : groups_->findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton", Qt::FindDirectChildrenOnly))
        if (std::find(headers_.begin(), headers_.end(), b) == headers_.end()) {
            b->setFocusPolicy(Qt::StrongFocus);
            b->installEventFilter(this);
            headers_.push_back(b);
        }
    // Long item captions are cut rather than scrolled sideways.
    for (QScrollArea* area : groups_->findChildren<QScrollArea*>())
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Headings, items and layouts must grow together, as the number returned here indexes all
    // three.
    items_.emplace_back();
    layouts_.push_back(lay);
    return int(items_.size()) - 1;
}

// The group must be a number AddGroup returned; it is not checked here. The page is the button's
// parent and so owns it.
QToolButton* TOutlookBar::AddItem(int group, QAction* action, bool selectable) {
    auto* b = new TOutlookItem(action, groups_->widget(group));
    b->setObjectName(action->objectName());
    b->setAutoRaise(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumHeight(40);
    b->setCheckable(selectable);
    // Plain items stay out of the exclusive group, so clicking one runs its action without moving
    // the mark.
    if (selectable) selection_->addButton(b);
    // The action's own shortcut must not be taken by the button as well.
    connect(b, &QToolButton::clicked, action, [action] { action->trigger(); });
    connect(action, &QAction::changed, b, [b] { b->Update(); });
    QVBoxLayout* lay = layouts_[std::size_t(group)];
    // Inserts just before the stretch: the first item finds a count of 1 and goes to place 0, the
    // second a count of 2 and goes to place 1.
    lay->insertWidget(lay->count() - 1, b);
    items_[std::size_t(group)].push_back(b);
    b->installEventFilter(this);
    OrderTabs();
    return b;
}

// Marking a button this way does not emit its clicked signal, so the action is not run. An unknown
// group or item changes nothing, and a plain item only has its group opened.
void TOutlookBar::SelectItem(int group, int item) {
    QToolButton* b = Item(group, item);
    if (!b) return;
    groups_->setCurrentIndex(group);
    if (b->isCheckable()) b->setChecked(true);
}

std::pair<int, int> TOutlookBar::SelectedItem() const {
    for (std::size_t g = 0; g < items_.size(); ++g)
        for (std::size_t i = 0; i < items_[g].size(); ++i)
            if (items_[g][i]->isChecked()) return {int(g), int(i)};
    return {-1, -1};
}

int TOutlookBar::CurrentGroup() const {
    return groups_->currentIndex();
}

QToolButton* TOutlookBar::Item(int group, int item) const {
    if (group < 0 || std::size_t(group) >= items_.size()) return nullptr;
    const auto& g = items_[std::size_t(group)];
    if (item < 0 || std::size_t(item) >= g.size()) return nullptr;
    return g[std::size_t(item)];
}

} // namespace pw::app
