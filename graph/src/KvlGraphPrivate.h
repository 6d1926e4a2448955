#pragma once

#include <array>
#include <cstdint>

#include <KvlGraph/KvlGraph.h>

#include "KvlPicture.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>

#include <cstdint>

class KvlGraphPrivate {
public:
    explicit KvlGraphPrivate(KvlGraph* q);

    void InitDefaults();
    // The frame's colours: the design's light grey and black, or the window's own colours while
    // the palette is dark (light grey parts would glare in a dark window).
    void applyFrameColours();
    KvlColor frameBack = KvlRGB(212, 208, 200);
    KvlColor frameFore = KvlRGB(0, 0, 0);
    bool applyingColours = false;
    // Lays out the parts for the control's current size, clears both surfaces and draws the band
    // and the rulers.
    void LayoutControl();
    // Runs LayoutControl when the control's size differs from the one last laid out: a hidden
    // widget gets its resize event only when shown, but the host may draw before that. True when
    // it laid out.
    bool ensureLayout();
    // Redraws the numbers of the given axes on dspAxs (nothing while they are off).
    static constexpr int kVerticalAxis = 1, kHorizontalAxis = 2;
    void DrwAxisNumbers(int axes = kVerticalAxis | kHorizontalAxis);
    // The numbers of an energy axis along the bottom of the plot area, which starts at x0 and is
    // plotW wide, on the strip starting at y0.
    void DrwEnergyAxis(kvl::KvlPicture& s, double x0, double y0, double plotW, double tick);
    void DrwVRuler(int side);
    void DrwHRuler(int side);

    void onOScroll(int value);
    void onHScroll(int value);
    void onVScroll(int raw);
    // A mouse-down on the graph, in dspGph twips.
    void graphClicked(double x, double y);
    // Press, release and wheel on the graph in dspGph twips, turned into Dragged and WheelTurned.
    void graphPressed(double x);
    void graphReleased(double x);
    void graphWheel(int delta, double x);
    double plotFractionX(double x) const;
    void SetHScrollFromX(double x);
    void SetVScrollFromY(double y);

    void setMax(QScrollBar* bar, int value);
    void setMin(QScrollBar* bar, int value);
    void setVisible(QScrollBar* bar, bool& flag, int value);
    void setLabelColor(QLabel* label, KvlColor& store, const QString& text);

    kvl::KvlPicture* surface(KvlSurfaceId id) const {
        return id == KvlSurfaceId::dspCrs ? dspCrs : id == KvlSurfaceId::dspAxs ? dspAxs : dspGph;
    }
    // Pixel geometry of a rectangle given in twips.
    QRect toPixels(double left, double top, double width, double height) const;

    // Single- and multi-parameter plotting, one algorithm each over every data layout.
    template <typename T>
    void drawSingle(const KvlSParams& p, const KvlDoubleArray& corrP, const KvlArrayView<T>& corr, int subscripts);
    void drawMulti(const KvlMParams& p, const KvlDoubleArray& corrP, const KvlDoubleArray& corr, int subscripts);

    KvlGraph* q;
    QGroupBox* GphFrame = nullptr;
    QScrollBar* scrOScroll = nullptr;
    QScrollBar* scrHScroll = nullptr;
    QScrollBar* scrVScroll = nullptr;
    kvl::KvlPicture* dspCrs = nullptr;
    kvl::KvlPicture* dspGph = nullptr;
    kvl::KvlPicture* dspAxs = nullptr;
    QLabel* lblTop = nullptr;
    QLabel* lblMid = nullptr;
    QLabel* lblBot = nullptr;
    // A fourth text line under lblMid, for a second line of figures; empty until the host sets it.
    QLabel* lblMid2 = nullptr;
    QLabel* lblBusy = nullptr;

    std::int16_t mLastOValue = 0;
    std::int16_t mLastHValue = 0;
    std::int16_t mLastVRaw = 0;
    bool mOVisible = true;
    bool mHVisible = true;
    bool mVVisible = true;
    bool mAutoXScroll = false;
    bool mAutoYScroll = false;
    KvlColor mBndColor = KvlRGB(255, 240, 192);
    // The pixels and colours the last DrwCrs drew, and dspCrs's revision after it: a call that
    // would draw the same pixels on an untouched picture draws nothing.
    std::array<std::int64_t, 12> crsDrawn{};
    std::uint64_t crsRevision = ~std::uint64_t{0};

    KvlColor topColor = KvlRGB(255, 255, 255);
    KvlColor midColor = KvlRGB(255, 255, 255);
    KvlColor botColor = KvlRGB(255, 255, 255);
    bool busy = true;
    bool recording = false;

    bool mAxisNumbers = false;
    bool mHistogramSteps = false;
    double pressX = 0;
    bool pressed = false;
    int wheelRest = 0;
    double axisX0 = 0, axisX1 = 0, axisY0 = 0, axisY1 = 0;
    // The horizontal axis in energies (setAxisXEnergy) while axisXUnit is not empty.
    double axisXEnergy[3] = {0, 0, 0};
    QString axisXUnit;
    bool axisYLog = false;
    // Room kept for the numbers left of and below dspCrs, in twips (0 while they are off).
    double axisLeft = 0, axisBottom = 0;

    // TextBand: the plot area of dspGph starts below the top text lines, so no trace, line or
    // cursor mark is drawn under them. plotTop is the twips above Y = 1 in dspGph (420 without
    // the band), plotHeight() the twips from Y = 1 to Y = 0.
    bool mTextBand = false;
    double plotTop = 420;
    double plotHeight() const { return dspGph->scaleHeight() - 420 - plotTop; }
    // The cursor line across the plot area (CursorLine), a one-pixel child of dspGph.
    bool mCursorLine = false;
    QWidget* lnCrs = nullptr;
    void placeCursorLine(double X, KvlColor color);
    // Axis titles, drawn on dspAxs beside the numbers (empty: none).
    QString axisXTitle, axisYTitle;

    double tx = 15.0, ty = 15.0;
    QSize laidOut{-1, -1};
};
