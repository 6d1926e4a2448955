/*
 * Shows a matrix of counts as a picture that can be zoomed, panned, marked, projected and
 * exported. MatrixCanvas paints and turns mouse positions into channels, then reports through
 * callbacks; MatrixF answers by writing the view box and region back into the canvas. A change of
 * box, scale, palette or counts needs Invalidate before update, since the picture is cached, while
 * a region is drawn over it and needs update alone. Wire supplies the matrices and starts the
 * timer, whose ticks follow changes in the list and the counts.
 */
#include "matrix/MatrixF.h"

#include <cmath>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "shell/OrvCore.h"

namespace orv {

namespace {
constexpr int kBarWidth = 16;

// Axis steps of 1, 2 or 5 times a power of ten, about `wanted` of them over `span`.
double NiceStep(double span, int wanted) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // spans, which log10 could not take.
    if (!(span > 0)) return 1;
    const double raw = span / std::max(1, wanted);
    // p is the power of ten at or below the raw step, and the smallest of 1, 2, 5 or 10 times p
    // that reaches it wins. A span of 1000 with 6 wanted gives raw 166.7, p 100 and a step of 200.
    // Steps below 1 are raised to 1, because the labels are whole channels.
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return std::max(1.0, m * p);
    // The factor 10 in the loop normally reaches raw, so this is left for rounding in log10 and
    // pow.
    return std::max(1.0, 10 * p);
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    // In a Qt dialog an auto-default button can be pressed by Enter typed in an edit box, which
    // here could start an export or a projection.
    b->setAutoDefault(false);
    return b;
}
QLineEdit* Box(QWidget* parent, const char* name, int chars) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    // Room for `chars` digits in the current font, plus 16 pixels for the frame and margins.
    e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 16);
    return e;
}
QLabel* Text(QWidget* parent, const char* text) { return new QLabel(QString::fromUtf8(text), parent); }
}  // namespace

MatrixCanvas::MatrixCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("MtxCanvas");
    // Without tracking Qt sends moves only while a button is held, and the cursor line would not
    // follow the mouse.
    setMouseTracking(true);
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The margins follow the font: the left holds five digits and the turned title, the right the
// colour bar and its numbers, the bottom one line of numbers and one of title. The size is at
// least 1 by 1, so the divisions by it elsewhere never meet zero.
QRect MatrixCanvas::PlotArea() const {
    const QFontMetrics fm(font());
    const int left = fm.horizontalAdvance(QStringLiteral("00000")) + fm.height() + 12;
    const int right = kBarWidth + fm.horizontalAdvance(QStringLiteral("0000000")) + 20;
    const int top = fm.height() / 2 + 4;
    const int bottom = 2 * fm.height() + 12;
    return QRect(left, top, std::max(1, width() - left - right), std::max(1, height() - top - bottom));
}

// Gives the fractional channel under the middle of a pixel; x and y stay untouched when it returns
// false. With channels 0 to 99 over 500 pixels, the first pixel gives 0.1 and the last 99.9, so
// the whole part is the channel. Rows are counted from the bottom, as channels grow upwards.
bool MatrixCanvas::ChannelAt(QPoint p, double& x, double& y) const {
    const QRect a = PlotArea();
    if (!Matrix() || !a.contains(p)) return false;
    const double vx = Box.X1 - Box.X0 + 1, vy = Box.Y1 - Box.Y0 + 1;
    x = Box.X0 + (p.x() - a.left() + 0.5) * vx / a.width();
    y = Box.Y0 + (a.bottom() - p.y() + 0.5) * vy / a.height();
    return true;
}

// Maps channel edges rather than pixel middles: X0 falls on the left edge and X1 + 1 on the right
// one. The lower edge is top plus height because QRect::bottom() is one less than that.
QPointF MatrixCanvas::CanvasPoint(double x, double y) const {
    const QRect a = PlotArea();
    const double vx = Box.X1 - Box.X0 + 1, vy = Box.Y1 - Box.Y0 + 1;
    return {a.left() + (x - Box.X0) * a.width() / vx, a.top() + a.height() - (y - Box.Y0) * a.height() / vy};
}

