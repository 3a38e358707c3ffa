/*
 * Edits the smart engine's settings in the working copy: sensitivity, safe mode, size and banner
 * rules, and two times in seconds. Handlers write the copy as the user clicks or types, and
 * UpdateControls later brings the checks, most texts and the enabled states in line with it.
 * UpdateControls also writes back: values the controls cannot show are limited to their range and
 * stored. The manager behind btnManage is different, as it works on the live settings and its
 * lists are then copied into the working copy.
 */
#include "dialogs/SettingsSmartPage.h"

#include "core/Settings.h"
#include "dialogs/FormModify.h"
#include "ui/Hints.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace pw::app {

namespace {

// Two digits allow 0 to 99, the range UpdateControls enforces on both times; the two limits must
// change together.
constexpr int kMaxSecondsLength = 2;
constexpr int kMaxFactorLength = 3;

QLabel* Label(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

TSettingsSmartPage::TSettingsSmartPage(TSettingsWork& work, QWidget* parent)
    : TSettingsPage(work, "tbshtBlacklists", parent) {
    AddHeading("Smart Engine", "(you can use this page to set the smart engine)");
    auto* lay = static_cast<QVBoxLayout*>(layout());

    chckbxUseSmart = MakeCheckBox(this, "chckbxUseSmart", "Use smart engine");
    trckbrSmart = new QSlider(Qt::Horizontal, this);
    trckbrSmart->setObjectName("trckbrSmart");
    // The bar runs opposite to the stored sensitivity: position 0, the "Really soft" end, stands
    // for kMaxSensitivity, and the right end stands for 0.
    trckbrSmart->setRange(0, kMaxSensitivity);
    trckbrSmart->setTickPosition(QSlider::TicksBelow);
    trckbrSmart->setTickInterval(10);
    trckbrSmart->setPageStep(10);
    lblSmartSense = Label(this, "lblSmartSense", "");
    lblSoft = Label(this, "lblSoft", "Really soft");
    lblUndoable = Label(this, "lblUndoable", "Undoable");
    lblAnything = Label(this, "lblAnything", "(kill almost anything)");
    auto* sense = new QGridLayout;
    sense->addWidget(chckbxUseSmart, 0, 0, 1, 2);
    sense->addWidget(lblSmartSense, 0, 2, Qt::AlignRight);
    sense->addWidget(trckbrSmart, 1, 0, 1, 3);
    sense->addWidget(lblSoft, 2, 0);
    sense->addWidget(lblUndoable, 2, 2, Qt::AlignRight);
    sense->addWidget(lblAnything, 3, 2, Qt::AlignRight);
    lay->addLayout(sense);

    chckbxSafeSmart = MakeCheckBox(this, "chckbxSafeSmart", "Safe mode!",
                          "long:If the smart engine detects a pop-up, should Popwarden ask you before killing it?");
    btnManage = new QPushButton("&Manage", this);
    btnManage->setObjectName("btnManage");
    auto* safeRow = new QHBoxLayout;
    safeRow->addWidget(chckbxSafeSmart);
    safeRow->addWidget(btnManage);
    safeRow->addStretch(1);
    lay->addLayout(safeRow);

    chckbxSmartSize =
        MakeCheckBox(this, "chckbxSmartSize", "Kill 'dialogs' when they have a rather large size",
            "long:Some internet pop-ups have words which aren't listed in the smart list. Some of these 'dialogs' are "
            "large (almost screen size) and 95% of them are ads. However 5% of them are 'wanted' pop-ups. It's up to "
            "you to select the best for yourself...");
    lay->addWidget(chckbxSmartSize);

    chckbxExlude = MakeCheckBox(this, "chckbxExlude", "Exlude windows from smart detection after");
    edtSeconds = MakeEdit(this, "edtSeconds", kMaxSecondsLength);
    lblSeconds = Label(this, "lblSeconds", "seconds");
    chckbxShowSmartKill = MakeCheckBox(this, "chckbxShowSmartKill", "Show tray hint after smart kill for");
    edtSmartSeconds = MakeEdit(this, "edtSmartSeconds", kMaxSecondsLength);
    lblHintSeconds = Label(this, "lblHintSeconds", "seconds");
    chckbxKillImagePopups = MakeCheckBox(this, "chckbxKillImagePopups", "Kill 'image' popups",
                                "long:Enable this option to kill dialogs which have the 'about:blank' url... This is "
                                "the case when ad pop-up dialogs only show an image and not a real url... (it's save)");
    chckbxSmartBanner = MakeCheckBox(this, "chckbxSmartBanner", "Kill 'dialogs' which appear to be banners",
                            "long:Check this if you want Popwarden to kill so called 'banners'. Banners are windows "
                            "with a certain relation between width and height, almost always between 3 and 5.");
    edtMinFactor = MakeEdit(this, "edtMinFactor", kMaxFactorLength);
    edtMaxFactor = MakeEdit(this, "edtMaxFactor", kMaxFactorLength);
    lblBetween = Label(this, "lblBetween", "between (factor):");
    lblAnd = Label(this, "lblAnd", "and");
    for (QLineEdit* e : {edtSeconds, edtSmartSeconds, edtMinFactor, edtMaxFactor})
        e->setFixedWidth(40);

    auto* rules = new QGridLayout;
    rules->addWidget(chckbxExlude, 0, 0);
    rules->addWidget(edtSeconds, 0, 1);
    rules->addWidget(lblSeconds, 0, 2);
    rules->addWidget(chckbxShowSmartKill, 1, 0);
    rules->addWidget(edtSmartSeconds, 1, 1);
    rules->addWidget(lblHintSeconds, 1, 2);
    rules->addWidget(chckbxKillImagePopups, 2, 0, 1, 3);
    rules->addWidget(chckbxSmartBanner, 3, 0, 1, 3);
    auto* factors = new QHBoxLayout;
    factors->addSpacing(20);
    factors->addWidget(lblBetween);
    factors->addWidget(edtMinFactor);
    factors->addWidget(lblAnd);
    factors->addWidget(edtMaxFactor);
    factors->addStretch(1);
    rules->addLayout(factors, 4, 0, 1, 4);
    rules->setColumnStretch(3, 1);
    lay->addLayout(rules);
    lay->addStretch(1);

    // `clicked` is emitted for the user's action but not for setChecked, so the check boxes need
    // no signal blocking when UpdateControls sets them.
    connect(chckbxUseSmart, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetUseSmart(on);
        Modified();
    });
    // A change by the user stores the position; the update moves the bar without a signal, so
    // opening the dialog changes nothing.
    connect(trckbrSmart, &QSlider::valueChanged, this, [this](int position) {
        Copy().SetSmartSensitivity(kMaxSensitivity - position);
        // Updated here at once, so the number follows the bar while it is dragged instead of
        // waiting for the next idle update.
        lblSmartSense->setText(QString("(%1)").arg(kMaxSensitivity - position));
        Modified();
    });
    connect(chckbxSafeSmart, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetSafeSmart(on);
        Modified();
    });
    connect(btnManage, &QPushButton::clicked, this, [this] { btnManageClick(); });
    connect(chckbxSmartSize, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetSmartSize(on);
        Modified();
    });
    connect(chckbxExlude, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetDisableSmartAfterAWhile(on);
        Modified();
    });
    // Clearing the field stores 0, and the next UpdateControls shows it as "0".
    connect(edtSeconds, &QLineEdit::textEdited, this, [this](const QString& text) {
        Copy().SetTimeBeforeDisabling(DigitsValue(text).value_or(0));
        Modified();
    });
    // There is no separate switch for the hint: a timeout of 0 means off. Ticking the box takes
    // the number still standing in the field, so "7" gives 7, while an empty field or "0" gives
    // kDefaultHintSeconds.
    connect(chckbxShowSmartKill, &QCheckBox::clicked, this, [this](bool on) {
        int seconds = 0;
        if (on) {
            seconds = DigitsValue(edtSmartSeconds->text()).value_or(kDefaultHintSeconds);
            if (seconds == 0) seconds = kDefaultHintSeconds;
        }
        Copy().SetSmartHintTimeout(seconds);
        Modified();
    });
    connect(edtSmartSeconds, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int seconds = DigitsValue(text).value_or(0);
        // Typing 0 or clearing the field stores 1, because a stored 0 would untick the box and
        // disable the field in the middle of an edit.
        Copy().SetSmartHintTimeout(seconds == 0 ? 1 : seconds);
        Modified();
    });
    connect(chckbxKillImagePopups, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetDetectImagePopups(on);
        Modified();
    });
    connect(chckbxSmartBanner, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetSmartBanner(on);
        Modified();
    });
    // Keeps the minimum at 1 or more and not above the maximum by raising the maximum when needed.
    // With 3 and 5 stored, typing 7 as the minimum makes both 7.
    connect(edtMinFactor, &QLineEdit::textEdited, this, [this](const QString& text) {
        int min = DigitsValue(text).value_or(0);
        if (min == 0) min = 1;
        Copy().SettingsDialogWriteSmartBannerMinFactor(min);
        if (Copy().SmartBannerMaxFactor() < min) Copy().SettingsDialogWriteSmartBannerMaxFactor(min);
        Modified();
    });
    // A maximum below the minimum is stored as the minimum. With a minimum of 3, typing "12" first
    // stores 3 for the "1" and then 12. UpdateControls leaves the factor texts alone; rewriting
    // them after the first digit would spoil such an entry.
    connect(edtMaxFactor, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int max = DigitsValue(text).value_or(1);
        Copy().SettingsDialogWriteSmartBannerMaxFactor(std::max(max, Copy().SmartBannerMinFactor()));
        Modified();
    });
}

