// Single-parameter plotting: geometry and colours of the recorded marks for each mode, the
// rounding of Offset, and the error cases.

#include "KvlGraphTestSupport.h"

#include <cmath>

namespace {

// Two spectra of 16 channels, channel-contiguous, with their parameter blocks (entries 1..7).
struct Spectra {
    // Both the offsets in at() and the bounds of corr() derive from this count, so the last valid
    // channel is 15; ChannelsPastTheEndDrawWhatIsValidThenFail depends on that end.
    static constexpr int kChannels = 16;
    std::vector<double> data = std::vector<double>(2 * kChannels, 0.0);
    std::vector<double> params = std::vector<double>(2 * 7, 0.0);

    // Channels of one spectrum lie next to each other, so at(3, 1) is element 1 * 16 + 3 = 19.
    // Nothing is range-checked here.
    double& at(int c, int s) { return data[static_cast<size_t>(s) * kChannels + c]; }
    // Writes entries 5 (minimum) and 6 (maximum) of the block of spectrum s. The vector counts
    // from 0 while the view from corrP() counts from 1, hence the offsets 4 and 5.
    void setRange(int s, double min, double max) {
        params[static_cast<size_t>(s) * 7 + 4] = min;
        params[static_cast<size_t>(s) * 7 + 5] = max;
    }
    // The view is built on the vector's own storage, so this object has to outlive the drawing
    // call that receives it.
    KvlDoubleArray corr() const { return KvlDoubleArray(data.data(), {0, kChannels - 1}, {0, 1}); }
    KvlDoubleArray corrP() const { return KvlDoubleArray(params.data(), {1, 7}, {0, 1}); }
};

// Adds two known spectra to the recording control of GraphTest. Their values differ from channel
// to channel, so the height of a mark tells which channel was read.
class SingleTest : public GraphTest {
protected:
    // The base SetUp comes first because it creates the graph and clears the recorded layout
    // drawing.
    void SetUp() override {
        GraphTest::SetUp();
        for (int c = 0; c < Spectra::kChannels; ++c) {
            sp.at(c, 0) = 100.0 + c;  // spectrum 0: rising
            sp.at(c, 1) = 10.0 * c;   // spectrum 1: 0, 10, ... 150
        }
        // The maxima differ on purpose: spectrum 0 peaks at 115 of 200, while spectrum 1 reaches
        // its maximum of 150 exactly at channel 15.
        sp.setRange(0, 0, 200);
        sp.setRange(1, 0, 150);
    }
    // Width of the plotting area in twips, with a margin of 120 on either side. The 400-pixel
    // control has a surface of 336 pixels or 5040 twips, which leaves 4800.
    double A() const { return SW() - 240; }
    // Height of the plotting area, with 420 twips kept free above and below: 220 pixels are 3300
    // twips, which leaves 2460. Since y grows downwards, value 0 lies at SH() - 420 and the
    // maximum at 420.
    double V() const { return SH() - 840; }
    // Vertical position normalised by the maximum.
    double yMax(double v, double max, double sf = 1) const { return (1 - sf * v / max) * V() + 420; }

    // The arguments are mostly bare numbers at the call sites, so their order matters: params(10,
    // 5, 0, 1, 0, 1) means Offset 10, RLFactor 5, linear axis, lines, scaling by the maximum,
    // spectrum 1. The fixed colour lets tests recognise the trace.
    KvlSParams params(double offset, double rlf, int log, int line, int minmax, int slct = 0) const {
        KvlSParams p;
        p.Slct = static_cast<std::int16_t>(slct);
        p.Offset = offset;
        p.RLFactor = rlf;
        p.ScaleFactor = 1;
        p.LogMode = static_cast<std::int16_t>(log);
        p.LineMode = static_cast<std::int16_t>(line);
        p.MinMaxMode = static_cast<std::int16_t>(minmax);
        p.Color = KvlRGB(10, 20, 30);
        return p;
    }

