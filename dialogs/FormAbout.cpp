/*
 * Builds the About box and the credits screen hidden inside it. The scroller is a child placed by
 * hand over the normal layout. keyPressEvent matches Ctrl keys against the key word and calls
 * ShowCredits on its last letter; while the credits show, Ctrl with an arrow key stores a pending
 * change, which the scroller's stepped signal applies. Its command signal brings the CMD lines of
 * AboutCreditsLines back here to switch colour and font. Progress in the key word is shared by all
 * boxes and outlives them.
 */
#include "dialogs/FormAbout.h"

#include "ui/DialogParts.h"
#include "ui/QtText.h"
#include "ui/ScrollingCredits.h"
#include "system/Win32Calls.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace pw::app {

namespace {

// Counts from 1 and names the next letter to match; 5 means the four-letter word is complete. A
// half-typed word goes on in the next box opened.
int keyWordPosition = 1;

// The About box's picture: a browser pop-up being struck out, in the tray icon's colours.
QPixmap AboutPicture() {
    QPixmap pm(256, 128);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 128);
    sky.setColorAt(0, QColor(24, 48, 112));
    sky.setColorAt(1, QColor(90, 140, 220));
    p.fillRect(pm.rect(), sky);
    // Two windows behind, one in front.
    auto window = [&p](QRectF r, QColor title) {
        p.setPen(QPen(QColor(20, 20, 40), 1.5));
        p.setBrush(Qt::white);
        p.drawRect(r);
        p.setBrush(title);
        p.drawRect(QRectF(r.left(), r.top(), r.width(), 12));
    };
    window(QRectF(22, 20, 92, 64), QColor(150, 150, 170));
    window(QRectF(142, 30, 92, 64), QColor(150, 150, 170));
    const QRectF front(76, 40, 104, 72);
    window(front, QColor(200, 40, 40));
    p.setPen(QPen(QColor(210, 20, 20), 7, Qt::SolidLine, Qt::RoundCap));
    // The front window spans (76,40) to (180,112), so this stroke runs from (96,64) to (160,102)
    // and the next one mirrors it. Starting 24 below the top keeps the cross clear of the title
    // bar, which is 12 high.
    p.drawLine(front.topLeft() + QPointF(20, 24), front.bottomRight() - QPointF(20, 10));
    p.drawLine(QPointF(front.right() - 20, front.top() + 24), QPointF(front.left() + 20, front.bottom() - 10));
    return pm;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, const QFont& font) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    return l;
}

QFrame* Line(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

} // namespace

// What follows "CMD " has to be something scrlngcrdtsMainCommand knows; it ignores the rest. Sizes
// are written 8 above the point size, so "CMD SIZE 20" returns to the 12 points the constructor
// sets.
QStringList AboutCreditsLines() {
    return {
        "dude,",
        "you found the easteregg!",
        ":)",
        "",
        "CMD SIZE 28",
        "CMD CLWHITE",
        "Hbw Popwarden",
        "CMD SIZE 20",
        "CMD CLYELLOW",
        "",
        "it watches your browser windows",
        "and kills the pop-ups",
        "",
        "CMD CLGREEN",
        "caption and URL blacklists",
        "exclusion lists",
        "a smart engine that counts points",
        "safe smart: you decide",
        "a trash list to get windows back",
        "the boss key",
        "shared blacklists",
        "the .VERO forum and polls",
        "",
        "CMD CLBLUE",
        "CMD SIZE 24",
        "made by the Hbw crew",
        "CMD SIZE 20",
        "CMD CLFUCHSIA",
        "",
        "code, late nights and coffee",
        "the Hbw crew",
        "",
        "testing and bug hunting",
        "everybody on the .VERO forum",
        "",
        "CMD CLWHITE",
        "and you, for reading this far",
        "",
        "CMD CLRED",
        "hold CTRL and try the cursor keys",
        "",
        "",
    };
}

