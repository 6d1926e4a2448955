#include "display/GraphPicture.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

#include "core/Errors.h"

namespace orv {

namespace {
constexpr int kMargin = 6;

// Caption height for the widget's font.
int CaptionHeight(const QWidget& graph) { return QFontMetrics(graph.font()).height() + 2 * kMargin; }

// Draws the graph and the caption below it onto a painter whose device is the graph's width and
// the graph's height plus the caption.
void Paint(QWidget& graph, const QString& caption, QPainter& p) {
    const QSize size = graph.size();
    p.fillRect(QRect(0, 0, size.width(), size.height() + CaptionHeight(graph)), Qt::white);
    graph.render(&p, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    p.setPen(Qt::black);
    p.setFont(graph.font());
    // The caption is text from the operator's configuration (spectrum names): drawn as plain text.
    p.drawText(QRect(kMargin, size.height() + kMargin, size.width() - 2 * kMargin, CaptionHeight(graph) - 2 * kMargin),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
}
}  // namespace

QImage GraphPictureImage(QWidget& graph, const QString& caption) {
    QImage image(graph.width(), graph.height() + CaptionHeight(graph), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    Paint(graph, caption, p);
    p.end();
    return image;
}

bool SaveGraphPicture(QWidget& graph, const QString& caption, const QString& path, QString* error,
                      const std::vector<FileIdentity>& keep) {
    auto fail = [&](const QString& what) {
        if (error) *error = what;
        return false;
    };
    if (path.isEmpty()) return fail(QStringLiteral("No file name was given for the picture."));
    // Drawn into memory and written as a whole through the file writer: a picture never replaces a
    // FIFO, a device or a file of the program's own, and a failure leaves no half-written file.
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setOutputDevice(&bytes);
        const QSize size(graph.width(), graph.height() + CaptionHeight(graph));
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(caption);
        QPainter p;
        if (!p.begin(&svg))
            return fail(QStringLiteral("Cannot write the picture %1. Choose another folder or file name.").arg(path));
        Paint(graph, caption, p);
        p.end();
    } else if (!GraphPictureImage(graph, caption).save(&bytes, "PNG")) {
        return fail(QStringLiteral("Cannot write the picture %1.").arg(path));
    }
    try {
        const QByteArray& data = bytes.data();
        ReplaceFile(path.toStdString(), std::string(data.constData(), static_cast<std::size_t>(data.size())), keep);
    } catch (const OrvError& e) {
        return fail(QStringLiteral("Cannot write the picture %1: %2. Choose another folder or file name, and check "
                                   "that the disk is not full.")
                        .arg(path, QString::fromStdString(e.Description())));
    }
    return true;
}

}  // namespace orv
