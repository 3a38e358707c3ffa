/*
 * Shows the general options and lets the user change them: sound, warnings, update check, boss
 * key, start with Windows, and the browser's location and caption. Clicks and typing go straight
 * into the dialog's copy of the settings, while Fill and UpdateControls carry values the other
 * way. The option handlers hang on signals that Qt raises for user actions alone, so setting a
 * control from code does not write back. The startup choice is the exception: it lives in two
 * check boxes and the registry, not in the copy, and ApplyStartupEntry is the one method here that
 * writes it.
 */
#include "dialogs/SettingsGeneralPage.h"

#include "base/TextUtil.h"
#include "core/Settings.h"
#include "core/WindowInfo.h"
#include "platform/Platform.h"
#include "system/BossKeyTable.h"
#include "system/RegistryHelpers.h"
#include "system/Win32Calls.h"
#include "ui/FileDialogs.h"
#include "ui/Hints.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace pw::app {

namespace {

const char* const kSoundOff = "(can't select when sound is off)";
// Fill adds this to the check box caption, and StartupClick looks for part of it there to learn
// that the probe is missing. Changing the wording here means changing the search text in
// StartupClick too.
const char* const kNoLinkProbe = " (Link probe not installed)";
const char* const kNotLaunching = "Popwarden will not launch when Windows starts...";

// The error_code form reports a bad or unreachable path as false and does not throw. Folders and
// an empty path give false as well.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

TSettingsGeneralPage::TSettingsGeneralPage(TSettingsWork& work, QWidget* parent)
    : TSettingsPage(work, "tbshtGeneral", parent) {
    AddHeading("General", "(you can use this page for some general settings)");
    auto* lay = static_cast<QVBoxLayout*>(layout());

    chckbxUseKill = MakeCheckBox(this, "chckbxUseKill", "Use 'kill' sound");
    auto* pnlLogfile = new QWidget(this);
    pnlLogfile->setObjectName("pnlLogfile");
    edtKillName = MakeEdit(pnlLogfile, "edtKillName", 0);
    edtKillName->setReadOnly(true);
    btnSelectKill = new QToolButton(pnlLogfile);
    btnSelectKill->setObjectName("btnSelectKill");
    btnSelectKill->setText("...");
    spdbtnPlaySound = new QToolButton(pnlLogfile);
    spdbtnPlaySound->setObjectName("spdbtnPlaySound");
    spdbtnPlaySound->setText(QString::fromUtf8("\u25B6"));
    SetHint(spdbtnPlaySound, "Play sound|Play the selected sound...");
    auto* soundRow = new QHBoxLayout(pnlLogfile);
    soundRow->setContentsMargins(0, 0, 0, 0);
    soundRow->addWidget(edtKillName, 1);
    soundRow->addWidget(btnSelectKill);
    soundRow->addWidget(spdbtnPlaySound);

    chckbxCloseWarning = MakeCheckBox(this, "chckbxCloseWarning", "Show 'close' warning");
    chckbxAutoCheck =
        MakeCheckBox(this, "chckbxAutoCheck", "Auto check for new version",
            "long:Check this to let PW automatically check for an update every time you start PW and after that "
            "every 24 hours after that (this ofcourse only applies when PW already runs for 24 hours)");
    chckbxBossKey = MakeCheckBox(this, "chckbxBossKey", "Use boss key.   Combo:",
                        "long:Check this to enable the boss key feature of Popwarden. When enabled, you can specify "
                        "what you want to be the boss key!");
    cmbxBK1 = new QComboBox(this);
    cmbxBK1->setObjectName("cmbxBK1");
    // The position in this combo box is itself the stored modifier value, so the names must keep
    // their order.
    for (auto name : BossKeyModifierNames())
        cmbxBK1->addItem(QString::fromLatin1(name.data(), int(name.size())));
    cmbxBK2 = new QComboBox(this);
    cmbxBK2->setObjectName("cmbxBK2");
    cmbxBK2->setMaxVisibleItems(16);
    // Filled in table order, because the handler below uses the combo index to look up the key
    // code in the same table.
    for (int i = 0; i < kBossKeyCount; ++i) {
        auto name = BossKeyTable()[std::size_t(i)].Name;
        cmbxBK2->addItem(QString::fromLatin1(name.data(), int(name.size())));
    }
    cmbxBK2->setCurrentIndex(-1); // a stored code outside the table shows no key
    auto* bossRow = new QHBoxLayout;
    bossRow->addWidget(chckbxBossKey);
    bossRow->addWidget(cmbxBK1);
    bossRow->addWidget(new QLabel("+", this));
    bossRow->addWidget(cmbxBK2);
    bossRow->addStretch(1);
    lblDesktopKeys = new QLabel(this);
    lblDesktopKeys->setObjectName("lblDesktopKeys");
    lblDesktopKeys->setWordWrap(true);
    lblDesktopKeys->setTextFormat(Qt::PlainText);
    // Lets the user copy the commands out of the note.
    lblDesktopKeys->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDesktopKeys->setVisible(false);

    chckbxRunOnStartup = MakeCheckBox(this, "chckbxRunOnStartup", "Start Popwarden when windows launches");
    chckbxLinkProbe = MakeCheckBox(this, "chckbxLinkProbe", "Start the link prober",
                          "long:If you check this, the Popwarden link prober will launch on startup. This detector "
                          "launches Popwarden when you are going on-line and closes Popwarden when you are going "
                          "off-line again (recommended for Dial Up users)");
    lblFileToStart = new QLabel(this);
    lblFileToStart->setObjectName("lblFileToStart");
    lblFileToStart->setWordWrap(true);
    lblFileToStart->setTextFormat(Qt::PlainText);

    // One option a row: the captions are long and the page is narrow.
    auto* soundRow2 = new QHBoxLayout;
    soundRow2->addWidget(chckbxUseKill);
    soundRow2->addWidget(pnlLogfile, 1);
    lay->addLayout(soundRow2);
    auto* checks = new QHBoxLayout;
    checks->addWidget(chckbxCloseWarning);
    checks->addSpacing(16);
    checks->addWidget(chckbxAutoCheck);
    checks->addStretch(1);
    lay->addLayout(checks);
    lay->addLayout(bossRow);
    auto* desktopKeysRow = new QHBoxLayout;
    desktopKeysRow->addSpacing(20);
    desktopKeysRow->addWidget(lblDesktopKeys, 1);
    lay->addLayout(desktopKeysRow);
    lay->addWidget(chckbxRunOnStartup);
    auto* probeRow = new QHBoxLayout;
    probeRow->addSpacing(20);
    probeRow->addWidget(chckbxLinkProbe, 1);
    lay->addLayout(probeRow);
    lay->addWidget(lblFileToStart);

    auto* ieLocGroup = new QGroupBox("[ Internet explorer location ]", this);
    auto* Panel1 = new QWidget(ieLocGroup);
    Panel1->setObjectName("Panel1");
    edtIELoc = MakeEdit(Panel1, "edtIELoc", 0);
    edtIELoc->setReadOnly(true);
    btnAutoIELoc = new QPushButton("Auto detect", ieLocGroup);
    btnAutoIELoc->setObjectName("btnAutoIELoc");
    Button5 = new QPushButton("...", ieLocGroup);
    Button5->setObjectName("Button5");
    Button5->setFixedWidth(30);
    auto* p1 = new QHBoxLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->addWidget(edtIELoc);
    auto* locRow = new QHBoxLayout(ieLocGroup);
    locRow->addWidget(Panel1, 1);
    locRow->addWidget(Button5);
    locRow->addWidget(btnAutoIELoc);
    lay->addWidget(ieLocGroup);
    // Tab goes as the row reads: the field, "...", "Auto detect".
    setTabOrder(edtIELoc, Button5);
    // Button5 was created after btnAutoIELoc, so the default order would visit them the other way
    // round.
    setTabOrder(Button5, btnAutoIELoc);

    auto* ieCapGroup = new QGroupBox("[ Internet explorer caption ]", this);
    edtIECap = MakeEdit(ieCapGroup, "edtIECap", 0);
    Button4 = new QPushButton("Auto detect", ieCapGroup);
    Button4->setObjectName("Button4");
    auto* capRow = new QHBoxLayout(ieCapGroup);
    capRow->addWidget(edtIECap, 1);
    capRow->addWidget(Button4);
    lay->addWidget(ieCapGroup);
    lay->addStretch(1);

    connect(chckbxUseKill, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetUseSound(on);
        Modified();
    });
    connect(btnSelectKill, &QToolButton::clicked, this, [this] { btnSelectKillClick(); });
    connect(spdbtnPlaySound, &QToolButton::clicked, this, [this] {
        // Plays what the field shows and tests the file again, as it may have gone since the
        // button was enabled.
        const std::string file = FromQ(edtKillName->text());
        if (IsFile(file)) work_.Host->Platform->system->playSound(file);
    });
    connect(chckbxCloseWarning, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetShowClosingMessage(on);
        Modified();
    });
    connect(chckbxAutoCheck, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetAutoUpdateCheck(on);
        Modified();
    });
    connect(chckbxBossKey, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetUseBossKey(on);
        Modified();
    });
    connect(cmbxBK1, &QComboBox::activated, this, [this](int i) {
        Copy().SettingsDialogWriteBossKey1(static_cast<std::uint8_t>(i));
        Modified();
    });
    connect(cmbxBK2, &QComboBox::activated, this, [this](int i) {
        if (i < 0 || i >= kBossKeyCount) return;
        Copy().SettingsDialogWriteBossKey2(BossKeyTable()[std::size_t(i)].VirtualKey);
        Modified();
    });
    connect(chckbxRunOnStartup, &QCheckBox::clicked, this, [this] { StartupClick(); });
    connect(chckbxLinkProbe, &QCheckBox::clicked, this, [this] { StartupClick(); });
    connect(btnAutoIELoc, &QPushButton::clicked, this, [this] { btnAutoIELocClick(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(edtIECap, &QLineEdit::textEdited, this, [this](const QString& text) {
        Copy().SetIECheck(FromQ(text));
        Modified();
    });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

// Turns the desktop's reach for watching keys into a hint for the user. An empty result means no
// hint is needed, and Fill then hides the label.
std::string TSettingsGeneralPage::DesktopKeysNote(platform::DesktopReach reach) {
    // A line of its own for each pair of commands: a command broken after one of its hyphens
    // reads as two.
    const char* const commands = "bind these commands to keys in the desktop's keyboard settings:\n"
                                 "popwarden --boss-key    popwarden --smart-kill\n"
                                 "popwarden --smart-undo    popwarden --smart-blacklist";
    switch (reach) {
    case platform::DesktopReach::Everything:
        return {};
    case platform::DesktopReach::X11ProgramsOnly:
        return std::string("Keys are seen here only while an X11 program has the keyboard: ") + commands;
    case platform::DesktopReach::BridgedPagesOnly:
        return std::string("The keyboard cannot be watched on this desktop: ") + commands;
    }
    return {};
}

// Walks the program folder and compares each name with SameText, so the match does not depend on
// the file system's own rules about letter case. A folder that is missing or cannot be read sets
// ec, which ends the loop, and the probe counts as not installed.
bool TSettingsGeneralPage::LinkProbeInstalled() const {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(work_.Host->ProgramFolder, ec), end; !ec && it != end; it.increment(ec))
        if (SameText(it->path().filename().string(), kLinkProbeFile) && it->is_regular_file(ec)) return true;
    return false;
}

// Gives the path for the label. Folder and file name are joined as they are, so ProgramFolder has
// to end with a separator. A ticked but disabled probe box does not count, and the program itself
// is named.
std::string TSettingsGeneralPage::ProgramStartupPath() const {
    if (chckbxLinkProbe->isChecked() && chckbxLinkProbe->isEnabled())
        return work_.Host->ProgramFolder + "LinkProbe.Exe";
    return work_.Host->ExePath;
}

// With an entry in the registry, the raw text does not last: StartupClick rewrites the label from
// the check boxes. Without one the label is left blank and the boxes stay as they are.
void TSettingsGeneralPage::ShowStartupEntry() {
    const std::string entry = GetRunAtStartup(*work_.Host->Platform->registry, kRunValueName);
    lblFileToStart->setText(ToQ(entry));
    if (!entry.empty()) {
        chckbxRunOnStartup->setChecked(true);
        StartupClick();
    }
}

// Brings the label and the probe box into agreement. Example: both boxes are ticked and the user
// clears the first. The label becomes kNotLaunching and the probe box is disabled; probe is false
// while that box is still ticked, so it is cleared and the method runs once more. The second pass
// finds the two equal and stops.
void TSettingsGeneralPage::StartupClick() {
    Modified();
    const std::string label = chckbxRunOnStartup->isChecked()
                                  ? "Windows will launch '" + ProgramStartupPath() + "' on startup!"
                                  : std::string(kNotLaunching);
    lblFileToStart->setText(ToQ(label));
    // The probe is on offer only as part of starting with Windows, and only while its caption
    // lacks the mark that Fill adds for a missing probe.
    chckbxLinkProbe->setEnabled(chckbxRunOnStartup->isChecked() &&
                                !chckbxLinkProbe->text().contains("Link probe not installed"));
    const bool probe = UpperCase(label).find("LINKPROBE.EXE") != std::string::npos;
    if (chckbxLinkProbe->isChecked() != probe) {
        chckbxLinkProbe->setChecked(probe);
        StartupClick();
    }
}

// Writes the choice to the registry. Paths are quoted so that blanks in them do not split the
// command, and the switches go with the program alone, not with the probe: C:\PW\PW.exe becomes
// "C:\PW\PW.exe" -nosplash -minimize.
void TSettingsGeneralPage::ApplyStartupEntry() {
    const std::string command = chckbxLinkProbe->isChecked() && chckbxLinkProbe->isEnabled()
                                    ? "\"" + work_.Host->ProgramFolder + "LinkProbe.Exe\""
                                    : "\"" + work_.Host->ExePath + "\" -nosplash -minimize";
    SetRunAtStartup(*work_.Host->Platform->registry, chckbxRunOnStartup->isChecked(), kRunValueName, command);
}

void TSettingsGeneralPage::Fill() {
    TSettings& s = Copy();
    const std::string note = DesktopKeysNote(work_.Host->Platform->Reach);
    lblDesktopKeys->setText(ToQ(note));
    lblDesktopKeys->setVisible(!note.empty());
    edtKillName->setText(ToQ(s.SoundToPlay()));
    chckbxBossKey->setChecked(s.UseBossKey());
    // A stored modifier beyond the list selects nothing: if the box held 7 names, a value of 7 or
    // more would become -1.
    cmbxBK1->setCurrentIndex(s.BossKey1() < cmbxBK1->count() ? s.BossKey1() : -1);
    if (auto i = BossKeyIndexOfVirtualKey(s.BossKey2())) cmbxBK2->setCurrentIndex(*i);
    chckbxUseKill->setChecked(s.UseSound());
    chckbxAutoCheck->setChecked(s.AutoUpdateCheck());
    // Sets the enabled state of the probe box. The label it writes is provisional and is replaced
    // from the registry further down, so this call has to come first.
    StartupClick();
    chckbxCloseWarning->setChecked(s.ShowClosingMessage());
    if (!LinkProbeInstalled()) {
        // Fill can run more than once, so the mark is added just the first time.
        if (!chckbxLinkProbe->text().contains(kNoLinkProbe))
            chckbxLinkProbe->setText(chckbxLinkProbe->text() + kNoLinkProbe);
        // StartupClick ran above, perhaps before the mark was in place, and may have enabled the
        // box.
        chckbxLinkProbe->setEnabled(false);
    }
    // Shows what the registry really holds, which may differ from what the boxes would produce. An
    // entry of blanks alone counts as none.
    const std::string entry = GetRunAtStartup(*work_.Host->Platform->registry, kRunValueName);
    const std::string label =
        Trim(entry).empty() ? std::string(kNotLaunching) : "Windows will launch '" + entry + "' on startup!";
    lblFileToStart->setText(ToQ(label));
    // An entry such as C:\PW\LinkProbe.Exe contains the name once in upper case, so the box is
    // ticked; kNotLaunching does not contain it and clears the box.
    chckbxLinkProbe->setChecked(UpperCase(label).find("LINKPROBE.EXE") != std::string::npos);
}

// Brings the controls in line with the copy and can be called repeatedly. The sound field has to
// be written before IsFile reads it, since the play button depends on the text shown.
void TSettingsGeneralPage::UpdateControls() {
    TSettings& s = Copy();
    chckbxUseKill->setChecked(s.UseSound());
    const QString sound = s.UseSound() ? ToQ(s.SoundToPlay()) : QString(kSoundOff);
    // setText moves the cursor and clears the undo history even for equal text, so the text fields
    // here are written only when they differ.
    if (edtKillName->text() != sound) edtKillName->setText(sound);
    SetEnabledPainted(edtKillName, s.UseSound());
    btnSelectKill->setEnabled(s.UseSound());
    const bool playable = IsFile(FromQ(edtKillName->text()));
    spdbtnPlaySound->setEnabled(playable);
    // A greyed button says why.
    const QString tip = playable ? QString("Play sound") : QString("There is no sound file to play");
    if (spdbtnPlaySound->toolTip() != tip) spdbtnPlaySound->setToolTip(tip);
    chckbxCloseWarning->setChecked(s.ShowClosingMessage());
    chckbxAutoCheck->setChecked(s.AutoUpdateCheck());
    chckbxBossKey->setChecked(s.UseBossKey());
    // No watcher, no combo to watch for: the desktop's shortcut is the key.
    const bool watched = work_.Host->Platform->Reach != platform::DesktopReach::BridgedPagesOnly;
    SetEnabledPainted(cmbxBK1, s.UseBossKey() && watched);
    SetEnabledPainted(cmbxBK2, s.UseBossKey() && watched);
    if (edtIELoc->text() != ToQ(s.IELocation())) edtIELoc->setText(ToQ(s.IELocation()));
    if (edtIECap->text() != ToQ(s.IECheck())) edtIECap->setText(ToQ(s.IECheck()));
}

// The field is not written here; UpdateControls takes the new path from the copy.
void TSettingsGeneralPage::btnSelectKillClick() {
    auto file =
        FileDialogs::Open(window(), "Select a sound file to use for this event...", "Wave files (*.wav)|*.wav", "wav");
    if (file) Copy().SetKillSound(*file);
    Modified();
}

// Looks up the browser's path in the registry. A path whose file is missing is still offered, with
// a different question. An empty path ends with a message, and any answer but Yes leaves the
// setting alone.
void TSettingsGeneralPage::btnAutoIELocClick() {
    const std::string path = GetIELocation(*work_.Host->Platform->registry);
    if (path.empty()) {
        MessageBoxes::Show("Could *NOT* find the internet explorer location! Please enter it manually using the "
                           "ellipse (...) button.",
                           "Error", MsgIcon::Error);
        return;
    }
    const std::string question =
        "Internet Explorer has been found at the following location: \r" + path + "\r\r" +
        (IsFile(path) ? "Would you like to change the setting?"
                      : "However, the file it is referring to does *NOT* exist! Would you like to change the "
                        "setting anyway?");
    if (MessageBoxes::Show(question, "Confirmation", MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) return;
    edtIELoc->setText(ToQ(path));
    Copy().SetIELocation(path);
    Modified();
}

// A cancelled file dialog changes nothing and does not mark the page; after a choice,
// UpdateControls shows the new path.
void TSettingsGeneralPage::Button5Click() {
    auto file =
        FileDialogs::Open(window(), "Manual selection of iexplore.exe",
                          "Internet Explorer|IExplore.exe|Any executeable (*.exe)|*.exe|All files(*.*)|*.*", "");
    if (!file) return;
    Copy().SetIELocation(*file);
    Modified();
}

// Looks for the browser caption and offers it for the check. When none is found it can open a
// browser window and start itself again a second later. Each further round needs another Yes, so a
// caption found, or any other answer, ends it.
void TSettingsGeneralPage::Button4Click() {
    const std::string caption = FindBrowserCaption(*work_.Host->Platform->windows);
    if (!caption.empty()) {
        if (MessageBoxes::Show("Popwarden has found the following caption for every internet explorer:\r\"" + caption +
                                   "\"\r\rWould you like to change the internet check to this caption?",
                               "Confirmation", MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes) {
            Copy().SetIECheck(caption);
            Modified();
        }
        return;
    }
    if (MessageBoxes::Show("Popwarden could *NOT* find the internet explorer caption. This is most likely because no "
                           "internet explorer windows are open.\r\rWould you like Popwarden to launch an internet "
                           "explorer window and try again?",
                           "Confirmation", MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    work_.Host->Platform->system->shellOpen("about:blank");
    // The browser needs a moment to put its window up; the dialog stays responsive meanwhile.
    QPointer<TSettingsGeneralPage> self(this);
    // Returning to the event loop instead of waiting here keeps the dialog alive. Qt drops the
    // call if the page, given as context, is destroyed; the QPointer check covers the same case
    // inside the call.
    QTimer::singleShot(1000, this, [self] {
        if (!self) return;
        if (QWidget* w = self->window()) {
            // The new browser window may cover the dialog, so it is brought forward before the
            // next question appears.
            w->raise();
            w->activateWindow();
        }
        self->Button4Click();
    });
}

} // namespace pw::app