// Sets the texts and three of the checks from the working copy. Neither setText nor setChecked
// triggers the handlers connected above, which listen to `textEdited` and `clicked`. The two
// factor fields get their text only here.
void TSettingsSmartPage::Fill() {
    const TSettings& s = Copy();
    edtSeconds->setText(QString::number(s.TimeBeforeDisabling()));
    edtSmartSeconds->setText(QString::number(s.SmartHintTimeout()));
    edtMinFactor->setText(QString::number(s.SmartBannerMinFactor()));
    edtMaxFactor->setText(QString::number(s.SmartBannerMaxFactor()));
    chckbxSafeSmart->setChecked(s.SafeSmart());
    chckbxKillImagePopups->setChecked(s.DetectImagePopups());
    chckbxUseSmart->setChecked(s.UseSmart());
}

// Runs repeatedly, so it marks the dialog modified only when a stored value is out of range and
// has to be corrected. The engine's main switch comes first, because the enabled state of the
// other controls depends on it.
void TSettingsSmartPage::UpdateControls() {
    TSettings& s = Copy();
    const bool smart = s.UseSmart();
    chckbxUseSmart->setChecked(smart);
    {
        // Blocks signals for this block only; the bar must report again as soon as the user moves
        // it.
        const QSignalBlocker quiet(trckbrSmart);
        trckbrSmart->setValue(kMaxSensitivity - s.SmartSensitivity());
    }
    // A value from the file beyond the bar's ends is taken as the end it lies past.
    if (kMaxSensitivity - trckbrSmart->value() != s.SmartSensitivity()) {
        // setValue has already limited the position. A stored sensitivity of kMaxSensitivity + 10
        // asks for position -10, the bar stops at 0, and kMaxSensitivity is stored.
        s.SetSmartSensitivity(kMaxSensitivity - trckbrSmart->value());
        Modified();
    }
    // The same for seconds the two-digit fields cannot show.
    for (auto [get, set] : {std::pair{&TSettings::TimeBeforeDisabling, &TSettings::SetTimeBeforeDisabling},
                            std::pair{&TSettings::SmartHintTimeout, &TSettings::SetSmartHintTimeout}}) {
        // The loop runs the same check over two getter and setter pairs through member pointers. A
        // stored 250 becomes 99 and -3 becomes 0, which for the hint timeout also means off.
        const int v = (s.*get)();
        if (v < 0 || v > 99) {
            (s.*set)(std::clamp(v, 0, 99));
            Modified();
        }
    }
    // Needed because the blocked signal did not reach the handler that normally updates this text.
    lblSmartSense->setText(QString("(%1)").arg(kMaxSensitivity - trckbrSmart->value()));
    for (QWidget* w : std::initializer_list<QWidget*>{trckbrSmart, lblSoft, lblUndoable, lblAnything, lblSmartSense})
        w->setEnabled(smart);

    chckbxSafeSmart->setChecked(s.SafeSmart());
    chckbxSafeSmart->setEnabled(smart);
    // Managing the lists needs both the engine and safe mode switched on.
    btnManage->setEnabled(smart && s.SafeSmart());
    chckbxSmartSize->setChecked(s.SmartSize());
    chckbxSmartSize->setEnabled(smart);

    chckbxExlude->setChecked(s.DisableSmartAfterAWhile());
    chckbxExlude->setEnabled(smart);
    lblSeconds->setEnabled(smart);
    SetEnabledPainted(edtSeconds, smart && s.DisableSmartAfterAWhile());
    const QString seconds = QString::number(s.TimeBeforeDisabling());
    // The comparison keeps the cursor in place while the user types. After "07" the stored value
    // is 7, so the texts differ and the field becomes "7".
    if (edtSeconds->text() != seconds) edtSeconds->setText(seconds);

    const bool hint = s.SmartHintTimeout() > 0;
    chckbxShowSmartKill->setChecked(hint);
    chckbxShowSmartKill->setEnabled(smart);
    SetEnabledPainted(edtSmartSeconds, smart && hint);
    lblHintSeconds->setEnabled(smart && hint);
    // While the hint is off the old text stays in the field instead of turning into "0", so
    // ticking the box again can pick up the earlier number.
    if (hint) {
        const QString text = QString::number(s.SmartHintTimeout());
        if (edtSmartSeconds->text() != text) edtSmartSeconds->setText(text);
    }

    chckbxKillImagePopups->setChecked(s.DetectImagePopups());
    chckbxKillImagePopups->setEnabled(smart);
    chckbxSmartBanner->setChecked(s.SmartBanner());
    chckbxSmartBanner->setEnabled(smart);
    // The factor fields and their labels need both the engine and the banner rule; the banner
    // check box itself needs only the engine.
    const bool banner = smart && s.SmartBanner();
    SetEnabledPainted(edtMinFactor, banner);
    SetEnabledPainted(edtMaxFactor, banner);
    lblBetween->setEnabled(banner);
    lblAnd->setEnabled(banner);
}

void TSettingsSmartPage::btnManageClick() {
    // The manager works on the live lists and saves them; the working copy takes the result,
    // so Apply does not bring back what was pruned.
    TSettings& live = *work_.Host->Settings;
    {
        // The inner block destroys the dialog before its results are copied.
        TfrmModify dlg(live, window());
        dlg.exec();
    }
    // Only these two lists are taken over, so other unsaved edits in the working copy survive.
    // Modified is not called, because the live settings already hold the same lists.
    Copy().SafeSmartCloseList = live.SafeSmartCloseList;
    Copy().SafeSmartIgnoreList = live.SafeSmartIgnoreList;
}

} // namespace pw::app
