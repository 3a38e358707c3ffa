#pragma once
// Application-wide hint rules: "short|long" hints (bubble | status bar), "long:" hints in a
// bold navy bubble that stays, and "[REASON]" hints whose bubble text is asked for.

#include <QObject>

#include <functional>
#include <optional>
#include <string>

class QAction;
class QWidget;

namespace pw::app {

void SetHint(QAction* action, const std::string& hint);
void SetHint(QWidget* widget, const std::string& hint);

// The status bar text for a hint: empty for "[REASON]" and for "long:" hints.
std::string StatusTextForHint(const std::string& hint);

class THintFilter : public QObject {
    Q_OBJECT
  public:
    // `reason` gives the bubble of a "[REASON]" hint for the widget under the mouse, or nullopt
    // when there is nothing to show.
    using ReasonProvider = std::function<std::optional<std::string>(QWidget*)>;
    explicit THintFilter(ReasonProvider reason, QObject* parent = nullptr);

    static constexpr int kLongHintMs = 999999;
    static constexpr int kLongHintWrap = 400;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    ReasonProvider reason_;
};

} // namespace pw::app