void MatrixCanvas::resizeEvent(QResizeEvent* event) {
    stale_ = true;
    QWidget::resizeEvent(event);
}

// The layers go from the back to the front: picture, axes, colour bar, then the region and the
// rectangle being dragged, clipped to the plot.
void MatrixCanvas::paintEvent(QPaintEvent*) {
    QPainter g(this);
    const QPalette pal = palette();
    g.fillRect(rect(), pal.window());
    const QRect a = PlotArea();
    const QColor ink = pal.color(QPalette::WindowText);
    const QColor empty = pal.color(QPalette::Base);
    const MatrixCounts* shown = Matrix();
    if (!shown) {
        g.setPen(ink);
        g.drawText(rect(), Qt::AlignCenter, QStringLiteral("No matrix: define one in the GateSet text (M, X, Y)"));
        return;
    }
    // The picture is made anew only when marked stale or when the plot's size differs, so
    // repainting for a drag or a new vertex reuses the pixels.
    if (stale_ || picture_.Width != a.width() || picture_.Height != a.height()) {
        MatrixDraw(*shown, Box, a.width(), a.height(), Scale, Palette, empty.rgb() & 0xFFFFFFu, picture_);
        stale_ = false;
    }
    // This QImage does not copy the pixels, so picture_ must stay unchanged while the image is in
    // use. A row is 4 bytes per pixel, as Format_RGB32 needs.
    const QImage image(reinterpret_cast<const uchar*>(picture_.Pixels.data()), picture_.Width, picture_.Height,
                       picture_.Width * 4, QImage::Format_RGB32);
    g.drawImage(a.topLeft(), image);
    g.setPen(ink);
    // Qt draws the right and bottom lines of an outline one pixel beyond the rectangle's size,
    // hence the -1.
    g.drawRect(a.adjusted(0, 0, -1, -1));

    // Axis numbers: channels of the matrix, at 1-2-5 steps.
    const QFontMetrics fm(font());
    const auto axis = [&](bool horizontal) {
        // The upper end is the outer edge of the last channel, so channels 0 to 1023 span 1024. On
        // a plot 720 pixels wide 8 steps are wanted, raw is 128, and the marks stand at 0, 200, up
        // to 1000.
        const int lo = horizontal ? Box.X0 : Box.Y0, hi = horizontal ? Box.X1 + 1 : Box.Y1 + 1;
        const double step = NiceStep(hi - lo, horizontal ? std::max(2, a.width() / 90) : std::max(2, a.height() / 50));
        // Starts at the first multiple of the step inside the view: from channel 150 with a step
        // of 200, that is 200.
        for (double v = std::ceil(lo / step) * step; v <= hi; v += step) {
            const QPointF p = horizontal ? CanvasPoint(v, Box.Y0) : CanvasPoint(Box.X0, v);
            const QString t = QString::number(static_cast<long long>(v));
            if (horizontal) {
                g.drawLine(QPointF(p.x(), a.bottom()), QPointF(p.x(), a.bottom() + 4));
                g.drawText(QRectF(p.x() - 40, a.bottom() + 5, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop, t);
            } else {
                g.drawLine(QPointF(a.left() - 4, p.y()), QPointF(a.left(), p.y()));
                g.drawText(QRectF(0, p.y() - fm.height() / 2.0, a.left() - 6, fm.height()),
                           Qt::AlignRight | Qt::AlignVCenter, t);
            }
        }
    };
    axis(true);
    axis(false);
    g.drawText(QRect(a.left(), a.bottom() + fm.height() + 6, a.width(), fm.height() + 2), Qt::AlignHCenter, XTitle);
    g.save();
    // After the turn by -90 degrees, x runs up the window, so the title's rectangle takes the
    // plot's height as its width. The restore below puts the coordinates back for the colour bar.
    g.translate(fm.height() / 2.0 + 2, a.center().y());
    g.rotate(-90);
    g.drawText(QRect(-a.height() / 2, -fm.height() / 2, a.height(), fm.height() + 2), Qt::AlignHCenter, YTitle);
    g.restore();

    // The colour bar and its numbers (counts per pixel of the picture).
    const QRect bar(a.right() + 10, a.top(), kBarWidth, a.height());
    for (int r = 0; r < bar.height(); ++r) {
        // The top row is 1 and the bottom row 0; the max avoids dividing by zero when the bar is a
        // single row high.
        const double t = 1.0 - static_cast<double>(r) / std::max(1, bar.height() - 1);
        // The empty colour is the one handed to MatrixDraw, so a change to either call must be
        // made in both or the bar stops matching the picture.
        g.setPen(QColor::fromRgb(MatrixPaletteColor(Palette, MatrixShade(t, empty.rgb() & 0xFFFFFFu))));
        g.drawLine(bar.left(), bar.top() + r, bar.right(), bar.top() + r);
    }
    g.setPen(ink);
    g.drawRect(bar.adjusted(0, 0, -1, -1));
    // From the top down, leaving out a number that would overlap the one above it.
    const std::vector<std::uint64_t> numbers = MatrixColorBarNumbers(Scale, picture_.Top);
    // Far above the window, so that the topmost number passes the distance test.
    double above = -1e9;
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
        const std::uint64_t v = *it;
        const double place = MatrixColorBarPlace(Scale, picture_.Top, static_cast<double>(v));
        const double y = bar.bottom() - place * (bar.height() - 1);
        // Only numbers that were drawn move `above`. At a font height of 16, after one at y = 40 a
        // number at 50 is dropped, but one at 60 is drawn.
        if (y - above < fm.height()) continue;
        above = y;
        g.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 3, y));
        g.drawText(QRectF(bar.right() + 5, y - fm.height() / 2.0, width() - bar.right() - 5, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::number(static_cast<qulonglong>(v)));
    }

    // The region.
    g.setClipRect(a);
    QPen pen(pal.color(QPalette::Highlight), 2);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    // The region includes its last channels, so the outline runs to X1 + 1 and Y1 + 1; Y1 gives
    // the upper corner because y grows upwards.
    if (HasRect) g.drawRect(QRectF(CanvasPoint(Rect.X0, Rect.Y1 + 1), CanvasPoint(Rect.X1 + 1, Rect.Y0)));
    if (!Polygon.empty()) {
        QPolygonF poly;
        for (const auto& [x, y] : Polygon) poly << CanvasPoint(x, y);
        // Closed from three vertices on, the same limit at which Project uses the polygon; until
        // then it is an open line.
        if (Polygon.size() >= 3) g.drawPolygon(poly);
        else g.drawPolyline(poly);
    }
    if (framing_) {
        pen.setStyle(Qt::DashLine);
        g.setPen(pen);
        g.drawRect(QRect(pressAt_, frameNow_).normalized());
    }
}