TfrmAbout::TfrmAbout(QWidget* parent, platform::System& system, const std::string& exePath)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmAbout");
    setWindowTitle("Popwarden - [About]");
    setFont(ProgramFont());

    // Where the heading fonts are missing, a narrow bold sans rather than whatever the font
    // system substitutes (often a symbol font).
    QFont impact;
    impact.setFamilies({"Impact", "Nimbus Sans Narrow", "DejaVu Sans Condensed", "DejaVu Sans"});
    impact.setBold(true);
    impact.setPointSize(14);
    auto* lblMaker = Label(this, "lblMaker", "Hbw", impact);
    // Each label holds its own copy of the font, so lblMaker keeps 14 points when the shared
    // variable changes.
    impact.setPointSize(24);
    auto* lblProduct = Label(this, "lblProduct", "Popwarden", impact);
    for (QLabel* l : {lblMaker, lblProduct})
        l->setAlignment(Qt::AlignHCenter);

    lblVersion = Label(this, "lblVersion", "Version ", font());
    lblVersion->setText(lblVersion->text() + "\t" + "1.50");
    lblBuild = Label(this, "lblBuild", "Build ", font());
    {
        std::vector<std::string> info;
        ReadVersionInfo(system, exePath, {}, info);
        lblBuild->setText(lblBuild->text() + "\t" + ToQ(GetVersionValue("FileVersion", info)));
    }

    auto* imgAbout = new QLabel(this);
    imgAbout->setObjectName("imgAbout");
    imgAbout->setPixmap(AboutPicture());
    imgAbout->setAlignment(Qt::AlignCenter);
    imgAbout->setFixedSize(256, 128);

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    // Enter still presses OK without focus, through QDialog's own key handling.
    btnOK->setDefault(true);
    // Not a tab stop: key presses must reach the box itself.
    btnOK->setFocusPolicy(Qt::NoFocus);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(10, 4, 10, 8);
    lay->setSpacing(2);
    lay->addWidget(lblMaker);
    lay->addWidget(lblProduct);
    auto* versions = new QVBoxLayout;
    versions->setContentsMargins(24, 0, 0, 0);
    versions->addWidget(lblVersion);
    versions->addWidget(lblBuild);
    lay->addLayout(versions);
    lay->addWidget(Line(this));
    lay->addWidget(imgAbout, 0, Qt::AlignHCenter);
    lay->addWidget(Line(this));
    lay->addStretch(1);
    lay->addWidget(btnOK, 0, Qt::AlignHCenter);

    // Kept out of the layout: it covers the box from the top left corner at its own size, which is
    // wider than the box until ShowCredits enlarges it.
    scrlngcrdtsMain = new TScrollingCredits(this);
    scrlngcrdtsMain->setObjectName("scrlngcrdtsMain");
    scrlngcrdtsMain->setGeometry(0, 0, kCreditsWidth, kCreditsHeight);
    QFont comic;
    comic.setFamilies({"Comic Sans MS", "URW Gothic", "DejaVu Sans"});
    comic.setPointSize(12);
    scrlngcrdtsMain->SetCreditsFont(comic);
    // Colours for the lines that come before the first colour command.
    scrlngcrdtsMain->SetColors(Qt::red, QColor(128, 0, 0));
    scrlngcrdtsMain->SetInterval(40);
    scrlngcrdtsMain->SetWaveAmplitude(0);
    scrlngcrdtsMain->SetPicture(AboutPicture());
    scrlngcrdtsMain->SetLines(AboutCreditsLines());
    // A child not hidden explicitly would appear together with the box.
    scrlngcrdtsMain->hide();
    connect(scrlngcrdtsMain, &TScrollingCredits::stepped, this, [this] { scrlngcrdtsMainTimer(); });
    connect(scrlngcrdtsMain, &TScrollingCredits::command, this,
            [this](const QString& c) { scrlngcrdtsMainCommand(c); });

    setFixedSize(kClientWidth, kClientHeight);
    setFocusPolicy(Qt::StrongFocus);
}

void TfrmAbout::Execute(QWidget* parent, platform::System& system, const std::string& exePath) {
    // Becomes null if the parent destroys the box while exec runs, which makes the delete
    // harmless.
    QPointer<TfrmAbout> box = new TfrmAbout(parent, system, exePath);
    CentreOnScreen(box);
    box->exec();
    delete box;
}

int TfrmAbout::KeyWordPosition() {
    return keyWordPosition;
}

void TfrmAbout::ResetKeyWordPosition() {
    keyWordPosition = 1;
}

