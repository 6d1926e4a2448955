#include "KvlPicture.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kvl {

namespace {
// The column tiles of the comparison with what is shown: narrow enough that the columns of a
// spectrum's peaks do not take the rows of the whole width with them, wide enough that it is a
// few long memcmp per row.
constexpr int kTileShift = 6;
constexpr int kTile = 1 << kTileShift;
// Coordinates beyond this many pixels are off any surface; clamping keeps the conversion to int
// defined and the rasteriser's clipping exact enough.
constexpr double kPixelLimit = 1.0e6;
}  // namespace

KvlPicture::KvlPicture(QWidget* parent, const QString& name, KvlColor back, KvlColor fore)
    : QWidget(parent), back_(back), fore_(fore) {
    setObjectName(name);
    // The image covers the whole widget; nothing underneath needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ops_.reserve(1024);
}

void KvlPicture::setTwipsPerPixel(double tx, double ty) {
    tx_ = tx;
    ty_ = ty;
    invTx_ = 1.0 / tx;
    invTy_ = 1.0 / ty;
}

void KvlPicture::setSurfaceFont(const QFont& f) {
    font_ = f;
    setFont(f);
}

void KvlPicture::resetImage() {
    endPainting();
    const QSize s = size().expandedTo(QSize(0, 0));
    if (image_.size() != s) {
        image_ = QImage(s, QImage::Format_RGB32);
        // Text drawn into the image has the size it has on the screen.
        const int dpm = static_cast<int>(std::lround(1440.0 / tx_ * 10000.0 / 254.0));
        if (!image_.isNull()) {
            image_.setDotsPerMeterX(dpm);
            image_.setDotsPerMeterY(static_cast<int>(std::lround(1440.0 / ty_ * 10000.0 / 254.0)));
        }
    }
    // The image is never shared (surfaceImage hands out deep copies), so this pointer stays valid
    // until the next reallocation.
    bits_ = image_.isNull() ? nullptr : image_.bits();
    bytesPerLine_ = image_.bytesPerLine();
    resetSpans();
    cls();
}

void KvlPicture::resetSpans() {
    const auto tiles = static_cast<std::size_t>((image_.width() + kTile - 1) / kTile);
    // A new image holds anything: all of it may differ from the background and from the screen.
    changed_.assign(tiles, Span{});
    ink_.assign(tiles, Span{});
    for (std::size_t i = 0; i < tiles; ++i) {
        changed_[i].add(0, image_.height() - 1);
        ink_[i].add(0, image_.height() - 1);
    }
}

void KvlPicture::spanTouched(int left, int top, int right, int bottom) {
    if (changed_.empty() || right < 0 || bottom < 0 || left >= image_.width() || top >= image_.height()) return;
    const auto last = static_cast<int>(changed_.size()) - 1;
    const int first = std::clamp(left, 0, image_.width() - 1) >> kTileShift;
    const int end = std::min(std::clamp(right, 0, image_.width() - 1) >> kTileShift, last);
    const int t = std::max(top, 0);
    const int b = std::min(bottom, image_.height() - 1);
    for (int i = first; i <= end; ++i) {
        changed_[static_cast<std::size_t>(i)].add(t, b);
        ink_[static_cast<std::size_t>(i)].add(t, b);
    }
}

void KvlPicture::spanCleared() {
    for (std::size_t i = 0; i < ink_.size(); ++i) {
        if (ink_[i].top <= ink_[i].bottom) changed_[i].add(ink_[i].top, ink_[i].bottom);
        ink_[i] = Span{};
    }
}

int KvlPicture::px(double x) const {
    const double p = std::floor(x * invTx_);
    return static_cast<int>(std::clamp(p, -kPixelLimit, kPixelLimit));
}

int KvlPicture::py(double y) const {
    const double p = std::floor(y * invTy_);
    return static_cast<int>(std::clamp(p, -kPixelLimit, kPixelLimit));
}

QPainter& KvlPicture::painter() {
    if (!painter_.isActive()) {
        painter_.begin(&image_);
        painter_.setRenderHint(QPainter::Antialiasing, false);
        penColor_.reset();
    }
    return painter_;
}