void MatrixCanvas::mouseMoveEvent(QMouseEvent* event) {
    double x = 0, y = 0;
    if (ChannelAt(event->position().toPoint(), x, y) && CursorMoved) CursorMoved(x, y);
    if (panning_ && Matrix()) {
        const QRect a = PlotArea();
        // Turns the distance dragged into whole channels. The sign makes the picture follow the
        // mouse: a drag to the right gives a negative dx, and the view moves to lower channels.
        // With 100 channels over 500 pixels, 2 pixels give 0.4 and round to 0, while 3 pixels give
        // 0.6 and move by 1.
        const int dx = static_cast<int>(std::lround((pressAt_.x() - event->position().x()) * (Box.X1 - Box.X0 + 1) /
                                                    static_cast<double>(a.width())));
        // The difference is taken the other way round from dx because window rows grow downwards
        // and channels upwards.
        const int dy = static_cast<int>(std::lround((event->position().y() - pressAt_.y()) * (Box.Y1 - Box.Y0 + 1) /
                                                    static_cast<double>(a.height())));
        if ((dx != 0 || dy != 0) && Panned) {
            Panned(dx, dy);
            // The start point moves only after a step was taken, so a slow drag adds up pixel by
            // pixel until it makes a whole channel.
            pressAt_ = event->position().toPoint();
        }
    }
    if (framing_) {
        frameNow_ = event->position().toPoint();
        update();
    }
}

