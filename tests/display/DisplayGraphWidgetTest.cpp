// The display on the real graph control and main window (offscreen): what the operator's window
// does with resizes, gestures, styles and pictures.
#include <gtest/gtest.h>

#include <KvlGraph/KvlGraph.h>

#include <QApplication>

#include <algorithm>

#include "DisplayHarness.h"

namespace orv {
namespace {

int argc = 1;
char arg0[] = "display_graph_widget_tests";
char* argv[] = {arg0, nullptr};

class DisplayGraphWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) app_ = new QApplication(argc, argv);
    }
    DisplayGraphWidgetTest() {
        h = std::make_unique<bench::DisplayHarness>();
        h->Tick();
        QCoreApplication::processEvents();
    }
    KvlGraph& graph() { return *h->widget; }
    // Marks of the last drawing on the graph area since the recording was cleared.
    size_t TraceMarks() {
        const auto& ops = graph().drawOps(KvlSurfaceId::dspGph);
        return static_cast<size_t>(std::count_if(ops.begin(), ops.end(), [](const KvlDrawOp& o) {
            return o.kind == KvlDrawOp::Kind::Point || o.kind == KvlDrawOp::Kind::Line;
        }));
    }
    static QApplication* app_;
    std::unique_ptr<bench::DisplayHarness> h;
};
QApplication* DisplayGraphWidgetTest::app_ = nullptr;

TEST_F(DisplayGraphWidgetTest, ResizeRedrawsAtOnceWithoutATick) {
    struct Case {
        const char* what;
        void (*change)(QWidget&);
    };
    const Case cases[] = {
        {"larger", [](QWidget& w) { w.resize(1500, 950); }},
        {"smaller", [](QWidget& w) { w.resize(1050, 700); }},
        {"maximised", [](QWidget& w) { w.showMaximized(); }},
        {"restored", [](QWidget& w) { w.showNormal(); w.resize(1100, 720); }},
    };
    graph().setDrawRecording(true);
    int resized = 0;
    for (const Case& c : cases) {
        const QSize before = graph().size();
        graph().clearDrawOps();
        c.change(h->main);
        QCoreApplication::processEvents();
        if (graph().size() == before) continue;  // the platform kept the size: nothing was cleared
        ++resized;
        const auto& ops = graph().drawOps(KvlSurfaceId::dspGph);
        ASSERT_FALSE(ops.empty()) << c.what;
        // The surface was cleared by the layout and then the whole spectrum came back.
        EXPECT_EQ(ops.front().kind, KvlDrawOp::Kind::Clear) << c.what;
        EXPECT_GE(TraceMarks(), size_t(kChannels)) << c.what;
        EXPECT_EQ(h->Display().State.RedrawFlags, 0) << c.what;
        // The labels too: the cursor's text names its channel.
        EXPECT_EQ(graph().txtTop().left(1), "@") << c.what;
    }
    EXPECT_GE(resized, 3);
}

}  // namespace
}  // namespace orv