void KvlPicture::usePen(KvlColor c) {
    const KvlColor rgb = c & 0xFFFFFF;
    if (penColor_ != rgb) {
        // Width 0: the one-pixel cosmetic pen, the rasteriser's fastest line path.
        painter_.setPen(QPen(toQColor(rgb), 0));
        penColor_ = rgb;
    }
}

void KvlPicture::endPainting() {
    if (painter_.isActive()) painter_.end();
    penColor_.reset();
}

void KvlPicture::touched(int left, int top, int right, int bottom) {
    spanTouched(left, top, right, bottom);
    noteDirty(left, top, right, bottom);
}

void KvlPicture::noteDirty(int left, int top, int right, int bottom) {
    ++revision_;
    // Inside a batch only the bounds grow (a spectrum makes thousands of calls); the margin and the
    // clip to the image come once, when it is shown.
    dirtyLeft_ = std::min(dirtyLeft_, left);
    dirtyTop_ = std::min(dirtyTop_, top);
    dirtyRight_ = std::max(dirtyRight_, right);
    dirtyBottom_ = std::max(dirtyBottom_, bottom);
    if (batchDepth_ == 0) showChanges();
}

void KvlPicture::showChanges() {
    endPainting();
    if (dirtyLeft_ > dirtyRight_ || dirtyTop_ > dirtyBottom_) return;
    // A pixel of margin on every side: the bounds come from rounded coordinates.
    const QRect r =
        QRect(QPoint(dirtyLeft_ - 1, dirtyTop_ - 1), QPoint(dirtyRight_ + 1, dirtyBottom_ + 1)) & image_.rect();
    dirtyLeft_ = dirtyTop_ = std::numeric_limits<int>::max();
    dirtyRight_ = dirtyBottom_ = std::numeric_limits<int>::min();
    if (r.isEmpty()) return;
    // The comparison with what is shown waits for the event loop: a host clears and draws the
    // picture again in separate calls, and only what the last of them left counts.
    pendingRect_ |= r;
    if (comparePending_) return;
    comparePending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { showChanged(); }, Qt::QueuedConnection);
}

void KvlPicture::showChanged() {
    comparePending_ = false;
    endPainting();
    const QRect r = pendingRect_ & image_.rect();
    pendingRect_ = QRect();
    if (r.isEmpty()) return;
    const QRegion changed = takeChanged(r);
    // Painted now rather than at a later update request: the host's drawing is over, and the
    // change reaches the screen within the same pass of the event loop as before.
    if (!changed.isEmpty()) repaint(changed);
}

QRegion KvlPicture::takeChanged(const QRect& r) {
    if (shown_.size() != image_.size() || shown_.format() != image_.format()) {
        // Nothing of this image has been shown yet.
        shown_ = image_.copy();
        for (Span& c : changed_) c = Span{};
        return QRegion(r);
    }
    QRegion out;
    for (std::size_t i = 0; i < changed_.size(); ++i) {
        Span& span = changed_[i];
        const int x0 = static_cast<int>(i) << kTileShift;
        const int x1 = std::min(x0 + kTile - 1, image_.width() - 1);
        const int from = std::max(span.top, 0);
        const int to = std::min(span.bottom, image_.height() - 1);
        span = Span{};
        if (x0 > x1 || from > to) continue;
        const auto bytes = static_cast<std::size_t>(x1 - x0 + 1) * sizeof(QRgb);
        int top = -1;
        int bottom = -1;
        int left = x1 - x0;
        int right = 0;
        for (int y = from; y <= to; ++y) {
            const auto* now = reinterpret_cast<const QRgb*>(image_.constScanLine(y)) + x0;
            const auto* was = reinterpret_cast<const QRgb*>(shown_.constScanLine(y)) + x0;
            if (std::memcmp(now, was, bytes) == 0) continue;
            if (top < 0) top = y;
            bottom = y;
            // The columns too: widgets may lie over the picture beside a change (the scroll bars
            // over dspCrs's strips), and painting the picture there paints them as well.
            int l = 0;
            while (now[l] == was[l]) ++l;
            int e = x1 - x0;
            while (now[e] == was[e]) --e;
            left = std::min(left, l);
            right = std::max(right, e);
        }
        if (top < 0) continue;
        const QRect tile(QPoint(x0 + left, top), QPoint(x0 + right, bottom));
        markShown(tile);
        out += tile;
    }
    return out;
}