    Spectra sp;
};

TEST_F(SingleTest, LineModeFromOffsetTenOverFiveChannels) {
    // Channels 10 to 14 of spectrum 1 hold 100 to 140 against a maximum of 150, so the first mark
    // is a third of the way down: 2460 / 3 + 420 = 1240.
    graph->DrwGphSPD2D2(params(10, 5, 0, 1, 0, 1), sp.corrP(), sp.corr());
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 5u);
    // A point at channel 10 on the left edge, then four segments to channels 11..14.
    EXPECT_POINT(m[0], 120, yMax(100, 150));
    EXPECT_EQ(m[0].color, KvlRGB(10, 20, 30));
    for (int D = 1; D <= 4; ++D) {
        const auto& prev = D == 1 ? m[0] : m[static_cast<size_t>(D - 1)];
        // The start is compared with the end of the previous mark, which proves the trace is
        // unbroken. For D = 1 this relies on a recorded point carrying its position in x2 and y2
        // too.
        EXPECT_LINE(m[static_cast<size_t>(D)], prev.x2, prev.y2, 120 + A() * D / 4, yMax(10.0 * (10 + D), 150));
    }
    EXPECT_NEAR(m[4].x2, SW() - 120, kTol);
    EXPECT_EQ(graph->surfaceForeColor(KvlSurfaceId::dspGph), KvlRGB(10, 20, 30));
}

TEST_F(SingleTest, HistogramStepsHoldEachValueToTheNextChannel) {
    graph->setHistogramSteps(KvlTrue);
    EXPECT_EQ(graph->HistogramSteps(), KvlTrue);
    graph->DrwGphSPD2D2(params(10, 5, 0, 1, 0, 1), sp.corrP(), sp.corr());
    const auto m = marks(gph());
    // One starting point plus two lines for each of the four following channels. Channel D
    // therefore owns marks 2D - 1 (across) and 2D (up), ending with 7 and 8.
    ASSERT_EQ(m.size(), 9u);
    EXPECT_POINT(m[0], 120, yMax(100, 150));
    for (int D = 1; D <= 4; ++D) {
        const auto& across = m[static_cast<size_t>(2 * D - 1)];
        const auto& up = m[static_cast<size_t>(2 * D)];
        const double x = 120 + A() * D / 4;
        // Level at the previous channel's value to this channel's place, then to its own value.
        EXPECT_LINE(across, 120 + A() * (D - 1) / 4, yMax(10.0 * (10 + D - 1), 150), x, yMax(10.0 * (10 + D - 1), 150));
        EXPECT_LINE(up, x, yMax(10.0 * (10 + D - 1), 150), x, yMax(10.0 * (10 + D), 150));
        EXPECT_EQ(up.color, KvlRGB(10, 20, 30));
    }
    // Points stay points.
    graph->clearDrawOps();
    // LineMode 0 with the steps still switched on: the setting must affect lines only.
    graph->DrwGphSPD2D2(params(10, 5, 0, 0, 0, 1), sp.corrP(), sp.corr());
    EXPECT_EQ(only(gph(), KvlDrawOp::Kind::Point).size(), 5u);
    EXPECT_TRUE(only(gph(), KvlDrawOp::Kind::Line).empty());
    // Off again: straight segments.
    graph->setHistogramSteps(KvlFalse);
    graph->clearDrawOps();
    graph->DrwGphSPD2D2(params(10, 5, 0, 1, 0, 1), sp.corrP(), sp.corr());
    EXPECT_EQ(marks(gph()).size(), 5u);
}

TEST_F(SingleTest, LogAxisFromZeroOverEightChannels) {
    graph->DrwGphSPD2D2(params(0, 8, 1, 0, 0), sp.corrP(), sp.corr());
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 8u);
    EXPECT_POINT(m[0], 120, yMax(100, 200));
    // Channel c at (ln(c + 1) - ln 1) / (ln 8 - ln 1) of the width: 1 at a third, 3 at two thirds.
    EXPECT_POINT(m[1], 120 + A() / 3, yMax(101, 200));
    EXPECT_POINT(m[3], 120 + A() * 2 / 3, yMax(103, 200));
    EXPECT_POINT(m[7], SW() - 120, yMax(107, 200));
    // The closed form covers the channels between those checked above as well. With c + 1 as the
    // argument, channel 0 falls on ln 1 = 0, the left edge.
    for (int c = 1; c < 8; ++c)
        EXPECT_NEAR(m[static_cast<size_t>(c)].x1, 120 + A() * std::log(c + 1.0) / std::log(8.0), kTol);
}

