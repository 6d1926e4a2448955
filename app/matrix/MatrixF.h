#pragma once
// The matrix window: a matrix of the GateSet text as a colour map (linear or logarithmic, a
// perceptual or a grey palette, a colour bar with numbers), zoomed with the wheel and panned by
// dragging, a cursor giving x, y and count ± √n, and the regions and windows whose projections
// become spectra. Redrawn once per tick from the window's copy of the matrices (the engine's
// snapshot). The picture is MatrixDraw's, the projections MatrixM's.
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "matrix/MatrixView.h"
#include "qt/SecondaryWindow.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace orv {

class OrvCore;

class MatrixCanvas : public QWidget {
public:
    explicit MatrixCanvas(QWidget* parent);
    // What the canvas draws: the matrix, the part in view, the scale and palette, the axis titles
    // and the region (rectangle, or polygon vertices) in matrix channels.
    // The window's matrices and the name of the one shown: looked up at every use, since a
    // GateSet build lays the table out anew.
    const std::vector<MatrixCounts>* Matrices = nullptr;
    std::string Name;
    const MatrixCounts* Matrix() const {
        if (!Matrices) return nullptr;
        const int i = FindMatrix(*Matrices, Name);
        return i < 0 ? nullptr : &(*Matrices)[static_cast<std::size_t>(i)];
    }
    MatrixViewBox Box;
    MatrixScale Scale = MatrixScale::Log;
    MatrixPalette Palette = MatrixPalette::Perceptual;
    QString XTitle, YTitle;
    bool HasRect = false;
    MatrixViewBox Rect;
    std::vector<std::pair<double, double>> Polygon;
    // The picture is drawn anew at the next paint.
    void Invalidate() { stale_ = true; }
    // The matrix channel under a point of the canvas; false outside the plot area.
    bool ChannelAt(QPoint p, double& x, double& y) const;

    std::function<void(double, double)> CursorMoved;    // channel under the mouse
    std::function<void(double, double, double)> Wheel;  // steps, channel x, y
    std::function<void(int, int)> Panned;               // channels
    std::function<void(MatrixViewBox)> RectDrawn;       // right-drag
    std::function<void(double, double)> VertexAdded;    // Ctrl+click

    QRect PlotArea() const;
    const MatrixPicture& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF CanvasPoint(double x, double y) const;
    MatrixPicture picture_;
    bool stale_ = true;
    bool panning_ = false, framing_ = false;
    QPoint pressAt_;
    double pressX_ = 0, pressY_ = 0;
    QPoint frameNow_;
};

class MatrixF : public SecondaryWindow {
public:
    explicit MatrixF(QWidget* parent = nullptr);
    void Wire(OrvCore& core);
    // Brings the window to the window's copy of the matrices: the list, and a redraw when counts
    // or layout changed (the window's timer calls it once per tick).
    void Refresh();
    MatrixCanvas* Canvas() { return canvas_; }

private:
    void ShowMatrix(int index);
    void Project(int how);
    void ExportTo(const char* format);
    void Message(const std::string& text);
    void ShowRegionBoxes();
    int ReadBox(QLineEdit* box, int fallback) const;

    OrvCore* core_ = nullptr;
    MatrixCanvas* canvas_ = nullptr;
    QComboBox* names_ = nullptr;
    QComboBox* scale_ = nullptr;
    QComboBox* palette_ = nullptr;
    QComboBox* gateAxis_ = nullptr;  // 0: the gate's windows on y, projected onto x; 1: on x, onto y
    QLabel* cursor_ = nullptr;
    QLabel* message_ = nullptr;
    QLineEdit* projName_ = nullptr;
    QLineEdit* x0_ = nullptr;
    QLineEdit* x1_ = nullptr;
    QLineEdit* y0_ = nullptr;
    QLineEdit* y1_ = nullptr;
    QLineEdit* peakLo_ = nullptr;
    QLineEdit* peakHi_ = nullptr;
    QLineEdit* bgLo_ = nullptr;
    QLineEdit* bgHi_ = nullptr;
    QLineEdit* bgLo2_ = nullptr;
    QLineEdit* bgHi2_ = nullptr;
    QTimer* timer_ = nullptr;
    int shown_ = -1;
    std::string shownName_;
    std::uint64_t shownEvents_ = ~std::uint64_t{0};
    std::uint64_t shownZeroed_ = 0;
};

}  // namespace orv
