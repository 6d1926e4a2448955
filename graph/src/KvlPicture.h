#pragma once

// A retained picture surface: every drawing operation paints into an image that paintEvent only
// copies, so an uncovered window needs nothing from the host. Coordinates are twips with the
// origin at the top-left corner; the scale width and height are the widget's pixel size times the
// twips per pixel. While recording is on, each operation is also appended to a list in twips.

#include <KvlGraph/KvlGraphTypes.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace kvl {

class KvlPicture : public QWidget {
public:
    KvlPicture(QWidget* parent, const QString& name, KvlColor back, KvlColor fore);

    void setTwipsPerPixel(double tx, double ty);
    double scaleWidth() const { return width() * tx_; }
    double scaleHeight() const { return height() * ty_; }

    // Reallocates the image to the widget's size and clears it.
    void resetImage();
    const QImage& image() const { return image_; }

    void setRecording(bool on) { recording_ = on; }
    bool recording() const { return recording_; }
    // Counts the drawing calls that changed the image (and its reallocations): the same count
    // means the same picture.
    std::uint64_t revision() const { return revision_; }
    // The pixel column and row of a coordinate in twips, as the drawing calls round it.
    int pixelX(double x) const { return px(x); }
    int pixelY(double y) const { return py(y); }
    const std::vector<KvlDrawOp>& ops() const { return ops_; }
    void clearOps() { ops_.clear(); }

    KvlColor backColor() const { return back_; }
    // The colour cls and resetImage clear to (the picture is not redrawn here).
    void setBackColor(KvlColor c) { back_ = c; }
    KvlColor foreColor() const { return fore_; }
    void setForeColor(KvlColor c);
    double currentX() const { return curX_; }
    double currentY() const { return curY_; }
    // Invisible drawing style: points only move the current point.
    void setInvisible(bool on) { invisible_ = on; }
    void setSurfaceFont(const QFont& f);

    // Clears to the background colour; the current point goes to the origin.
    void cls();
    // Point in colour c; it becomes the current point.
    void pset(float x, float y, KvlColor c);
    // Line from the current point to (x, y) in colour c; (x, y) becomes the current point.
    void lineTo(float x, float y, KvlColor c);
    // Line from (x1, y1) to (x2, y2); (x2, y2) becomes the current point.
    void line(float x1, float y1, float x2, float y2, KvlColor c);
    // Filled box with both corners inside; (x2, y2) becomes the current point.
    void fill(float x1, float y1, float x2, float y2, KvlColor c);
    // Text at the current point in the foreground colour and surface font; afterwards the current
    // point is at the start of the next line.
    void print(const QString& text);
    double textHeight(const QString& text) const;
    double textWidth(const QString& text) const;
    // Text in the foreground colour with its top-left corner at (x, y); the current point does not
    // move. Recorded with the bottom-right corner of its box as (x2, y2).
    void textAt(float x, float y, const QString& text);

    // Groups the operations of one host call: one painter for all of them and one update() at the
    // end. Nests; a throwing call still ends the painter and shows what it drew.
    class Batch {
    public:
        explicit Batch(KvlPicture& p) : p_(p) { ++p_.batchDepth_; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        KvlPicture& p_;
    };

    std::function<void(double xTwips, double yTwips)> onMouseDown;
    // Left button released, and the wheel turned (in eighths of a degree, positive away from the
    // user), at a position in twips.
    std::function<void(double xTwips, double yTwips)> onLeftUp;
    std::function<void(int delta, double xTwips, double yTwips)> onWheel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPainter& painter();
    QFontMetricsF metrics() const;
    void usePen(KvlColor c);
    void endPainting();
    void record(KvlDrawOp::Kind kind, double x1, double y1, double x2, double y2, KvlColor c,
                const QString& text = QString());
    // Twips to pixel, clamped far outside the image so that huge coordinates stay well-defined.
    int px(double x) const;
    int py(double y) const;
    // What a drawing call changed, in pixels: only that part of the widget is painted again, so that
    // the widgets lying over the rest of it (the scroll bars over dspCrs's strips) are not.
    // (Inclusive pixel bounds, possibly beyond the image.)
    void touched(int left, int top, int right, int bottom);
    // Grows the bounds of what the open batch changed (no spans).
    void noteDirty(int left, int top, int right, int bottom);
    void touchedAll() { touched(0, 0, image_.width() - 1, image_.height() - 1); }
    // Per column tile, the rows a drawing call may have changed since the last comparison with
    // what is shown, and the rows that may differ from the background since the last clear: a
    // clear changes only those, so a redraw after a clear is compared near what was drawn.
    void spanTouched(int left, int top, int right, int bottom);
    void spanCleared();
    void resetSpans();
    void showChanges();
    // The part of `r` (inside the image) where the image differs from what was last shown, in
    // column tiles; it is taken as shown. Redrawing a picture mostly repeats what it showed (a
    // spectrum that grew by a few counts moves few pixels), and painting only what changed spares
    // the widgets over the picture (its text lines) and the window's flush.
    QRegion takeChanged(const QRect& r);
    // Hands the changed part of what the host calls since the last time touched to update().
    void showChanged();
    // Copies the image's pixels in `r` (inside both images) to shown_.
    void markShown(const QRect& r);
    // A line inside the image, written straight into its pixels.
    void rasterLine(int x0, int y0, int x1, int y1, QRgb c);

    QImage image_;
    // What the screen shows (or is about to show) of the image: a copy of the image's pixels as of
    // the last time each part was painted or handed to update(). Never shares image_'s data.
    QImage shown_;
    // What drawing calls touched since the last comparison, and whether one is queued.
    QRect pendingRect_;
    bool comparePending_ = false;
    struct Span {
        int top = std::numeric_limits<int>::max();
        int bottom = std::numeric_limits<int>::min();
        void add(int t, int b) {
            top = std::min(top, t);
            bottom = std::max(bottom, b);
        }
    };
    std::vector<Span> changed_;  // per tile: rows that may differ from shown_
    std::vector<Span> ink_;      // per tile: rows that may differ from the background
    uchar* bits_ = nullptr;
    qsizetype bytesPerLine_ = 0;
    QPainter painter_;
    std::optional<KvlColor> penColor_;
    int batchDepth_ = 0;
    std::uint64_t revision_ = 0;
    // Bounds of what the open batch changed (empty: left > right).
    int dirtyLeft_ = std::numeric_limits<int>::max(), dirtyTop_ = std::numeric_limits<int>::max();
    int dirtyRight_ = std::numeric_limits<int>::min(), dirtyBottom_ = std::numeric_limits<int>::min();

    double tx_ = 15.0, ty_ = 15.0;
    double invTx_ = 1.0 / 15.0, invTy_ = 1.0 / 15.0;
    KvlColor back_;
    KvlColor fore_;
    double curX_ = 0, curY_ = 0;
    bool invisible_ = false;
    QFont font_;

    bool recording_ = false;
    std::vector<KvlDrawOp> ops_;
};

// QColor of a colour value (top byte ignored).
inline QColor toQColor(KvlColor c) { return QColor(KvlRed(c), KvlGreen(c), KvlBlue(c)); }
inline QRgb toQRgb(KvlColor c) { return qRgb(KvlRed(c), KvlGreen(c), KvlBlue(c)); }

}  // namespace kvl