// A press outside the plot starts nothing. One inside is kept both in pixels, for panning and the
// dashed frame, and in channels, for the finished rectangle.
void MatrixCanvas::mousePressEvent(QMouseEvent* event) {
    double x = 0, y = 0;
    if (!ChannelAt(event->position().toPoint(), x, y)) return;
    pressAt_ = frameNow_ = event->position().toPoint();
    pressX_ = x;
    pressY_ = y;
    // Ctrl+click is tested before the plain left button, or adding a vertex would also start a
    // pan.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        if (VertexAdded) VertexAdded(x, y);
    } else if (event->button() == Qt::LeftButton) {
        panning_ = true;
    } else if (event->button() == Qt::RightButton) {
        framing_ = true;
    }
}

void MatrixCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (framing_) {
        framing_ = false;
        double x = 0, y = 0;
        const QRect a = PlotArea();
        QPoint p = event->position().toPoint();
        // A drag may end outside the plot, where ChannelAt would refuse it; clamping ends the
        // rectangle at the plot's edge instead.
        p.setX(std::clamp(p.x(), a.left(), a.right()));
        p.setY(std::clamp(p.y(), a.top(), a.bottom()));
        if (ChannelAt(p, x, y) && RectDrawn) {
            MatrixViewBox r;
            // The drag may go in either direction, and both end channels belong to the region:
            // pressed at 12.7 and released at 5.2 gives channels 5 to 12.
            r.X0 = static_cast<int>(std::floor(std::min(x, pressX_)));
            r.X1 = static_cast<int>(std::floor(std::max(x, pressX_)));
            r.Y0 = static_cast<int>(std::floor(std::min(y, pressY_)));
            r.Y1 = static_cast<int>(std::floor(std::max(y, pressY_)));
            RectDrawn(r);
        }
        update();
    }
    panning_ = false;
}

void MatrixCanvas::wheelEvent(QWheelEvent* event) {
    double x = 0, y = 0;
    if (!ChannelAt(event->position().toPoint(), x, y)) return;
    // Qt reports 120 for one notch of an ordinary wheel; finer wheels and touchpads give fractions
    // of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0 && Wheel) Wheel(steps, x, y);
    event->accept();
}