void TfrmAbout::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
    // A modifier pressed on its own is no letter of the word: the word survives Ctrl being
    // pressed again between letters.
    const bool modifierAlone =
        key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta;
    if (ctrl && !modifierAlone) {
        const int len = int(std::strlen(kAboutKeyWord));
        // Qt's codes for letter keys are the upper-case ASCII codes, so the key compares directly
        // with the word. The length test comes first because at position 5 no letter is left to
        // compare.
        const bool match = keyWordPosition <= len && key == kAboutKeyWord[keyWordPosition - 1];
        if (match) {
            ++keyWordPosition;
            if (keyWordPosition == len + 1) ShowCredits();
            e->accept();
            return;
        }
        // A wrong key is not tried again as a first letter: after Z, a second Z resets to 1 and a
        // third is needed to reach 2.
        keyWordPosition = 1;
        if (scrlngcrdtsMain->isVisible()) {
            switch (key) {
            // A shorter interval scrolls faster, so Up subtracts. The value is stored, not added
            // up: of several presses between two steps the last one counts.
            case Qt::Key_Up: pendingInterval_ = -2; break;
            case Qt::Key_Down: pendingInterval_ = 2; break;
            case Qt::Key_Right: pendingWave_ = 2; break;
            case Qt::Key_Left: pendingWave_ = -2; break;
            default: break;
            }
        }
    }
    QDialog::keyPressEvent(e);
}

void TfrmAbout::ShowCredits() {
    // Resized before centring, which needs the final size. The scroller fills 289 of the 357
    // pixels in height; the 68 left below it keep the OK button in reach.
    setFixedSize(kCreditsWidth, kCreditsClientHeight);
    CentreOnScreen(this);
    scrlngcrdtsMain->setGeometry(0, 0, kCreditsWidth, kCreditsHeight);
    scrlngcrdtsMain->show();
    scrlngcrdtsMain->raise();
    scrlngcrdtsMain->SetAnimate(true);
}

void TfrmAbout::scrlngcrdtsMainTimer() {
    const int interval = scrlngcrdtsMain->Interval();
    // The limit is tested before the step. The bounds hold exactly because the interval starts at
    // 40 and moves by 2: 4 goes to 2 and stops there, whereas 3 would go to 1.
    if ((pendingInterval_ < 0 && interval > kMinInterval) || (pendingInterval_ > 0 && interval < kMaxInterval))
        scrlngcrdtsMain->SetInterval(interval + pendingInterval_);
    if (pendingWave_ != 0)
        scrlngcrdtsMain->SetWaveAmplitude(std::clamp(scrlngcrdtsMain->WaveAmplitude() + pendingWave_, 0, kMaxWave));
    // Cleared so that a key press acts on one step, not on all that follow.
    pendingInterval_ = 0;
    pendingWave_ = 0;
}

void TfrmAbout::scrlngcrdtsMainCommand(const QString& command) {
    const QString c = command.toUpper();
    struct Colours {
        const char* name;
        QColor text;
        QColor shade;
    };
    static const Colours kColours[] = {
        {"CLYELLOW", Qt::yellow, QColor(128, 128, 0)},     {"CLWHITE", Qt::white, QColor(64, 64, 64)},
        {"CLRED", Qt::red, QColor(128, 0, 0)},             {"CLGREEN", QColor(0, 255, 0), QColor(0, 128, 0)},
        {"CLBLUE", Qt::blue, QColor(0, 0, 128)},           {"CLFUCHSIA", QColor(255, 0, 255), QColor(128, 0, 128)},
    };
    for (const Colours& k : kColours) {
        if (c == k.name) {
            scrlngcrdtsMain->SetColors(k.text, k.shade);
            return;
        }
    }
    // Starts from the font in use, so a size change keeps the family and a name change keeps the
    // size.
    QFont f = scrlngcrdtsMain->CreditsFont();
    if (c.startsWith("SIZE ")) {
        bool ok = false;
        // "SIZE 28" gives 20 points, and the numbers 9 to 208 are accepted. Anything else leaves
        // the font as it is.
        const int n = command.mid(5).toInt(&ok);
        // A size Qt cannot draw is as invalid as a number that is none.
        if (ok && n - 8 >= 1 && n - 8 <= 200) {
            f.setPointSize(n - 8);
            scrlngcrdtsMain->SetCreditsFont(f);
        }
    } else if (c.startsWith("NAME ")) {
        // Taken from command, not from the upper-case copy, so the font name keeps its spelling.
        f.setFamilies({command.mid(5), "DejaVu Sans"});
        scrlngcrdtsMain->SetCreditsFont(f);
    }
}

} // namespace pw::app
