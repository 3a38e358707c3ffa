/*
 * Ties the minimise and close choices, two check boxes and three list colours to the dialog's
 * working copy of the settings. Choices by the user arrive through `activated` and `clicked`,
 * which Qt does not emit for changes made in code, so Fill and UpdateControls can set controls
 * without marking the dialog modified. A picked colour runs through ColourChosen, SelectColour and
 * StoreColour; "&Default" uses the last two directly. Each colour box also keeps its last accepted
 * colour in a dynamic property named "colour", which is what a cancelled picker goes back to.
 */
#include "dialogs/SettingsLayoutPage.h"

#include "ui/Hints.h"
#include "ui/SettingsColours.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace pw::app {

namespace {

// Goes into each colour box first, so it has index 0, and ColourChosen recognises it by that index
// and not by its text.
constexpr const char* kCustom = "Custom...";
constexpr int kValueRole = Qt::UserRole;

// drawRect with a one-pixel pen covers one pixel more than the given width and height, so 15 by 11
// frames the full 16 by 12 pixmap. The painter is a temporary that ends with its statement, so
// painting is over before the icon is made from the pixmap.
QIcon Swatch(const QColor& c) {
    QPixmap p(16, 12);
    p.fill(c);
    QPainter(&p).drawRect(0, 0, 15, 11);
    return QIcon(p);
}

// Stores each colour's number as the item's data, in the default user role that findData and
// currentData read later. "Custom..." gets no data, so a search for a colour number cannot match
// it.
QComboBox* ColourBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setMaxVisibleItems(16);
    box->addItem(kCustom);
    for (const auto& c : NamedColours())
        box->addItem(Swatch(ToQColor(c.Value, parent->palette())), c.Name, QVariant(c.Value));
    return box;
}

} // namespace

