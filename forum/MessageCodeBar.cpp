/*
 * Builds a toolbar that types markup codes into a message editor: bold, italic and underline, a
 * menu of text sizes and a menu of emoticon pictures. The constructor creates all buttons and ties
 * each to its code. The paired codes go through Surround, which wraps the selection, and emoticons
 * go through Insert. Both work on the editor passed in, which must outlive the bar's use, and give
 * it the focus back so that typing can go on.
 */
#include "forum/MessageCodeBar.h"

#include "core/MarkupTables.h"
#include "ui/QtText.h"

#include <QAction>
#include <QGridLayout>
#include <QIcon>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>
#include <QWidgetAction>

#include <set>

namespace pw::app {

namespace {

constexpr int kEmoticonColumns = 8;

// The codes are kept in upper case; "(&AMP;)" reads better as it is usually typed.
QString TypedCode(const std::string& code) {
    // Only this one entity is changed to lower case; the rest of the code keeps its spelling.
    return ToQ(code).replace("&AMP;", "&amp;");
}

} // namespace

TMessageCodeBar::TMessageCodeBar(QPlainTextEdit* editor, const std::string& pictureFolder, QWidget* parent)
    : QToolBar(parent), editor_(editor) {
    setObjectName("tlbrCodes");
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    struct Style {
        const char* name;
        const char* caption;
        const char* open;
        const char* close;
        const char* tip;
    };
    const Style styles[] = {
        {"actnCodeBold", "B", "[B]", "[/B]", "Bold: [B]text[/B] (Ctrl+B)"},
        {"actnCodeItalic", "I", "[I]", "[/I]", "Italic: [I]text[/I] (Ctrl+I)"},
        {"actnCodeUnderline", "U", "[U]", "[/U]", "Underline: [U]text[/U] (Ctrl+U)"},
    };
    for (const Style& s : styles) {
        auto* a = addAction(s.caption);
        a->setObjectName(s.name);
        a->setToolTip(s.tip);
        // The caption doubles as the shortcut letter, and below it also picks the font style of
        // the button, so changing a caption changes all three.
        a->setShortcut(QKeySequence(QString("Ctrl+") + s.caption));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut context covers only widgets that hold the action, and their children.
        // Adding it to the editor makes Ctrl+B work while the user types there.
        editor->addAction(a);
        QFont f = font();
        f.setBold(s.caption[0] == 'B');
        f.setItalic(s.caption[0] == 'I');
        f.setUnderline(s.caption[0] == 'U');
        if (auto* b = qobject_cast<QToolButton*>(widgetForAction(a))) b->setFont(f);
        const QString open = s.open, close = s.close;
        connect(a, &QAction::triggered, this, [this, open, close] { Surround(open, close); });
    }

    auto* sizes = new QMenu(this);
    sizes->setObjectName("mnuCodeSize");
    for (int n = 1; n <= 5; ++n) {
        QAction* a = sizes->addAction(QString("Size %1%2").arg(n).arg(n == 2 ? " (normal)" : ""));
        a->setObjectName(QString("actnCodeSize%1").arg(n));
        connect(a, &QAction::triggered, this,
                [this, n] { Surround(QString("[SIZE=%1]").arg(n), "[/SIZE]"); });
    }
    auto* size = new QToolButton(this);
    size->setObjectName("btnCodeSize");
    size->setText("Size");
    size->setToolTip("Text size: [SIZE=1] (small) to [SIZE=5] (large), back with [/SIZE]");
    size->setMenu(sizes);
    size->setPopupMode(QToolButton::InstantPopup);
    addWidget(size);

    // The emoticons, one button per picture (codes that share a picture differ in spelling only).
    auto* grid = new QWidget(this);
    grid->setObjectName("pnlEmoticons");
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(4, 4, 4, 4);
    cells->setSpacing(2);
    auto* emoticons = new QMenu(this);
    emoticons->setObjectName("mnuEmoticons");
    std::set<std::string> pictures;
    // The tables are set up before Emotions() is read.
    InitMarkupTables();
    for (const TEmotion& e : Emotions()) {
        // insert reports false for a picture already seen, so the first code listed for a picture
        // gets the button and later ones are skipped.
        if (!pictures.insert(e.Image).second) continue;
        auto* b = new QToolButton(grid);
        b->setObjectName("btnEmoticon" + TypedCode(e.Code));
        b->setAutoRaise(true);
        b->setIcon(QIcon(ToQ(pictureFolder + kEmotionsFolder + e.Image)));
        b->setIconSize(QSize(19, 19));
        QString alt = ToQ(e.Alt);
        alt.remove('"');
        b->setToolTip(TypedCode(e.Code) + "  " + alt);
        const QString code = TypedCode(e.Code);
        connect(b, &QToolButton::clicked, this, [this, code, emoticons] {
            // A click on a widget inside a menu doesn't close the menu as a normal entry does, so
            // it is closed by hand.
            emoticons->close();
            Insert(code);
        });
        // Counted before the button is added, so n is its position: the ninth button has n = 8 and
        // goes to row 1, column 0.
        const int n = cells->count();
        cells->addWidget(b, n / kEmoticonColumns, n % kEmoticonColumns);
    }
    auto* gridAction = new QWidgetAction(emoticons);
    // The action takes over the grid widget and shows it as the menu's only entry.
    gridAction->setDefaultWidget(grid);
    emoticons->addAction(gridAction);
    auto* smiley = new QToolButton(this);
    smiley->setObjectName("btnEmoticons");
    smiley->setText("Emoticons");
    smiley->setIcon(QIcon(ToQ(pictureFolder + kEmotionsFolder + "regular_smile.gif")));
    smiley->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    smiley->setToolTip("Put an emoticon in the message");
    smiley->setMenu(emoticons);
    smiley->setPopupMode(QToolButton::InstantPopup);
    addWidget(smiley);
}

void TMessageCodeBar::Surround(const QString& open, const QString& close) {
    QTextCursor c = editor_->textCursor();
    QString selected = c.selectedText();
    // Qt returns line breaks in a selection as the paragraph separator U+2029; they are turned
    // back into newlines before the text is inserted again.
    selected.replace(QChar::ParagraphSeparator, '\n');
    c.insertText(open + selected + close);
    // With nothing selected the cursor goes back between the codes: after "[B][/B]" it moves 4
    // places left and stands behind "[B]".
    if (selected.isEmpty()) c.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, int(close.size()));
    // textCursor() returned a copy, so the moved position takes effect only when it is set back.
    editor_->setTextCursor(c);
    editor_->setFocus();
}

void TMessageCodeBar::Insert(const QString& code) {
    // Replaces the selection, if there is one. The copy of the cursor needn't be set back here, as
    // the editor's own cursor moves along with the inserted text.
    editor_->textCursor().insertText(code);
    editor_->setFocus();
}

} // namespace pw::app
