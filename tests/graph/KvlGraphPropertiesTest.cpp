// Scroll-bar properties and their events, text and colour properties, flags.

#include "KvlGraphTestSupport.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

// Sets properties on the control and compares three views of the result: the getter, the child
// widget found by its object name, and the change signals a QSignalSpy has recorded. Each test
// creates its spy before the calls whose events it counts, because a spy only holds signals
// emitted after its construction.
class PropertiesTest : public GraphTest {
protected:
    // findChild gives null for an unknown name and the tests use the result at once, so the name
    // must match the widget's object name.
    QScrollBar* bar(const char* name) { return graph->findChild<QScrollBar*>(QString::fromLatin1(name)); }
    // A spy is a list of argument lists, one per emission; the new scroll value is the first
    // argument.
    static std::vector<int> values(const QSignalSpy& spy) {
        std::vector<int> out;
        for (const auto& args : spy) out.push_back(args.at(0).toInt());
        return out;
    }
};

// The vertical property counts upwards while the platform bar counts downwards: with the range
// 0..100, property 30 is platform 100 - 30 = 70, and property 100 is platform 0.
TEST_F(PropertiesTest, VBarIsInverted) {
    QSignalSpy spy(graph.get(), &KvlGraph::VScrollChanged);
    graph->setScrVScrollMin(0);
    graph->setScrVScrollMax(100);
    graph->setScrVScrollValue(30);
    EXPECT_EQ(bar("scrVScroll")->value(), 70);
    EXPECT_EQ(graph->scrVScrollValue(), 30);
    graph->setScrVScrollValue(150);  // clamped to the maximum: the platform bar at its top
    EXPECT_EQ(bar("scrVScroll")->value(), 0);
    EXPECT_EQ(graph->scrVScrollValue(), 100);
    // The platform value went 0 (no event for Max), 70, 0.
    EXPECT_EQ(values(spy), (std::vector<int>{30, 100}));
}

// A limit that would shut out the current value pulls the value along to the new limit, and this
// raises an event like any other change: 50 becomes 10 for Max, 5 becomes 20 for Min.
TEST_F(PropertiesTest, MaxBelowTheValueMovesTheValueFirst) {
    QSignalSpy spy(graph.get(), &KvlGraph::OScrollChanged);
    graph->setScrOScrollValue(50);
    graph->setScrOScrollMax(10);
    EXPECT_EQ(graph->scrOScrollValue(), 10);
    EXPECT_EQ(graph->scrOScrollMax(), 10);
    EXPECT_EQ(values(spy), (std::vector<int>{50, 10}));

    QSignalSpy hspy(graph.get(), &KvlGraph::HScrollChanged);
    graph->setScrHScrollValue(5);
    graph->setScrHScrollMin(20);
    EXPECT_EQ(graph->scrHScrollValue(), 20);
    EXPECT_EQ(graph->scrHScrollMin(), 20);
    EXPECT_EQ(values(hspy), (std::vector<int>{5, 20}));
}

TEST_F(PropertiesTest, ValueIsClampedIntoTheRange) {
    graph->setScrHScrollMin(10);
    graph->setScrHScrollMax(20);
    graph->setScrHScrollValue(-5);
    EXPECT_EQ(graph->scrHScrollValue(), 10);
    graph->setScrHScrollValue(99);
    EXPECT_EQ(graph->scrHScrollValue(), 20);
}

// An event needs a value different from the last one reported. Setting 0 at the start, 7 a second
// time, or a Max equal to the value raises none, so five calls give two events.
TEST_F(PropertiesTest, AnEventOnlyForAChangedValue) {
    QSignalSpy spy(graph.get(), &KvlGraph::OScrollChanged);
    graph->setScrOScrollValue(0);  // the last reported value starts at 0
    graph->setScrOScrollValue(7);
    graph->setScrOScrollValue(7);
    graph->setScrOScrollMax(7);  // no value change
    graph->setScrOScrollValue(0);
    EXPECT_EQ(values(spy), (std::vector<int>{7, 0}));
}