void KvlPicture::markShown(const QRect& r) {
    const auto bytes = static_cast<std::size_t>(r.width()) * sizeof(QRgb);
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(reinterpret_cast<QRgb*>(shown_.scanLine(y)) + r.left(),
                    reinterpret_cast<const QRgb*>(image_.constScanLine(y)) + r.left(), bytes);
}

KvlPicture::Batch::~Batch() {
    if (--p_.batchDepth_ == 0) p_.showChanges();
}

void KvlPicture::record(KvlDrawOp::Kind kind, double x1, double y1, double x2, double y2, KvlColor c,
                        const QString& text) {
    KvlDrawOp& op = ops_.emplace_back();
    op.kind = kind;
    op.x1 = x1;
    op.y1 = y1;
    op.x2 = x2;
    op.y2 = y2;
    op.color = c;
    op.text = text;
}

void KvlPicture::setForeColor(KvlColor c) {
    fore_ = c;
    if (recording_) record(KvlDrawOp::Kind::ForeColor, 0, 0, 0, 0, c);
}

void KvlPicture::cls() {
    curX_ = 0;
    curY_ = 0;
    if (recording_) record(KvlDrawOp::Kind::Clear, 0, 0, 0, 0, back_);
    if (image_.isNull()) return;
    if (painter_.isActive()) painter_.fillRect(image_.rect(), toQColor(back_));
    else image_.fill(toQRgb(back_));
    // Only what was drawn since the last clear changes; the spans know where that is.
    spanCleared();
    noteDirty(0, 0, image_.width() - 1, image_.height() - 1);
}

void KvlPicture::pset(float x, float y, KvlColor c) {
    curX_ = x;
    curY_ = y;
    if (invisible_) return;
    if (recording_) record(KvlDrawOp::Kind::Point, x, y, x, y, c);
    const int ix = px(x), iy = py(y);
    if (bits_ && ix >= 0 && iy >= 0 && ix < image_.width() && iy < image_.height()) {
        // A single pixel is written directly: a painter call per point costs several times more.
        reinterpret_cast<QRgb*>(bits_ + iy * bytesPerLine_)[ix] = toQRgb(c);
        touched(ix, iy, ix, iy);
    }
}

void KvlPicture::lineTo(float x, float y, KvlColor c) {
    line(static_cast<float>(curX_), static_cast<float>(curY_), x, y, c);
}

void KvlPicture::line(float x1, float y1, float x2, float y2, KvlColor c) {
    curX_ = x2;
    curY_ = y2;
    if (invisible_) return;
    if (recording_) record(KvlDrawOp::Kind::Line, x1, y1, x2, y2, c);
    if (image_.isNull()) return;
    const int ax = px(x1), ay = py(y1), bx = px(x2), by = py(y2);
    const int w = image_.width(), h = image_.height();
    if (ax >= 0 && ax < w && bx >= 0 && bx < w && ay >= 0 && ay < h && by >= 0 && by < h) {
        rasterLine(ax, ay, bx, by, toQRgb(c));
    } else {
        // Lines that leave the surface are rare; the painter clips them.
        QPainter& p = painter();
        usePen(c);
        p.drawLine(ax, ay, bx, by);
    }
    touched(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
}

void KvlPicture::rasterLine(int x0, int y0, int x1, int y1, QRgb c) {
    // Bresenham, both end points included, as the painter's one-pixel cosmetic pen draws them. A
    // painter call costs several hundred nanoseconds before it sets a pixel; a spectrum makes
    // thousands of mostly tiny segments, so they are set here directly.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0);
    const qsizetype sy = y0 < y1 ? bytesPerLine_ : -bytesPerLine_;
    uchar* row = bits_ + y0 * bytesPerLine_;
    const uchar* const lastRow = bits_ + y1 * bytesPerLine_;
    int x = x0;
    int err = dx + dy;
    for (;;) {
        reinterpret_cast<QRgb*>(row)[x] = c;
        if (x == x1 && row == lastRow) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            row += sy;
        }
    }
}

