#include "ui/PageBrowser.h"

#include "base/SafeFile.h"
#include "ui/QtText.h"

#include <QDesktopServices>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <vector>

namespace pw::app {

namespace {
// Far above any emoticon; a page cannot make the window read a large file as a picture.
constexpr std::uint64_t kMaxPictureBytes = 1u << 20;
} // namespace

TPageBrowser::TPageBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (IsWebLink(url)) QDesktopServices::openUrl(url);
    });
}

bool TPageBrowser::IsWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

void TPageBrowser::ShowFile(const std::string& path) {
    std::optional<std::string> bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const std::exception&) {
    }
    setHtml(ToQ(bytes.value_or(std::string())));
    // Collected first: changing a format may join or split the fragments being walked.
    struct TPlain {
        int Position, Length;
        QTextCharFormat Format;
    };
    std::vector<TPlain> plain;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || IsWebLink(QUrl(format.anchorHref()))) continue;
            format.setAnchor(false);
            format.setAnchorHref(QString());
            format.clearForeground();
            format.setFontUnderline(false);
            plain.push_back({fragment.position(), fragment.length(), format});
        }
    }
    for (const TPlain& p : plain) {
        QTextCursor cursor(document());
        cursor.setPosition(p.Position);
        cursor.setPosition(p.Position + p.Length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(p.Format);
    }
}

namespace {
// What a refused resource loads as: something, but empty. Given nothing, the document would
// open the name as a file itself (a FIFO or /dev/zero then hangs or ends the program).
QVariant Nothing(int type) {
    if (type == QTextDocument::ImageResource) return QImage();
    if (type == QTextDocument::StyleSheetResource || type == QTextDocument::HtmlResource ||
        type == QTextDocument::MarkdownResource)
        return QString();
    return QByteArray();
}
} // namespace

QVariant TPageBrowser::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource) return Nothing(type);
    // A bare relative name: no scheme, no host, not from the root, never climbing out.
    if (!name.scheme().isEmpty() || !name.host().isEmpty() || name.hasQuery()) return Nothing(type);
    const std::string relative = name.path().toStdString();
    if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos)
        return Nothing(type);
    for (std::size_t at = 0; at <= relative.size();) {
        const std::size_t slash = std::min(relative.find('/', at), relative.size());
        if (relative.compare(at, slash - at, "..") == 0 && slash - at == 2) return Nothing(type);
        at = slash + 1;
    }
    for (const std::string& folder : pictureFolders_) {
        std::string path = folder;
        if (!path.empty() && path.back() != '/') path += '/';
        path += relative;
        try {
            // Regular files only: a FIFO or a device is never opened for reading.
            if (auto bytes = ReadFileBytes(path, kMaxPictureBytes))
                return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
        } catch (const std::exception&) {
        }
    }
    return Nothing(type);
}

} // namespace pw::app