TEST_F(PropertiesTest, EventsAreRaisedBeforeTheSetterReturnsAndReenterQuietly) {
    int seen = -1;
    int calls = 0;
    // The handler runs inside the setter call. It must already read the new value, and setting
    // that value again must not call it a second time, or the two would recurse.
    QObject::connect(graph.get(), &KvlGraph::HScrollChanged, graph.get(), [&](int v) {
        ++calls;
        seen = graph->scrHScrollValue();
        graph->setScrHScrollValue(v);  // the same value again: nothing more
    });
    graph->setScrHScrollValue(12);
    EXPECT_EQ(seen, 12);
    EXPECT_EQ(calls, 1);
}

TEST_F(PropertiesTest, UserScrollingRaisesTheSameEvents) {
    QSignalSpy spy(graph.get(), &KvlGraph::VScrollChanged);
    graph->setScrVScrollMax(100);
    // After Max is set the platform bar is at 0, which is property value 100. One step down makes
    // it 1, reported as 100 - 1 = 99.
    bar("scrVScroll")->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // one step down
    EXPECT_EQ(values(spy), (std::vector<int>{99}));
}

// LargeChange is the platform's page step and SmallChange its single step; neither is inverted for
// the vertical bar.
TEST_F(PropertiesTest, StepsPassThrough) {
    graph->setScrOScrollLargeChange(64);
    graph->setScrVScrollSmallChange(3);
    EXPECT_EQ(graph->scrOScrollLargeChange(), 64);
    EXPECT_EQ(bar("scrOScroll")->pageStep(), 64);
    EXPECT_EQ(graph->scrVScrollSmallChange(), 3);
    EXPECT_EQ(bar("scrVScroll")->singleStep(), 3);
}

// The limit is 32767. A larger value throws before anything is stored, so Max keeps its earlier
// value.
TEST_F(PropertiesTest, IntegerPropertiesRefuseValuesBeyondSixteenBits) {
    try {
        graph->setScrHScrollMax(40000);
        FAIL() << "no error";
    } catch (const KvlGraphError& e) {
        EXPECT_EQ(e.number(), KvlGraphError::Overflow);
    }
    EXPECT_EQ(graph->scrHScrollMax(), 32767);
    EXPECT_THROW(graph->setScrOScrollValue(-40000), KvlGraphError);
    EXPECT_THROW(graph->setAutoXScroll(70000), KvlGraphError);
}

// The setter reduces any non-zero number to KvlTrue, so 5 and 1 read back the same. The two flags
// are independent: setting Y leaves X false.
TEST_F(PropertiesTest, FlagsStoreTrueForAnyNonZeroValue) {
    graph->setAutoYScroll(5);
    EXPECT_EQ(graph->AutoYScroll(), KvlTrue);
    EXPECT_EQ(graph->AutoXScroll(), KvlFalse);
    graph->setAutoXScroll(1);
    EXPECT_EQ(graph->AutoXScroll(), KvlTrue);
    graph->setAutoYScroll(0);
    EXPECT_EQ(graph->AutoYScroll(), KvlFalse);
    // Reading changes nothing.
    const auto before = crs().size();
    (void)graph->AutoYScroll();
    EXPECT_EQ(crs().size(), before);
}

TEST_F(PropertiesTest, BusyMarkerShowsAndHides) {
    auto* busy = graph->findChild<QLabel*>(QStringLiteral("lblBusy"));
    ASSERT_NE(busy, nullptr);
    graph->setGphBusy(0);
    EXPECT_EQ(graph->GphBusy(), KvlFalse);
    // isHidden tells the label's own state. isVisible would also depend on whether the parent
    // window is on screen.
    EXPECT_TRUE(busy->isHidden());
    graph->setGphBusy(-1);
    EXPECT_EQ(graph->GphBusy(), KvlTrue);
    EXPECT_FALSE(busy->isHidden());
}

