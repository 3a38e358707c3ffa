#pragma once
// One page of the settings dialog. A page binds its controls to the dialog's working copy of
// the settings (or of the smart engine): a control's handler writes the copy and marks the
// dialog modified; Fill puts the copy into the controls; UpdateControls runs when the dialog
// is idle and makes the controls follow the copy (texts, checks, enabling).

#include "dialogs/SettingsHost.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QString;

namespace pw {
class TSettings;
class TSmartEngine;
} // namespace pw

namespace pw::app {

struct TSettingsWork {
    TSettingsHost* Host = nullptr;
    TSettings* Copy = nullptr;       // the dialog's working copy
    TSmartEngine* Engine = nullptr;  // the dialog's copy of the smart engine
    std::function<void()> Modified;  // a handler changed the working copy
    std::function<bool()> IsVisible; // the dialog is on screen
};

class TSettingsPage : public QWidget {
    Q_OBJECT
  public:
    TSettingsPage(TSettingsWork& work, const char* name, QWidget* parent);
    // The grey italic heading and the right-aligned line under it; added to `layout()`.
    void AddHeading(const QString& title, const QString& line);

    virtual void Fill() {}
    virtual void UpdateControls() {}

  protected:
    TSettings& Copy() const;
    void Modified() const { work_.Modified(); }

    TSettingsWork& work_;
};

// The digits of `text` as a number: every character outside "0".."9" is dropped; no digit
// (or more than a 32-bit number holds) gives nullopt.
std::optional<int> DigitsValue(const QString& text);

// Enables or disables an edit or combo box and paints it with the window colour or the
// button-face colour to match.
void SetEnabledPainted(QWidget* w, bool enabled);

// A line edit that takes at most `maxLength` characters.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int maxLength);

// A check box with its name and, when given, its hint.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, const char* hint = nullptr);

} // namespace pw::app