// The controls are filled before their signals are connected, so adding the items runs no handler.
// core_ is set later by Wire, and the methods that need it return early until then.
MatrixF::MatrixF(QWidget* parent) : SecondaryWindow("MatrixF", "Matrices", parent) {
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    names_ = new QComboBox(this);
    names_->setObjectName("CmbMtxName");
    names_->setMinimumContentsLength(16);
    scale_ = new QComboBox(this);
    scale_->setObjectName("CmbMtxScale");
    // The handler goes by position, where index 1 is Linear and all else is Log, so the order here
    // must match it. The palette list below works the same way.
    scale_->addItems({QStringLiteral("Log"), QStringLiteral("Linear")});
    palette_ = new QComboBox(this);
    palette_->setObjectName("CmbMtxPalette");
    palette_->addItems({QStringLiteral("Perceptual"), QStringLiteral("Grey")});
    top->addWidget(Text(this, "Matrix"));
    top->addWidget(names_, 1);
    top->addWidget(Text(this, "Scale"));
    top->addWidget(scale_);
    top->addWidget(Text(this, "Colours"));
    top->addWidget(palette_);
    auto* whole = Button(this, "CmdMtxWhole", "&Whole Matrix");
    auto* csv = Button(this, "CmdMtxExportCsv", "Export &CSV...");
    auto* npy = Button(this, "CmdMtxExportNpy", "Export &NumPy...");
    top->addWidget(whole);
    top->addWidget(csv);
    top->addWidget(npy);
    outer->addLayout(top);

    canvas_ = new MatrixCanvas(this);
    outer->addWidget(canvas_, 1);
    cursor_ = new QLabel(this);
    cursor_->setObjectName("LblMtxCursor");
    cursor_->setTextFormat(Qt::PlainText);
    outer->addWidget(cursor_);

    auto* regionRow = new QHBoxLayout();
    regionRow->addWidget(Text(this, "Region x"));
    regionRow->addWidget(x0_ = Box(this, "TbxMtxX0", 5));
    regionRow->addWidget(x1_ = Box(this, "TbxMtxX1", 5));
    regionRow->addWidget(Text(this, "y"));
    regionRow->addWidget(y0_ = Box(this, "TbxMtxY0", 5));
    regionRow->addWidget(y1_ = Box(this, "TbxMtxY1", 5));
    auto* ontoX = Button(this, "CmdMtxProjX", "Project onto &X");
    auto* ontoY = Button(this, "CmdMtxProjY", "Project onto &Y");
    auto* clear = Button(this, "CmdMtxClearRegion", "C&lear Polygon");
    regionRow->addWidget(ontoX);
    regionRow->addWidget(ontoY);
    regionRow->addWidget(clear);
    regionRow->addSpacing(16);
    regionRow->addWidget(Text(this, "Spectrum"));
    regionRow->addWidget(projName_ = new QLineEdit(this), 1);
    projName_->setObjectName("TbxMtxProjName");
    outer->addLayout(regionRow);
    auto* gateRow = new QHBoxLayout();
    // The gate's windows lie on one axis and the projection is onto the other.
    gateRow->addWidget(Text(this, "Gate on"));
    gateAxis_ = new QComboBox(this);
    gateAxis_->setObjectName("CmbMtxGateAxis");
    // Project reads this by position too: index 1 puts the windows on x and projects onto y.
    gateAxis_->addItems({QStringLiteral("y, onto x"), QStringLiteral("x, onto y")});
    gateRow->addWidget(gateAxis_);
    gateRow->addWidget(Text(this, "peak"));
    gateRow->addWidget(peakLo_ = Box(this, "TbxMtxPeakLo", 5));
    gateRow->addWidget(peakHi_ = Box(this, "TbxMtxPeakHi", 5));
    gateRow->addWidget(Text(this, "background"));
    gateRow->addWidget(bgLo_ = Box(this, "TbxMtxBgLo", 5));
    gateRow->addWidget(bgHi_ = Box(this, "TbxMtxBgHi", 5));
    gateRow->addWidget(Text(this, "and"));
    gateRow->addWidget(bgLo2_ = Box(this, "TbxMtxBgLo2", 5));
    gateRow->addWidget(bgHi2_ = Box(this, "TbxMtxBgHi2", 5));
    auto* gated = Button(this, "CmdMtxProjGated", "&Gated Projection");
    gateRow->addWidget(gated);
    gateRow->addStretch(1);
    outer->addLayout(gateRow);
    message_ = new QLabel(this);
    message_->setObjectName("LblMtxMessage");
    // Messages carry file paths and names typed by the operator; plain text keeps a "<" in them
    // from being read as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    outer->addWidget(message_);
    auto* help = new QLabel(QStringLiteral("Wheel: zoom.  Drag: pan.  Right-drag: rectangle.  Ctrl+click: polygon "
                                           "vertex (a polygon of 3 or more is projected instead of the rectangle)."),
                            this);
    help->setWordWrap(true);
    outer->addWidget(help);
    resize(900, 700);

    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    // A hidden window skips its ticks and catches up at the first one after it is shown.
    QObject::connect(timer_, &QTimer::timeout, this, [this] {
        if (isVisible()) Refresh();
    });
    QObject::connect(names_, &QComboBox::currentIndexChanged, this, [this](int i) { ShowMatrix(i); });
    QObject::connect(scale_, &QComboBox::currentIndexChanged, this, [this](int i) {
        canvas_->Scale = i == 1 ? MatrixScale::Linear : MatrixScale::Log;
        canvas_->Invalidate();
        canvas_->update();
    });
    QObject::connect(palette_, &QComboBox::currentIndexChanged, this, [this](int i) {
        canvas_->Palette = i == 1 ? MatrixPalette::Grey : MatrixPalette::Perceptual;
        canvas_->Invalidate();
        canvas_->update();
    });
    QObject::connect(whole, &QPushButton::clicked, this, [this] {
        if (!canvas_->Matrix()) return;
        canvas_->Box = MatrixWholeBox(*canvas_->Matrix());
        canvas_->Invalidate();
        canvas_->update();
    });
    QObject::connect(csv, &QPushButton::clicked, this, [this] { ExportTo("csv"); });
    QObject::connect(npy, &QPushButton::clicked, this, [this] { ExportTo("npy"); });
    QObject::connect(ontoX, &QPushButton::clicked, this, [this] { Project(0); });
    QObject::connect(ontoY, &QPushButton::clicked, this, [this] { Project(1); });
    QObject::connect(gated, &QPushButton::clicked, this, [this] { Project(2); });
    QObject::connect(clear, &QPushButton::clicked, this, [this] {
        // With the polygon gone, the next projection goes back to the rectangle in the number
        // boxes.
        canvas_->Polygon.clear();
        canvas_->update();
    });

    canvas_->CursorMoved = [this](double x, double y) {
        if (!core_ || !canvas_->Matrix()) return;
        const std::string& name = canvas_->Name;
        // Cutting off the fraction gives the channel, since a position of 5.9 still lies in
        // channel 5.
        const int cx = static_cast<int>(x), cy = static_cast<int>(y);
        cursor_->setText(QString::fromStdString(MatrixCursorText(*canvas_->Matrix(), cx, cy,
                                                                 core_->Matrix.MatrixMfntAxisEnergy(name, true, cx),
                                                                 core_->Matrix.MatrixMfntAxisEnergy(name, false, cy))));
    };
    // One step scales by 0.8 and one step back by 1.25, about the channel under the mouse; two
    // steps give 0.64. Matrix() is used unchecked here because the canvas calls this only after
    // ChannelAt has found a matrix.
    canvas_->Wheel = [this](double steps, double x, double y) {
        canvas_->Box = MatrixZoom(*canvas_->Matrix(), canvas_->Box, std::pow(0.8, steps), x, y);
        canvas_->Invalidate();
        canvas_->update();
    };
    canvas_->Panned = [this](int dx, int dy) {
        canvas_->Box = MatrixPan(*canvas_->Matrix(), canvas_->Box, dx, dy);
        canvas_->Invalidate();
        canvas_->update();
    };
    // The rectangle is also copied into the number boxes, because Project reads its limits from
    // there and not from the canvas.
    canvas_->RectDrawn = [this](MatrixViewBox r) {
        canvas_->HasRect = true;
        canvas_->Rect = r;
        ShowRegionBoxes();
        canvas_->update();
    };
    canvas_->VertexAdded = [this](double x, double y) {
        canvas_->Polygon.emplace_back(x, y);
        canvas_->update();
    };
}

