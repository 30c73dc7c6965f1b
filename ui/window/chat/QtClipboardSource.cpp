#include "ui/window/chat/QtClipboardSource.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QUrl>

#include "common/Exception.h"
#include "platform/BitmapCodec.h"

namespace quarvel {

namespace {

const QMimeData* ClipboardData() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

}  // namespace

std::vector<std::string> TQtClipboardSource::LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;  // a web address is no file to attach
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) files.push_back(path.toStdString());
    }
    return files;
}

std::vector<std::string> TQtClipboardSource::FileList() { return LocalFiles(ClipboardData()); }

bool TQtClipboardSource::HasText() {
    const QMimeData* data = ClipboardData();
    return data && data->hasText();
}

bool TQtClipboardSource::HasPicture() {
    const QMimeData* data = ClipboardData();
    return data && data->hasImage();
}

TClipboardPicture TQtClipboardSource::Picture() {
    const QMimeData* data = ClipboardData();
    TClipboardPicture picture;
    if (!data || !data->hasImage()) return picture;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return picture;
    // The bound of every picture we decode: a screenshot of several screens
    // stays far below it, a picture above it would need gigabytes once
    // converted and encoded.
    if (static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) > kMaxBitmapPixels)
        throw EQuarvel("Das Bild in der Zwischenablage ist zu groß (mehr als 100 Millionen Bildpunkte).");
    // 24 bits per pixel: transparency is dropped, as the pasted picture is a screenshot.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(rgb))
        throw EQuarvel("Das Bild aus der Zwischenablage konnte nicht als PNG gespeichert werden: " +
                       writer.errorString().toStdString());
    picture.Width = rgb.width();
    picture.Height = rgb.height();
    picture.Png.assign(png.constData(), static_cast<std::size_t>(png.size()));
    return picture;
}

}  // namespace quarvel