TEST_F(SingleTest, MinMaxModeMapsMinimumToBottomAndMidValueToMiddle) {
    sp.at(0, 0) = 10;
    sp.at(1, 0) = 15;
    sp.at(2, 0) = 20;
    // With the range 10 to 20, value 15 gives (15 - 10) / 10 = 0.5. Scaling by the maximum alone
    // would put it at 0.75, so the middle point tells the two modes apart.
    sp.setRange(0, 10, 20);
    graph->DrwGphSPD2D2(params(0, 3, 0, 0, 1), sp.corrP(), sp.corr());
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 3u);
    EXPECT_POINT(m[0], 120, SH() - 420);
    EXPECT_POINT(m[1], 120 + A() / 2, 420 + V() / 2);
    EXPECT_POINT(m[2], SW() - 120, 420);
}

TEST_F(SingleTest, ScaleFactorMagnifies) {
    KvlSParams p = params(0, 2, 0, 0, 0);
    p.ScaleFactor = 2;
    // 2 * 100 / 200 = 1, the full height, although the value is only half the maximum.
    sp.at(0, 0) = 100;  // max / ScaleFactor reaches the top
    graph->DrwGphSPD2D2(p, sp.corrP(), sp.corr());
    EXPECT_POINT(marks(gph())[0], 120, 420);
}

TEST_F(SingleTest, OffsetRoundsHalvesToEven) {
    struct Case {
        double offset;
        // The channel that has to be read after rounding. 2.5 and 3.5 go to the even neighbours 2
        // and 4, and -0.5 becomes 0 instead of an invalid channel -1.
        int channel;
    } cases[] = {{2.5, 2}, {3.5, 4}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}};
    for (const auto& c : cases) {
        graph->clearDrawOps();
        graph->DrwGphSPD2D2(params(c.offset, 1, 0, 0, 0), sp.corrP(), sp.corr());
        const auto m = marks(gph());
        ASSERT_EQ(m.size(), 1u) << c.offset;
        // With one channel drawn, only the height reveals which one it was. Neighbouring channels
        // differ by 2460 / 200 = 12.3 twips, far more than kTol.
        EXPECT_POINT(m[0], 120, yMax(100 + c.channel, 200));
    }
}

TEST_F(SingleTest, EqualMinAndMaxDrawsNothingButSetsTheColour) {
    // Any equal pair counts, not just zeros: the range is empty, and the call returns without an
    // error.
    sp.setRange(0, 7, 7);
    graph->DrwGphSPD2D2(params(0, 8, 0, 1, 0), sp.corrP(), sp.corr());
    EXPECT_TRUE(marks(gph()).empty());
    // The colour change is the sole operation recorded, so the whole recording is checked here and
    // not just its marks.
    ASSERT_EQ(gph().size(), 1u);
    EXPECT_EQ(gph()[0].kind, KvlDrawOp::Kind::ForeColor);
    EXPECT_EQ(graph->surfaceForeColor(KvlSurfaceId::dspGph), KvlRGB(10, 20, 30));
}

TEST_F(SingleTest, FewChannelsOrUnknownModeDrawOnlyTheFirstPoint) {
    struct Case {
        double rlf;
        // The first three cases have an RLFactor below 2, which leaves no second channel to draw.
        // The other three ask for eight channels but give an unknown LineMode, LogMode or
        // MinMaxMode in turn.
        int log, line, minmax;
    } cases[] = {{1, 0, 1, 0}, {1.9, 0, 1, 0}, {0.5, 1, 0, 0}, {8, 0, 4, 0}, {8, -1, 0, 0}, {8, 0, 0, 2}};
    for (const auto& c : cases) {
        graph->clearDrawOps();
        graph->DrwGphSPD2D2(params(0, c.rlf, c.log, c.line, c.minmax), sp.corrP(), sp.corr());
        const auto m = marks(gph());
        ASSERT_EQ(m.size(), 1u) << c.rlf << " " << c.log << " " << c.line << " " << c.minmax;
        EXPECT_POINT(m[0], 120, yMax(100, 200));
    }
}

