#pragma once

#include <KvlGraph/KvlGraph.h>

#include <gtest/gtest.h>
#include <QApplication>

#include <algorithm>
#include <memory>
#include <vector>

// One application object for the whole test program, created before the first test and
// destroyed after the last one (not at exit, where Qt's own globals may already be gone). The
// offscreen platform is set by the test environment.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kvlgraph_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
inline ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

inline QApplication& testApp() { return *qApp; }

// A control of a given pixel size with recording on. At the offscreen platform's 96 dpi one
// pixel is 15 twips: a control of w x h pixels has dspCrs (w - 16) x (h - 32) pixels and dspGph
// (w - 64) x (h - 80) pixels.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        makeGraph(400, 300);
    }

    // keepLayoutOps: the recording starts with the layout's own drawing (clear, band, rulers).
    void makeGraph(int w, int h, bool keepLayoutOps = false) {
        graph = std::make_unique<KvlGraph>();
        graph->resize(w, h);
        graph->setDrawRecording(true);
        ASSERT_EQ(graph->twipsPerPixelX(), 15.0);
        ASSERT_EQ(graph->twipsPerPixelY(), 15.0);
        // Lay out now, so that recordings start after the resize's own drawing.
        (void)graph->surfaceScaleWidth(KvlSurfaceId::dspGph);
        if (!keepLayoutOps) graph->clearDrawOps();
    }

    const std::vector<KvlDrawOp>& ops(KvlSurfaceId s) const { return graph->drawOps(s); }
    const std::vector<KvlDrawOp>& gph() const { return ops(KvlSurfaceId::dspGph); }
    const std::vector<KvlDrawOp>& crs() const { return ops(KvlSurfaceId::dspCrs); }
    double SW() const { return graph->surfaceScaleWidth(KvlSurfaceId::dspGph); }
    double SH() const { return graph->surfaceScaleHeight(KvlSurfaceId::dspGph); }
    double CW() const { return graph->surfaceScaleWidth(KvlSurfaceId::dspCrs); }
    double CH() const { return graph->surfaceScaleHeight(KvlSurfaceId::dspCrs); }

    static std::vector<KvlDrawOp> only(const std::vector<KvlDrawOp>& all, KvlDrawOp::Kind k) {
        std::vector<KvlDrawOp> out;
        std::copy_if(all.begin(), all.end(), std::back_inserter(out), [k](const KvlDrawOp& o) { return o.kind == k; });
        return out;
    }
    // The marks (points and lines) of a recording, in order.
    static std::vector<KvlDrawOp> marks(const std::vector<KvlDrawOp>& all) {
        std::vector<KvlDrawOp> out;
        std::copy_if(all.begin(), all.end(), std::back_inserter(out), [](const KvlDrawOp& o) {
            return o.kind == KvlDrawOp::Kind::Point || o.kind == KvlDrawOp::Kind::Line;
        });
        return out;
    }

    std::unique_ptr<KvlGraph> graph;
};

// Coordinates pass through 32-bit floats on their way to the surface.
constexpr double kTol = 0.01;

#define EXPECT_POINT(op, X, Y)                        \
    do {                                              \
        EXPECT_EQ((op).kind, KvlDrawOp::Kind::Point); \
        EXPECT_NEAR((op).x1, (X), kTol);              \
        EXPECT_NEAR((op).y1, (Y), kTol);              \
    } while (0)

#define EXPECT_LINE(op, X1, Y1, X2, Y2)              \
    do {                                             \
        EXPECT_EQ((op).kind, KvlDrawOp::Kind::Line); \
        EXPECT_NEAR((op).x1, (X1), kTol);            \
        EXPECT_NEAR((op).y1, (Y1), kTol);            \
        EXPECT_NEAR((op).x2, (X2), kTol);            \
        EXPECT_NEAR((op).y2, (Y2), kTol);            \
    } while (0)

#define EXPECT_FILL(op, X1, Y1, X2, Y2, C)           \
    do {                                             \
        EXPECT_EQ((op).kind, KvlDrawOp::Kind::Fill); \
        EXPECT_NEAR((op).x1, (X1), kTol);            \
        EXPECT_NEAR((op).y1, (Y1), kTol);            \
        EXPECT_NEAR((op).x2, (X2), kTol);            \
        EXPECT_NEAR((op).y2, (Y2), kTol);            \
        EXPECT_EQ((op).color, (C));                  \
    } while (0)