TEST_F(PropertiesTest, TextsReachTheirLabels) {
    graph->setGphFrameText(QStringLiteral("ADC Data Spectrum"));
    graph->setTxtTop(QStringLiteral("top"));
    graph->setTxtMid(QStringLiteral("mid"));
    graph->setTxtBot(QStringLiteral("bot"));
    EXPECT_EQ(graph->GphFrameText(), "ADC Data Spectrum");
    EXPECT_EQ(graph->findChild<QLabel*>(QStringLiteral("lblTop"))->text(), "top");
    EXPECT_EQ(graph->findChild<QLabel*>(QStringLiteral("lblMid"))->text(), "mid");
    EXPECT_EQ(graph->findChild<QLabel*>(QStringLiteral("lblBot"))->text(), "bot");
    EXPECT_EQ(graph->txtBot(), "bot");
    // Texts are plain: markup characters are shown, not interpreted.
    EXPECT_EQ(graph->findChild<QLabel*>(QStringLiteral("lblTop"))->textFormat(), Qt::PlainText);
}

// A colour is set as text and read back as a decimal number. Surrounding spaces, &H for
// hexadecimal, &O for octal (&O17 = 15) and exponents are accepted. Fractions round half to even,
// so 12.5 gives 12 and 13.5 gives 14. Numbers beyond a signed 32-bit value overflow: 3000000000 is
// above 2147483647.
TEST_F(PropertiesTest, ColourTexts) {
    EXPECT_EQ(graph->txtTopColor(), "16777215");  // white
    struct Case {
        const char* text;
        int error;  // 0: accepted
        KvlColor value;
    } cases[] = {
        {"255", 0, 255},
        {"  65280 ", 0, 65280},
        {"&HFF0000", 0, 0xFF0000},
        {"&hff", 0, 255},
        {"&O17", 0, 15},
        {"12.5", 0, 12},
        {"13.5", 0, 14},
        {"-1", 0, -1},
        {"1e3", 0, 1000},
        {"", KvlGraphError::TypeMismatch, 0},
        {"red", KvlGraphError::TypeMismatch, 0},
        {"12abc", KvlGraphError::TypeMismatch, 0},
        {"&H", KvlGraphError::TypeMismatch, 0},
        {"&HFG", KvlGraphError::TypeMismatch, 0},
        {"3000000000", KvlGraphError::Overflow, 0},
        {"&H100000000", KvlGraphError::Overflow, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A known starting colour for each case, so a refused text can be shown to leave it alone.
        graph->setTxtMidColor(QStringLiteral("77"));
        try {
            graph->setTxtMidColor(QString::fromLatin1(c.text));
            // Reached only if the setter did not throw, so the case must be one that expects no
            // error.
            EXPECT_EQ(c.error, 0);
            EXPECT_EQ(graph->txtMidColor(), QString::number(c.value));
        } catch (const KvlGraphError& e) {
            EXPECT_EQ(e.number(), c.error);
            EXPECT_EQ(graph->txtMidColor(), "77");  // unchanged
        }
    }
    graph->setTxtBotColor(QString::number(KvlRGB(10, 20, 30)));
    auto* bot = graph->findChild<QLabel*>(QStringLiteral("lblBot"));
    // The number also has to reach the label, as the text colour in its palette.
    EXPECT_EQ(bot->palette().color(QPalette::WindowText), QColor(10, 20, 30));
}

// The function answers from the loaded library and the macro from the header used to build the
// test, so a mismatch between the two fails here.
TEST_F(PropertiesTest, VersionOfTheLoadedLibrary) {
    EXPECT_STREQ(KvlGraphVersion(), KVLGRAPH_VERSION_STR);
    EXPECT_EQ(KVLGRAPH_VERSION, KVLGRAPH_VERSION_CHECK(1, 0, 0));
}

}  // namespace