// Only pointers are kept, so the core and its list of matrices must outlive the window's use of
// them. The timer starts here because a refresh has nothing to read before.
void MatrixF::Wire(OrvCore& core) {
    core_ = &core;
    canvas_->Matrices = &core.Display.Matrices;
    timer_->start();
}

void MatrixF::Message(const std::string& text) { message_->setText(QString::fromStdString(text)); }

void MatrixF::ShowRegionBoxes() {
    const MatrixViewBox& r = canvas_->Rect;
    x0_->setText(QString::number(r.X0));
    x1_->setText(QString::number(r.X1));
    y0_->setText(QString::number(r.Y0));
    y1_->setText(QString::number(r.Y1));
}

// Empty text and anything that is not a whole number give the fallback; a readable number is
// passed on without a range check.
int MatrixF::ReadBox(QLineEdit* box, int fallback) const {
    bool ok = false;
    const int v = box->text().trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// Each tick first brings the list of names up to date, then shows another matrix if the selection
// or its name changed, and only otherwise looks for new counts.
void MatrixF::Refresh() {
    if (!core_) return;
    const std::vector<MatrixCounts>& all = core_->Display.Matrices;
    // The list follows the GateSet text's matrices.
    bool same = static_cast<int>(all.size()) == names_->count();
    // Names are compared in order, so a renamed or moved matrix rebuilds the list even when the
    // count is the same.
    for (int i = 0; same && i < names_->count(); ++i)
        same = names_->itemText(i).toStdString() == all[static_cast<std::size_t>(i)].Def.Name;
    if (!same) {
        const QString keep = names_->currentText();
        // Clearing and refilling would otherwise send index changes and reset the view through
        // ShowMatrix for each passing selection.
        names_->blockSignals(true);
        names_->clear();
        for (const MatrixCounts& m : all) names_->addItem(QString::fromStdString(m.Def.Name));
        // The selection is kept by name, since its position may have changed; when the name is
        // gone the first matrix is taken.
        const int at = names_->findText(keep);
        names_->setCurrentIndex(at >= 0 ? at : (all.empty() ? -1 : 0));
        names_->blockSignals(false);
        // No valid index equals -1, so the comparison below shows the selected matrix afresh even
        // if its position is the old one.
        shown_ = -1;
    }
    const int i = names_->currentIndex();
    if (i != shown_ || (i >= 0 && all[static_cast<std::size_t>(i)].Def.Name != shownName_)) {
        ShowMatrix(i);
        return;
    }
    if (i < 0) return;
    const MatrixCounts& m = all[static_cast<std::size_t>(i)];
    // Redrawn once per tick when the snapshot brought new counts (or a zero).
    if (m.Events != shownEvents_ || core_->Display.SpectraZeroed != shownZeroed_) {
        // The event count alone could miss a zero followed by as many new events, so the zero mark
        // is remembered beside it.
        shownEvents_ = m.Events;
        shownZeroed_ = core_->Display.SpectraZeroed;
        canvas_->Name = m.Def.Name;
        canvas_->Invalidate();
        canvas_->update();
    }
}

// Starts the chosen matrix with a fresh view, and is reached both from the list and from Refresh.
void MatrixF::ShowMatrix(int index) {
    if (!core_) return;
    const std::vector<MatrixCounts>& all = core_->Display.Matrices;
    shown_ = index;
    // This covers the -1 of an empty list as well as an index from before the matrices changed.
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) {
        canvas_->Name.clear();
        shownName_.clear();
        canvas_->update();
        return;
    }
    const MatrixCounts& m = all[static_cast<std::size_t>(index)];
    shownName_ = m.Def.Name;
    // Noting the present counts keeps the next tick from redrawing what is about to be drawn here.
    shownEvents_ = m.Events;
    shownZeroed_ = core_->Display.SpectraZeroed;
    canvas_->Name = m.Def.Name;
    // The box and the regions are in channels of the matrix shown before, which need not exist in
    // this one, so they are all reset.
    canvas_->Box = MatrixWholeBox(m);
    canvas_->HasRect = false;
    canvas_->Polygon.clear();
    const auto title = [&](int param, int channels) {
        return QStringLiteral("parameter %1 of chain %2 (%3 channels)").arg(param).arg(m.Def.Chain).arg(channels);
    };
    canvas_->XTitle = QStringLiteral("x: ") + title(m.Def.XParam, m.Def.XChannels);
    canvas_->YTitle = QStringLiteral("y: ") + title(m.Def.YParam, m.Def.YChannels);
    // Only an empty box is filled, so a name the operator typed survives a change of matrix.
    if (projName_->text().trimmed().isEmpty()) projName_->setText(QString::fromStdString(m.Def.Name + " proj"));
    canvas_->Invalidate();
    canvas_->update();
}