void KvlPicture::fill(float x1, float y1, float x2, float y2, KvlColor c) {
    curX_ = x2;
    curY_ = y2;
    if (recording_) record(KvlDrawOp::Kind::Fill, x1, y1, x2, y2, c);
    if (image_.isNull()) return;
    const int l = std::min(px(x1), px(x2)), r = std::max(px(x1), px(x2));
    const int t = std::min(py(y1), py(y2)), b = std::max(py(y1), py(y2));
    QPainter& p = painter();
    p.fillRect(QRect(QPoint(l, t), QPoint(r, b)), toQColor(c));
    touched(l, t, r, b);
}

QFontMetricsF KvlPicture::metrics() const {
    if (!image_.isNull()) return QFontMetricsF(font_, const_cast<QImage*>(&image_));
    // Before the first layout there is no image yet; one pixel of the same resolution measures alike.
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(static_cast<int>(std::lround(1440.0 / tx_ * 10000.0 / 254.0)));
    probe.setDotsPerMeterY(static_cast<int>(std::lround(1440.0 / ty_ * 10000.0 / 254.0)));
    return QFontMetricsF(font_, &probe);
}

double KvlPicture::textHeight(const QString& text) const {
    Q_UNUSED(text);
    return metrics().height() * ty_;
}

double KvlPicture::textWidth(const QString& text) const { return metrics().horizontalAdvance(text) * tx_; }

void KvlPicture::textAt(float x, float y, const QString& text) {
    if (recording_) record(KvlDrawOp::Kind::Text, x, y, x + textWidth(text), y + textHeight(text), fore_, text);
    if (image_.isNull()) return;
    QPainter& p = painter();
    p.setFont(font_);
    usePen(fore_);
    QFontMetricsF fm(font_, &image_);
    p.drawText(QPointF(px(x), py(y) + fm.ascent()), text);
    // A glyph may reach beyond its advance box; text is rare enough to show the whole picture anew.
    touchedAll();
}

void KvlPicture::print(const QString& text) {
    if (recording_) record(KvlDrawOp::Kind::Text, curX_, curY_, curX_, curY_, fore_, text);
    const double h = textHeight(text);
    if (!image_.isNull() && !invisible_) {
        QPainter& p = painter();
        p.setFont(font_);
        usePen(fore_);
        QFontMetricsF fm(font_, &image_);
        p.drawText(QPointF(px(curX_), py(curY_) + fm.ascent()), text);
        touchedAll();
    }
    curX_ = 0;
    curY_ += h;
}

void KvlPicture::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect r = event->rect();
    if (image_.isNull()) return;
    p.drawImage(r.topLeft(), image_, r);
    // What is painted now is what the screen shows, also when the image changed since it was
    // last handed to update() (a paint while a host call draws).
    if (shown_.size() != image_.size() || shown_.format() != image_.format()) return;
    for (const QRect& part : event->region()) {
        const QRect inside = part & image_.rect();
        if (!inside.isEmpty()) markShown(inside);
    }
}

void KvlPicture::mouseReleaseEvent(QMouseEvent* event) {
    if (onLeftUp && event->button() == Qt::LeftButton) {
        const QPointF pos = event->position();
        onLeftUp(pos.x() * tx_, pos.y() * ty_);
    }
    event->accept();
}

void KvlPicture::wheelEvent(QWheelEvent* event) {
    if (!onWheel) {
        event->ignore();
        return;
    }
    const QPointF pos = event->position();
    onWheel(event->angleDelta().y(), pos.x() * tx_, pos.y() * ty_);
    event->accept();
}

void KvlPicture::mousePressEvent(QMouseEvent* event) {
    if (onMouseDown) {
        const QPointF pos = event->position();
        onMouseDown(pos.x() * tx_, pos.y() * ty_);
    }
    event->accept();
}

}  // namespace kvl