TEST_F(SingleTest, EachLayoutReadsItsOwnSubscripts) {
    // 1-D integer data with a lower bound of 100.
    std::vector<std::int32_t> ints{5, 10, 20};
    // Index 5 is entry 6, the maximum, because the view starts at 1. The last value, 20, therefore
    // reaches the top at 420.
    std::vector<double> p1{0, 0, 0, 0, 0, 20, 0};
    graph->DrwGphSPD1L1(params(100, 3, 0, 0, 0), KvlDoubleArray(p1.data(), {1, 7}),
                        KvlLongArray(ints.data(), {100, 102}));
    auto m = marks(gph());
    ASSERT_EQ(m.size(), 3u);
    EXPECT_POINT(m[0], 120, yMax(5, 20));
    EXPECT_POINT(m[2], SW() - 120, 420);

    // 3-D data: Corr(c, Index, Slct), Corr_P(k, Index, Slct); channels 0..1, Index 0..1, Slct 3..4.
    std::vector<double> d3(2 * 2 * 2);
    std::vector<double> p3(7 * 2 * 2, 0.0);
    // The first subscript varies fastest and Slct starts at 3, so at(1, 1, 4) is element 1 + 2 + 4
    // = 7, the last of the eight.
    auto at = [&](int c, int i, int s) -> double& { return d3[static_cast<size_t>(c + 2 * i + 4 * (s - 3))]; };
    at(0, 1, 4) = 30;
    at(1, 1, 4) = 60;
    p3[static_cast<size_t>(5 + 7 * 1 + 14 * 1)] = 60;  // entry 6 of (Index 1, Slct 4)
    KvlSParams p = params(0, 2, 0, 0, 0, 4);
    // Only the block for Index 1 and Slct 4 has a non-zero maximum. Picking any other block would
    // find an empty range and draw no marks.
    p.Index = 1;
    graph->clearDrawOps();
    graph->DrwGphSPD3D3(p, KvlDoubleArray(p3.data(), {1, 7}, {0, 1}, {3, 4}),
                        KvlDoubleArray(d3.data(), {0, 1}, {0, 1}, {3, 4}));
    m = marks(gph());
    ASSERT_EQ(m.size(), 2u);
    EXPECT_POINT(m[0], 120, yMax(30, 60));
    EXPECT_POINT(m[1], SW() - 120, 420);
}

TEST_F(SingleTest, StridedViewsReadTheHostsLayout) {
    // Host storage [channel][spectrum]: the spectrum subscript varies fastest.
    std::vector<double> interleaved(2 * 4);
    for (int c = 0; c < 4; ++c) {
        // A decoy: if the subscripts or strides were mixed up, 1000 would turn up among the
        // heights expected from 0, 30, 60 and 90.
        interleaved[static_cast<size_t>(c * 2 + 0)] = 1000;  // spectrum 0
        interleaved[static_cast<size_t>(c * 2 + 1)] = 30.0 * c;
    }
    const KvlBounds bounds[] = {{0, 3}, {0, 1}};
    // Counted in elements: one channel further is 2, one spectrum further is 1, so channel 3 of
    // spectrum 1 is element 3 * 2 + 1 = 7.
    const std::ptrdiff_t strides[] = {2, 1};
    const auto corr = KvlDoubleArray::withStrides(interleaved.data(), 2, bounds, strides);
    sp.setRange(1, 0, 90);
    graph->DrwGphSPD2D2(params(0, 4, 0, 0, 0, 1), sp.corrP(), corr);
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 4u);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m[static_cast<size_t>(c)].y1, yMax(30.0 * c, 90), kTol) << c;
    // A view with a subscript count the control does not know fails on access.
    const auto bad = KvlDoubleArray::withStrides(interleaved.data(), 4, bounds, strides);
    EXPECT_EQ(bad.subscripts(), 0);
    EXPECT_THROW(graph->DrwGphSPD2D2(params(0, 4, 0, 0, 0, 1), sp.corrP(), bad), KvlGraphError);
}

TEST_F(SingleTest, ChannelsPastTheEndDrawWhatIsValidThenFail) {
    try {
        // Asks for channels 12 to 19 although the data ends at 15. The error comes up in the
        // middle of the trace, and what was drawn before it is not taken back.
        graph->DrwGphSPD2D2(params(12, 8, 0, 1, 0), sp.corrP(), sp.corr());
        FAIL() << "no error";
    } catch (const KvlGraphError& e) {
        EXPECT_EQ(e.number(), KvlGraphError::SubscriptOutOfRange);
        EXPECT_STREQ(e.what(), "Subscript out of range");
    }
    // Channels 12..15 exist: the point and three segments stay on the surface.
    const auto m = marks(gph());
    ASSERT_EQ(m.size(), 4u);
    // The spacing still follows the eight channels requested, so channel 15 stops at 3/7 of the
    // width and not at the right edge.
    EXPECT_NEAR(m[3].x2, 120 + A() * 3 / 7, kTol);
}

