#pragma once
// The write page's buttons for the message codes: bold, italic, underline and size around the
// selected text, and the emoticons as a grid of their pictures. They only type codes into the
// editor: what is sent is the text as it stands.

#include <QString>
#include <QToolBar>

#include <string>

class QPlainTextEdit;

namespace pw::app {

class TMessageCodeBar : public QToolBar {
    Q_OBJECT
  public:
    // `pictureFolder` holds "data/emotions/" (trailing "/").
    TMessageCodeBar(QPlainTextEdit* editor, const std::string& pictureFolder, QWidget* parent);

    // Puts `open` before and `close` after the selection (or around the cursor) and keeps typing
    // between them.
    void Surround(const QString& open, const QString& close);
    void Insert(const QString& code);

  private:
    QPlainTextEdit* editor_;
};

} // namespace pw::app
