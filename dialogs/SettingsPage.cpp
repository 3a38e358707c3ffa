/*
 * Supplies what the settings pages share: a base widget with a vertical layout and access to the
 * working copy, plus helpers that make controls, read digits and paint edits by their enabled
 * state. The base keeps a reference to the dialog's TSettingsWork, so that object must outlive the
 * page.
 */
#include "dialogs/SettingsPage.h"

#include "base/TextUtil.h"
#include "core/Settings.h"
#include "ui/Hints.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

namespace pw::app {

TSettingsPage::TSettingsPage(TSettingsWork& work, const char* name, QWidget* parent) : QWidget(parent), work_(work) {
    setObjectName(name);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 4, 8, 4);
}

void TSettingsPage::AddHeading(const QString& title, const QString& line) {
    auto* heading = new QLabel(title, this);
    heading->setObjectName("lblPageHeading");
    QFont f = heading->font();
    f.setPointSize(16);
    f.setBold(true);
    f.setItalic(true);
    heading->setFont(f);
    auto* sub = new QLabel(line, this);
    sub->setObjectName("lblPageLine");
    sub->setAlignment(Qt::AlignRight);
    for (QLabel* l : {heading, sub}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::gray);
        l->setPalette(pal);
        layout()->addWidget(l);
    }
}

// Dereferences the pointer without a test, so the working copy must be set before a page reads or
// writes settings.
TSettings& TSettingsPage::Copy() const {
    return *work_.Copy;
}

// "1a2" gives 12 and "-5" gives 5, since the sign is dropped like a letter.
std::optional<int> DigitsValue(const QString& text) {
    std::string digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += char(c.unicode());
    if (digits.empty()) return std::nullopt;
    return TryStrToInt(digits);
}

void SetEnabledPainted(QWidget* w, bool enabled) {
    // The "painted" property lets the first call through even when the enabled state already
    // matches, so the colour is set at least once; later calls return early unless the state
    // changes.
    if (w->isEnabled() == enabled && w->property("painted").isValid()) return;
    w->setEnabled(enabled);
    w->setProperty("painted", true);
    QPalette pal = w->palette();
    const QColor face = QPalette().color(QPalette::Button);
    const QColor window = QPalette().color(QPalette::Base);
    // A palette holds separate colours for active, inactive and disabled widgets, so all three are
    // set.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, enabled ? window : face);
    w->setPalette(pal);
}

// A `maxLength` of 0 or less keeps Qt's own limit.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    if (maxLength > 0) e->setMaxLength(maxLength);
    return e;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, const char* hint) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    if (hint) SetHint(b, hint);
    return b;
}

} // namespace pw::app
