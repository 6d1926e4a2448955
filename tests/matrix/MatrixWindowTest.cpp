// The matrix window's gated projection: the gate's windows on either axis, the projection onto the
// other, as the projection the program computes from the same numbers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "acquisition/AcqRig.h"
#include "matrix/MatrixF.h"
#include "matrix/MatrixM.h"

namespace orv {
namespace {

// QApplication keeps a reference to argc and the pointer argv, so both must live as long as it
// does and stand at file scope.
int argc = 1;
char arg0[] = "matrix_window_tests";
char* argv[] = {arg0, nullptr};

// Every test gets a fresh program and window, while the QApplication is shared. It is made in
// SetUpTestSuite because the window is a member, built before SetUp runs, and a widget needs the
// application to exist first.
class MatrixWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt allows one application object per process, so one that exists already is used.
        if (!QApplication::instance()) app_ = new QApplication(argc, argv);
    }
    void SetUp() override {
        acqtest::SetUpModules(core, {{"USB_ADC_1", 1, 1, 1}, {"USB_ADC_2", 1, 2, 1}});
        acqtest::AddGroup(core, 0, {1, 2}, {0, 1});
        ASSERT_TRUE(acqtest::BuildGateSets(core, "E\nC 1\nP 2\nM 'm', X (1, 256), Y (2, 512)\n"));
        std::vector<std::uint8_t> b;
        // Both factors are odd, so within 3000 events no value repeats on either input, and the
        // counts are the same on every run.
        for (int i = 0; i < 3000; ++i) {
            acqtest::PutWord(b, 1, (i * 37) % 8192);
            acqtest::PutWord(b, 2, (i * 101) % 8192);
        }
        acqtest::RingPut(core, 0, b);
        core.Acquire.AcquireMsbrProcessData();
        window.Wire(core);
        window.show();
        window.Refresh();
    }
    // The name must be that of a line edit in the window: findChild gives null for any other.
    void Type(const char* box, int value) { window.findChild<QLineEdit*>(box)->setText(QString::number(value)); }
    static QApplication* app_;
    // The order matters: core refers into p, and the window, declared last, is destroyed before
    // the program it is wired to.
    test::TestProgram p;
    OrvCore& core = *p;
    MatrixF window;
};
QApplication* MatrixWindow::app_ = nullptr;

// Index 0 of the axis box puts the windows on y and projects onto x, giving 256 channels; index 1
// does the reverse, giving 512. Each case has its own spectrum name, so the newest projection is
// the last in the list.
TEST_F(MatrixWindow, TheGatedProjectionTakesItsWindowsOnTheAxisChosen) {
    struct Case {
        int axis;
        MatrixProjection::Kind how;
        std::size_t channels;  // of the axis projected onto
    } cases[] = {{0, MatrixProjection::Kind::GatedOntoX, 256}, {1, MatrixProjection::Kind::GatedOntoY, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        window.findChild<QComboBox*>("CmbMtxGateAxis")->setCurrentIndex(c.axis);
        window.findChild<QLineEdit*>("TbxMtxProjName")->setText(QStringLiteral("gated %1").arg(c.axis));
        Type("TbxMtxPeakLo", 100);
        Type("TbxMtxPeakHi", 119);
        Type("TbxMtxBgLo", 130);
        Type("TbxMtxBgHi", 149);
        window.findChild<QPushButton*>("CmdMtxProjGated")->click();
        ASSERT_FALSE(core.Matrix.Projections.empty());
        const MatrixProjection& made = core.Matrix.Projections.back();
        EXPECT_EQ(made.Spectrum, "gated " + std::to_string(c.axis));
        EXPECT_EQ(made.How, c.how);
        EXPECT_EQ(made.Peak.Lo, 100);
        EXPECT_EQ(made.Peak.Hi, 119);
        ASSERT_EQ(made.Background.size(), 1u);
        EXPECT_EQ(made.Background[0].Lo, 130);
        // Its counts are those of the same projection made by the program.
        MatrixProjection same = made;
        std::vector<double> counts, sigma;
        ASSERT_EQ(MatrixProject(core.Display.Matrices[0], same, counts, sigma), "");
        EXPECT_EQ(counts.size(), c.channels);
        // Looks the spectrum up by name. LastSpectrum is itself a valid index, hence the <=, and
        // -1 stands for not found.
        int s = -1;
        for (int k = 0; k <= core.Display.LastSpectrum; ++k)
            if (core.Display.SpcNames[static_cast<std::size_t>(k)] == made.Spectrum) s = k;
        ASSERT_GE(s, 0);
        // Sums absolute values, since subtracted channels can be negative and cancel. The check on
        // it keeps two all-zero projections from passing as equal.
        double any = 0;
        for (std::size_t ch = 0; ch < counts.size(); ++ch) {
            EXPECT_EQ(core.Display.Data(s)[ch], counts[ch]) << "channel " << ch;
            any += std::abs(counts[ch]);
        }
        EXPECT_GT(any, 0);
    }
}

}  // namespace
}  // namespace orv