TEST_F(SingleTest, ErrorsReachTheCallerBeforeAnythingIsDrawn) {
    struct Case {
        const char* what;
        // These columns replace the usual arguments case by case. The range -5 to 0 is not empty,
        // so it gets past the equal-range check and fails on dividing by the maximum.
        double offset, rlf;
        int minmax, slct;
        double min, max;
        int error;
    } cases[] = {
        {"log of start + 1 = 0", -1, 4, 0, 0, 0, 200, KvlGraphError::InvalidArgument},
        {"log of start + 1 + n < 0", 0, -1, 0, 0, 0, 200, KvlGraphError::InvalidArgument},
        {"log in min-max mode too", -3, 4, 1, 0, 0, 200, KvlGraphError::InvalidArgument},
        {"max 0 with min not 0", 0, 4, 0, 0, -5, 0, KvlGraphError::DivisionByZero},
        {"offset beyond 32 bits", 3e9, 4, 0, 0, 0, 200, KvlGraphError::Overflow},
        {"start + 1 beyond 32 bits", 2147483647.0, 4, 0, 0, 0, 200, KvlGraphError::Overflow},
        {"Slct beyond the data", 0, 4, 0, 2, 0, 200, KvlGraphError::SubscriptOutOfRange},
        {"negative start", -2, 4, 0, 0, 0, 200, KvlGraphError::InvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graph->clearDrawOps();
        sp.setRange(0, c.min, c.max);
        try {
            // LogMode is 0 in all cases, so the logarithm errors are expected on a linear axis
            // too.
            graph->DrwGphSPD2D2(params(c.offset, c.rlf, 0, 1, c.minmax, c.slct), sp.corrP(), sp.corr());
            // Unlike FAIL(), this does not leave the function, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const KvlGraphError& e) {
            EXPECT_EQ(e.number(), c.error);
        }
        EXPECT_TRUE(marks(gph()).empty());
        // The colour is set first, whatever fails after it.
        EXPECT_EQ(graph->surfaceForeColor(KvlSurfaceId::dspGph), KvlRGB(10, 20, 30));
    }
}

TEST_F(SingleTest, ArraysWithTheWrongShapeFailWithSubscriptErrors) {
    std::vector<double> oneD(16, 1.0);
    std::vector<double> shortParams{0, 0, 0, 0, 0};  // entries 1..5 only
    // Takes any callable, so calls to different members with different array types share one
    // check.
    auto expectSubscriptError = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const KvlGraphError& e) {
            EXPECT_EQ(e.number(), KvlGraphError::SubscriptOutOfRange);
        }
    };
    // 1-D data given to a 2-D member.
    expectSubscriptError([&] {
        graph->DrwGphSPD2D2(params(0, 4, 0, 0, 0), sp.corrP(), KvlDoubleArray(oneD.data(), {0, 15}));
    });
    // A parameter block without entry 6.
    expectSubscriptError([&] {
        // The data view is valid for the channels asked for, which leaves the missing maximum as
        // the only cause of the error.
        graph->DrwGphSPD1D1(params(0, 4, 0, 0, 0), KvlDoubleArray(shortParams.data(), {1, 5}),
                            KvlDoubleArray(oneD.data(), {0, 15}));
    });
    // A default (empty) view.
    expectSubscriptError([&] { graph->DrwGphSPD2D2(params(0, 4, 0, 0, 0), KvlDoubleArray(), sp.corr()); });
    // The recording is not cleared between the three calls, so this one check covers them all.
    EXPECT_TRUE(marks(gph()).empty());
}

TEST_F(SingleTest, TracesAddToTheSurfaceAndNeverJoinEachOther) {
    graph->DrwGphSPD2D2(params(0, 4, 0, 1, 0, 0), sp.corrP(), sp.corr());
    graph->DrwGphSPD2D2(params(0, 4, 0, 1, 0, 1), sp.corrP(), sp.corr());
    const auto m = marks(gph());
    // Each trace gives a point and three segments, so the second one begins at m[4]. Its first
    // value is 0, which lies at the bottom.
    ASSERT_EQ(m.size(), 8u);
    EXPECT_TRUE(only(gph(), KvlDrawOp::Kind::Clear).empty());
    // The second trace starts with a point, not a line from the end of the first.
    EXPECT_POINT(m[4], 120, yMax(0, 150));
}

}  // namespace