TSettingsLayoutPage::TSettingsLayoutPage(TSettingsWork& work, QWidget* parent)
    : TSettingsPage(work, "tbshtLayout", parent) {
    AddHeading("Layout", "(control the layout of Popwarden)");
    // The cast relies on the base constructor having installed a QVBoxLayout.
    auto* lay = static_cast<QVBoxLayout*>(layout());

    cmbxMinButton = new QComboBox(this);
    cmbxMinButton->setObjectName("cmbxMinButton");
    // The order of the entries is the stored value: 0 is the first text, 1 the second. Reordering
    // them would change the meaning of saved settings; the same goes for the close box.
    cmbxMinButton->addItems({"Minimize PW", "Minimize PW to the system tray"});
    cmbxCloseButton = new QComboBox(this);
    cmbxCloseButton->setObjectName("cmbxCloseButton");
    cmbxCloseButton->addItems({"Minimize PW to the system tray", "Shutdown PW"});
    auto* buttons = new QGridLayout;
    buttons->addWidget(new QLabel("The minimize button should", this), 0, 0);
    buttons->addWidget(cmbxMinButton, 0, 1);
    buttons->addWidget(new QLabel("The close button should", this), 1, 0);
    buttons->addWidget(cmbxCloseButton, 1, 1);
    buttons->setColumnStretch(2, 1);
    lay->addLayout(buttons);

    chckbxClassicLayout = new QCheckBox("Use 'classic' layout", this);
    chckbxClassicLayout->setObjectName("chckbxClassicLayout");
    chckbxAlternativeHints = new QCheckBox("Use alternative hint pop-ups (WinME, 2k and XP only)", this);
    chckbxAlternativeHints->setObjectName("chckbxAlternativeHints");
    SetHint(chckbxAlternativeHints,
            "long:Show an alternative hint pop-up window, like MSN messenger (only applies to WinME, 2k or XP)");
    lay->addWidget(chckbxClassicLayout);
    lay->addWidget(chckbxAlternativeHints);

    auto* colours = new QGroupBox("[ List colors ]", this);
    stclrscmbForeNorm = ColourBox(colours, "stclrscmbForeNorm");
    stclrscmbForeSpec = ColourBox(colours, "stclrscmbForeSpec");
    stclrscmbBack = ColourBox(colours, "stclrscmbBack");
    auto* note =
        new QLabel("Select 'Custom...' to pop-up a window in which you can select practically ANY color!", colours);
    note->setObjectName("lblCustomNote");
    note->setWordWrap(true);
    QFont f = note->font();
    f.setBold(true);
    f.setItalic(true);
    note->setFont(f);
    note->setEnabled(false);
    auto* Button6 = new QPushButton("&Default", colours);
    Button6->setObjectName("Button6");
    auto* grid = new QGridLayout(colours);
    grid->addWidget(new QLabel("List foreground normal", colours), 0, 0);
    grid->addWidget(stclrscmbForeNorm, 0, 1);
    grid->addWidget(new QLabel("List foreground special", colours), 1, 0);
    grid->addWidget(stclrscmbForeSpec, 1, 1);
    grid->addWidget(new QLabel("List background", colours), 2, 0);
    grid->addWidget(stclrscmbBack, 2, 1);
    grid->addWidget(note, 3, 0, 1, 2);
    grid->addWidget(Button6, 4, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    lay->addWidget(colours);
    lay->addStretch(1);

    connect(cmbxMinButton, &QComboBox::activated, this, [this](int i) {
        Copy().SetSystemMenuMinimize(i);
        Modified();
    });
    connect(cmbxCloseButton, &QComboBox::activated, this, [this](int i) {
        Copy().SetSystemMenuClose(i);
        Modified();
    });
    connect(chckbxClassicLayout, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetUseClassicLayout(on);
        Modified();
    });
    connect(chckbxAlternativeHints, &QCheckBox::clicked, this, [this](bool on) {
        Copy().SetAlternativeHints(on);
        Modified();
    });
    // The box is captured by value, so each connection keeps its own box after the loop variable
    // has moved on.
    for (QComboBox* box : {stclrscmbForeNorm, stclrscmbForeSpec, stclrscmbBack})
        connect(box, &QComboBox::activated, this, [this, box](int i) { ColourChosen(box, i); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
}

// Selects without storing: setCurrentIndex does not emit `activated`, so callers that want the
// working copy changed must call StoreColour afterwards. A colour added once is found by its data
// the next time, so it is not listed twice. For example, 255 without a name is listed as
// "$000000FF": eight hex digits, padded with zeros.
void TSettingsLayoutPage::SelectColour(QComboBox* box, TSettingsColour colour) {
    int at = box->findData(QVariant(colour));
    if (at < 0) {
        // A colour without a name is listed by its value, as the colour boxes write it.
        box->addItem(Swatch(ToQColor(colour, box->palette())),
                     QString("$%1").arg(static_cast<uint>(colour), 8, 16, QChar('0')).toUpper(), QVariant(colour));
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
}

// An entry without data, or no selection, reads as 0 because an invalid QVariant converts to 0.
TSettingsColour TSettingsLayoutPage::SelectedColour(const QComboBox* box) {
    return static_cast<TSettingsColour>(box->currentData().toInt());
}

// A named entry goes straight to StoreColour; index 0 opens the picker first. The box already
// shows "Custom..." when this runs, so the earlier choice has to come from the "colour" property.
void TSettingsLayoutPage::ColourChosen(QComboBox* box, int index) {
    if (index == 0) {
        const QColor now = ToQColor(SelectedColour(box), palette());
        const QColor chosen = QColorDialog::getColor(now, window(), "Color");
        // The box shows the colour it had when the picker is cancelled.
        const auto previous = box->property("colour");
        // A cancelled picker returns an invalid colour. Returning here skips StoreColour, so
        // neither the working copy nor the modified state changes.
        if (!chosen.isValid()) {
            SelectColour(box, previous.isValid() ? previous.toInt() : SelectedColour(box));
            return;
        }
        SelectColour(box, FromQColor(chosen));
    }
    StoreColour(box);
}

void TSettingsLayoutPage::StoreColour(QComboBox* box) {
    // Set before the visibility test, so the property follows the box even when nothing is written
    // to the working copy.
    box->setProperty("colour", QVariant(SelectedColour(box)));
    if (!work_.IsVisible()) return;
    const TSettingsColour c = SelectedColour(box);
    if (box == stclrscmbForeNorm) Copy().SetListForegroundNormal(c);
    if (box == stclrscmbForeSpec) Copy().SetListForegroundSpecial(c);
    if (box == stclrscmbBack) Copy().SetListBackground(c);
    Modified();
}

void TSettingsLayoutPage::Fill() {
    TSettings& s = Copy();
    // A stored value outside 0 to 1 selects nothing: 5, for instance, leaves the box blank, and
    // the working copy keeps the 5 until the user picks an entry.
    cmbxMinButton->setCurrentIndex(s.SystemMenuMinimize() >= 0 && s.SystemMenuMinimize() < 2 ? s.SystemMenuMinimize()
                                                                                             : -1);
    cmbxCloseButton->setCurrentIndex(s.SystemMenuClose() >= 0 && s.SystemMenuClose() < 2 ? s.SystemMenuClose() : -1);
    for (auto [box, colour] :
         {std::pair{stclrscmbForeNorm, s.ListForegroundNormal()},
          std::pair{stclrscmbForeSpec, s.ListForegroundSpecial()}, std::pair{stclrscmbBack, s.ListBackground()}}) {
        SelectColour(box, colour);
        // The property is set here directly instead of through StoreColour, which could write the
        // copy and mark the dialog modified while it is only being filled.
        box->setProperty("colour", QVariant(colour));
    }
}

// Refreshes the check boxes only; the combo boxes are set by Fill and then changed by the user or
// by Button6Click.
void TSettingsLayoutPage::UpdateControls() {
    chckbxClassicLayout->setChecked(Copy().UseClassicLayout());
    chckbxAlternativeHints->setChecked(Copy().AlternativeHints());
}

// Selects the three defaults first and then stores them one by one, so the working copy changes
// only while the dialog is visible, as with a picked colour.
void TSettingsLayoutPage::Button6Click() {
    SelectColour(stclrscmbForeNorm, kColourWindowText);
    SelectColour(stclrscmbForeSpec, kColourBlue);
    SelectColour(stclrscmbBack, kColourWindow);
    for (QComboBox* box : {stclrscmbForeNorm, stclrscmbForeSpec, stclrscmbBack})
        StoreColour(box);
}

} // namespace pw::app