// `how` is 0 for a projection onto x, 1 onto y and 2 for a gated one. The request is put together
// from the controls, and MatrixMfntAddProjection gives back an empty text or the reason it was
// refused.
void MatrixF::Project(int how) {
    if (!core_ || !canvas_->Matrix()) {
        Message("No matrix to project.");
        return;
    }
    const MatrixCounts& m = *canvas_->Matrix();
    MatrixProjection p;
    p.Matrix = m.Def.Name;
    p.Spectrum = projName_->text().trimmed().toStdString();
    if (how == 2) {
        p.How =
            gateAxis_->currentIndex() == 1 ? MatrixProjection::Kind::GatedOntoY : MatrixProjection::Kind::GatedOntoX;
        // The fallback -1 is no channel, so an empty or unreadable box is not taken for channel 0.
        p.Peak = {ReadBox(peakLo_, -1), ReadBox(peakHi_, -1)};
        p.Background = {{ReadBox(bgLo_, -1), ReadBox(bgHi_, -1)}};
        // The second background window is optional.
        if (!bgLo2_->text().trimmed().isEmpty() || !bgHi2_->text().trimmed().isEmpty())
            p.Background.push_back({ReadBox(bgLo2_, -1), ReadBox(bgHi2_, -1)});
    } else {
        p.How = how == 0 ? MatrixProjection::Kind::OntoX : MatrixProjection::Kind::OntoY;
        // A polygon of one or two vertices encloses nothing, so it is passed over and the
        // rectangle is used.
        if (canvas_->Polygon.size() >= 3) {
            p.Region.Kind = MatrixRegion::Shape::Polygon;
            p.Region.Vertices = canvas_->Polygon;
        } else {
            // Empty boxes stand for the whole axis: on an axis of 1024 channels they give 0 to
            // 1023.
            p.Region = {MatrixRegion::Shape::Rectangle,    ReadBox(x0_, 0),
                        ReadBox(x1_, m.Def.XChannels - 1), ReadBox(y0_, 0),
                        ReadBox(y1_, m.Def.YChannels - 1), {}};
        }
    }
    const std::string why = core_->Matrix.MatrixMfntAddProjection(p);
    Message(why.empty() ? "Spectrum " + p.Spectrum + " is the projection; choose it in the main window's list."
                        : "Not projected: " + why);
}

void MatrixF::ExportTo(const char* format) {
    if (!core_ || !canvas_->Matrix()) return;
    const bool csv = std::string(format) == "csv";
    const QString path = QFileDialog::getSaveFileName(
        this, csv ? QStringLiteral("Export Matrix as CSV") : QStringLiteral("Export Matrix as NumPy"),
        QString::fromStdString(canvas_->Matrix()->Def.Name) + (csv ? QStringLiteral(".csv") : QStringLiteral(".npy")),
        csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("NumPy (*.npy)"));
    // The dialog gives an empty path when it is cancelled, and nothing is written.
    if (path.isEmpty()) return;
    const std::string why = core_->Matrix.MatrixMfntExport(format, path.toStdString(), canvas_->Matrix()->Def.Name);
    Message(why.empty() ? "Exported to " + path.toStdString() : why);
}

}  // namespace orv
