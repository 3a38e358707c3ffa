/*
 * Turns hint strings into tooltips and status tips, and draws the marked ones itself. SetHint
 * stores a hint on an action or widget through Apply, which splits plain hints at the bar but
 * leaves "long:" and "[REASON]" hints whole. When a tooltip event comes, THintFilter looks for
 * these marks in the widget's tooltip and shows the bubble; other hints are left to Qt's normal
 * handling.
 */
#include "ui/Hints.h"
#include "ui/DialogParts.h"

#include "ui/QtText.h"
#include "base/TextUtil.h"

#include <QAction>
#include <QHelpEvent>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

namespace pw::app {

namespace {

bool IsLongHint(const std::string& h) {
    return StartsText("long:", h);
}

void Apply(const std::string& hint, const std::function<void(const QString&, const QString&)>& set) {
    // The marks must reach the tooltip untouched, since eventFilter recognises such a hint by
    // them.
    if (IsLongHint(hint) || hint == "[REASON]") {
        set(ToQ(hint), ToQ(hint));
        return;
    }
    // Only the first bar splits: "Save|Save the list" gives the bubble "Save" and the status text
    // "Save the list".
    auto bar = hint.find('|');
    if (bar == std::string::npos)
        set(ToQ(hint), ToQ(hint));
    else
        set(ToQ(hint.substr(0, bar)), ToQ(hint.substr(bar + 1)));
}

QString Wrapped(const std::string& text) {
    // Escaping comes before the break tags are put in, or they would be escaped too and show as
    // text.
    return QString("<table width=\"%1\"><tr><td>%2</td></tr></table>")
        .arg(THintFilter::kLongHintWrap)
        .arg(DisplayText(text).toHtmlEscaped().replace("\n", "<br>"));
}

} // namespace

void SetHint(QAction* action, const std::string& hint) {
    Apply(hint, [action](const QString& bubble, const QString& status) {
        action->setToolTip(bubble);
        action->setStatusTip(status);
    });
}

void SetHint(QWidget* widget, const std::string& hint) {
    Apply(hint, [widget](const QString& bubble, const QString& status) {
        widget->setToolTip(bubble);
        widget->setStatusTip(status);
    });
}

std::string StatusTextForHint(const std::string& hint) {
    if (hint == "[REASON]" || IsLongHint(hint)) return {};
    return hint;
}

THintFilter::THintFilter(ReasonProvider reason, QObject* parent) : QObject(parent), reason_(std::move(reason)) {}

bool THintFilter::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::ToolTip || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    auto* he = static_cast<QHelpEvent*>(e);
    const std::string tip = FromQ(w->toolTip());
    if (IsLongHint(tip)) {
        // The application's hint window keeps this look for every later hint.
        QFont f = ProgramFont();
        f.setBold(true);
        QToolTip::setFont(f);
        QPalette pal = QToolTip::palette();
        pal.setColor(QPalette::ToolTipText, QColor(0, 0, 128));
        QToolTip::setPalette(pal);
        // Skips the five characters of "long:".
        QToolTip::showText(he->globalPos(), Wrapped(tip.substr(5)), w, QRect(), kLongHintMs);
        return true;
    }
    if (tip == "[REASON]") {
        std::optional<std::string> text = reason_ ? reason_(w) : std::nullopt;
        if (text)
            QToolTip::showText(he->globalPos(), Wrapped(*text), w, QRect(), kLongHintMs);
        else
            QToolTip::hideText();
        // True even with nothing to show, or the widget would go on to show the bare mark as its
        // tooltip.
        return true;
    }
    return false;
}

} // namespace pw::app
