/*
 * Builds the main window in code, connects its controls to the program's modules, and handles
 * pictures and closing. The constructor creates the menus and widgets and gives them object names;
 * Wire later finds them by these names and connects them to an OrvCore. The names are the only
 * link between the two steps, so a name changed on one side alone makes a lookup return null.
 * SetGraphWidget replaces the placeholder in the graph slot, and the picture commands look the
 * graph up again at each use.
 */
#include "shell/OrvF.h"

#include "core/DataSelections.h"

#include <cmath>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "advisory/ExportF.h"
#include "display/GraphPicture.h"
#include "shell/OrvCore.h"
#include "shell/OrvM.h"

namespace orv {

namespace {
// The object name is what Wire searches for. The parent owns the button, so the returned pointer
// needs no delete.
QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}
QCheckBox* Check(QWidget* parent, const char* name, const QString& text) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}
// The window's icon: a peak on a falling background, white on black in the band colour's frame.
QIcon OrvIcon() {
    QIcon icon;
    // Each size is drawn on its own instead of being scaled, which keeps the line sharp in the
    // small icon.
    for (int size : {16, 32, 64}) {
        QPixmap pm(size, size);
        pm.fill(QColor(255, 255, 192));
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The frame is an eighth of the size: at 32 pixels m is 4 and the black field is 24 wide.
        const int m = size / 8;
        p.fillRect(QRect(m, m, size - 2 * m, size - 2 * m), Qt::black);
        // The width grows with the icon but stays at one pixel or more: 16 / 24 would give 0.67
        // and is raised to 1, while 64 pixels give 2.67.
        p.setPen(QPen(Qt::white, std::max(1.0, size / 24.0)));
        QPolygonF trace;
        for (int i = 0; i <= 40; ++i) {
            const double x = i / 40.0;
            // A decaying exponential plus a Gaussian centred at x = 0.55. The height is 0.25 at
            // the left edge and about 0.68 at the peak (0.08 of background plus 0.6), so the curve
            // stays below 1.
            const double y = 0.25 * std::exp(-2 * x) + 0.6 * std::exp(-std::pow((x - 0.55) / 0.07, 2));
            // Pixel rows count downwards, so y is subtracted from the bottom of the black field.
            // At size 32 the peak lies near x = 4 + 0.55 * 24 = 17.2 and y = 32 - 4 - 1 - 0.68 *
            // 20 = 13.3.
            trace << QPointF(m + x * (size - 2 * m), size - m - 1 - y * (size - 3 * m));
        }
        p.drawPolyline(trace);
        // The painter must be finished before the pixmap is handed to the icon, since a pixmap
        // should not be copied while it is being painted on.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QLabel* ColourLabel(QWidget* parent, const QString& text, const char* colour) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    // A fixed light background gets dark text, also under a dark desktop theme.
    l->setStyleSheet(
        QStringLiteral("background-color: %1; color: #000000; border: 1px solid #808080; padding: 2px;").arg(colour));
    return l;
}
}  // namespace

// Creates, names and lays out the controls but connects none of them, and needs no OrvCore. The
// order matters in one respect: the menus must exist before their actions are looked up for check
// marks and shortcuts.
OrvF::OrvF(QWidget* parent) : QMainWindow(parent) {
    setObjectName("OrvF");
    setWindowTitle(kMainTitle);
    setWindowIcon(OrvIcon());
    // The timer is only set to repeat here; neither its interval nor its start is decided in this
    // constructor.
    timer_.setObjectName("TmrCallBack");
    timer_.setSingleShot(false);

    // The menus, item by item in their order; an item without a name is a separator.
    AddMenu("&File", "Menu_File",
            {{"Menu_Save_Displayed_Spectrum", "&Save Displayed Spectrum"},
             {"Menu_Save_All_Data_Spectra", "Save All &Data Spectra"},
             {"Menu_Open_DataLog", "&Open DataLog"},
             {kMenuRecordListMode, "Record List Mode"},
             {kMenuReplayListMode, "Replay List Mode..."},
             {kMenuListModeFileName, "List Mode File Name..."},
             {"Menu_Save_Picture", "Save &Picture..."},
             {"Menu_Export", "&Export..."},
             {nullptr, nullptr},
             {"Menu_Exit", "E&xit"}});
    AddMenu("&Edit", "Menu_Edit", {{"Menu_Edit_Copy", "&Copy Picture"}});
    QMenu* view = AddMenu("&View", "Menu_View",
                          {{"Menu_View_Points", "&Points"},
                           {"Menu_View_Lines", "&Lines"},
                           {"Menu_View_Histogram", "&Histogram"},
                           {nullptr, nullptr},
                           {"Menu_View_Whole", "&Whole Spectrum"},
                           {"Menu_View_Overview", "Spectrum &Overview"},
                           {"Menu_View_Zoom_In", "Zoom &In"},
                           {"Menu_View_Zoom_Out", "Zoom &Out"},
                           {"Menu_View_Fit_Scale", "&Fit Full Scale"},
                           {"Menu_View_Log", "Lo&g Scale"},
                           {nullptr, nullptr},
                           {"Menu_View_Cursor_Left", "Cursor Left"},
                           {"Menu_View_Cursor_Right", "Cursor Right"},
                           {"Menu_View_Cursor_Left_10", "Cursor Left by 10"},
                           {"Menu_View_Cursor_Right_10", "Cursor Right by 10"}});
    AddMenu("Execute &Advisory", "Menu_Execute_Advisory",
            {{"Menu_Advisory_1", "[&1]  Start"},
             {"Menu_Advisory_2", "[&2]  Stop"},
             {"Menu_Advisory_3", "[&3]  Zero All Spectra"},
             {"Menu_Advisory_7", "[&7]  New File"},
             {"Menu_Advisory_8", "[&8]  Save Data"},
             {"Menu_Advisory_9", "[&9]  Wait"}});
    AddMenu("&Remote", "Menu_Remote",
            {{"Menu_Abort_Advisory", "&Abort Advisory"},
             {nullptr, nullptr},
             {"Menu_DDE_Wait", "DDE - &Wait"},
             {"Menu_DDE_NoWait", "DDE - &NoWait"}});
    AddMenu("&Configuration", "Menu_Configuration",
            {{"Menu_Orv_Module_Configuration", "&ORV Module Configuration"},
             {"Menu_GateSet_Definition_Editor", "&GateSet Definition Editor"},
             {"Menu_Scanned_Device_Information", "&Scanned Device Information"},
             {"Menu_Energy_Calibration", "&Energy Calibration..."},
             {"Menu_Matrices", "&Matrices..."},
             {"Menu_Presets", "&Presets..."},
             {"Menu_Peak_Table", "Pea&k Table..."},
             {nullptr, nullptr},
             {"Menu_Initialize_USB_Devices", "&Initialize USB Devices"}});
    AddMenu("&Help", "Menu_Help",
            {{"Menu_Help_Documentation", "&Documentation"},
             {"Menu_Help_System", "&System"},
             {nullptr, nullptr},
             {"Menu_Help_About", "A&bout"}});

    // Searches by object name among the window's children. The result is used without a null test
    // below, so each name given to it must appear in the menu tables above.
    const auto item = [this](const char* name) { return findChild<QAction*>(name); };
    // Checkable actions flip their mark on a click before triggered is sent; Wire relies on this
    // for all three.
    for (const char* name : {kMenuRecordListMode, "Menu_DDE_Wait", "Menu_DDE_NoWait"}) item(name)->setCheckable(true);
    // An action group is exclusive by default, so checking one trace style takes the mark from the
    // other two.
    auto* traceGroup = new QActionGroup(view);
    for (const char* name : {"Menu_View_Points", "Menu_View_Lines", "Menu_View_Histogram"}) {
        item(name)->setCheckable(true);
        traceGroup->addAction(item(name));
    }
    item("Menu_Edit_Copy")->setShortcut(QKeySequence::Copy);
    item("Menu_View_Whole")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    item("Menu_Advisory_8")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    item("Menu_Help_Documentation")->setShortcut(QKeySequence(Qt::Key_F1));
    // The keys of the display and the run. Single keys do not reach these while a text box has
    // the focus: it takes what can be typed into it.
    item("Menu_View_Zoom_In")->setShortcuts({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)});
    // Zoom Out has a single key, while Zoom In also takes the equals key, which carries the plus
    // sign on many keyboards and so works there without Shift.
    item("Menu_View_Zoom_Out")->setShortcut(QKeySequence(Qt::Key_Minus));
    item("Menu_View_Fit_Scale")->setShortcut(QKeySequence(Qt::Key_F));
    item("Menu_View_Overview")->setShortcut(QKeySequence(Qt::Key_F4));
    item("Menu_View_Log")->setShortcut(QKeySequence(Qt::Key_L));
    item("Menu_View_Cursor_Left")->setShortcut(QKeySequence(Qt::Key_Left));
    item("Menu_View_Cursor_Right")->setShortcut(QKeySequence(Qt::Key_Right));
    item("Menu_View_Cursor_Left_10")->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Left));
    item("Menu_View_Cursor_Right_10")->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Right));
    item("Menu_Advisory_1")->setShortcut(QKeySequence(Qt::Key_F5));
    item("Menu_Advisory_2")->setShortcut(QKeySequence(Qt::Key_F6));

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);

    auto* statusFrame = new QGroupBox("Orv Status", central);
    statusFrame->setObjectName("FrmStatus");
    auto* statusLayout = new QVBoxLayout(statusFrame);
    auto* status = new QLabel(statusFrame);
    status->setObjectName("Status");
    // The status line shows paths, file contents and advisory strings from outside: as text only.
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    // One line at least; a longer text wraps onto more (the graph keeps the room on small screens).
    status->setMinimumHeight(status->fontMetrics().height() + 4);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    statusLayout->addWidget(status);
    outer->addWidget(statusFrame);

    auto* body = new QHBoxLayout();
    // The stretch of 1 gives the extra height to this row, and the status frame above keeps to
    // what its text needs.
    outer->addLayout(body, 1);

    // Left column: run controls, rates, zeroing.
    auto* left = new QVBoxLayout();
    body->addLayout(left);
    auto* start = Button(central, "OrvStartcmdbtn", "Start");
    auto* stop = Button(central, "OrvStopcmdbtn", "Stop");
    start->setMinimumHeight(36);
    stop->setMinimumHeight(36);
    left->addWidget(start);
    left->addWidget(stop);
    left->addSpacing(8);
    auto* rateLabel = new QLabel("Events / Second", central);
    auto* rate = new QLineEdit("0", central);
    rate->setObjectName("TbxCntRate");
    rate->setReadOnly(true);
    rate->setAlignment(Qt::AlignRight);
    auto* timeLabel = new QLabel("Elapsed Time", central);
    auto* time = new QLineEdit("0", central);
    time->setObjectName("TbxTime");
    time->setReadOnly(true);
    time->setAlignment(Qt::AlignRight);
    left->addWidget(rateLabel);
    left->addWidget(rate);
    left->addWidget(timeLabel);
    auto* timeRow = new QHBoxLayout();
    timeRow->addWidget(time, 1);
    auto* timeUnit = new QLabel("s", central);
    timeUnit->setObjectName("lblTimeUnit");
    timeRow->addWidget(timeUnit);
    left->addLayout(timeRow);
    // While a run with presets goes on: how near the nearest preset is, and the time left.
    auto* presetBar = new QProgressBar(central);
    presetBar->setObjectName("PrbPreset");
    // A scale of 1000 steps moves the bar in tenths of a percent; a value for it must be a
    // fraction times 1000, so half way is 500.
    presetBar->setRange(0, 1000);
    presetBar->setTextVisible(false);
    presetBar->setMaximumHeight(presetBar->fontMetrics().height());
    // The bar and its text start hidden and take no room in the column until they are shown.
    presetBar->setVisible(false);
    auto* presetText = new QLabel(central);
    presetText->setObjectName("lblPreset");
    presetText->setTextFormat(Qt::PlainText);
    presetText->setWordWrap(true);
    presetText->setVisible(false);
    left->addWidget(presetBar);
    left->addWidget(presetText);
    left->addSpacing(8);
    left->addWidget(Check(central, kChkListMode, "Record List Mode"));
    left->addWidget(Button(central, "OrvClearcmdbtn", "Zero Data"));
    left->addStretch(1);
    auto* danger = new QGroupBox("DANGER", central);
    danger->setObjectName("FrmDanger");
    auto* dangerLayout = new QVBoxLayout(danger);
    dangerLayout->addWidget(Button(danger, "OrvClearAllcmdbtn", "Zero All Spectra"));
    left->addWidget(danger);

    // Centre: the spectrum selection above the graph, the display controls below it.
    auto* centre = new QVBoxLayout();
    body->addLayout(centre, 1);
    auto* selection = new QGroupBox("Data Spectrum Selection", central);
    selection->setObjectName("FrmSpectrumSelection");
    auto* selectionLayout = new QHBoxLayout(selection);
    auto* list = new QComboBox(selection);
    list->setObjectName("OrvGphCmBx");
    list->setMinimumContentsLength(32);
    selectionLayout->addWidget(list, 1);
    centre->addWidget(selection);

    // The run's figures for the displayed spectrum and selection, one row above the graph.
    auto* figures = new QHBoxLayout();
    figures->setObjectName("RunFigures");
    // Name, caption and tip stand together in one row, so a further figure needs one more row here
    // and the loop below does the rest. The name is the key by which other code can find the box.
    const struct {
        const char* name;
        const char* caption;
        const char* tip;
    } runFigures[] = {
        {"TbxRealTime", "Real Time", "Counting time of the displayed selection (h:mm:ss)"},
        {"TbxTotalCounts", "Total Counts", "Counts in the displayed selection"},
        {"TbxMeanRate", "Mean Rate (1/s)", "Total counts over the counting time; kept after Stop"},
        {"TbxRoiRate", "ROI Rate (1/s)", "Region-of-interest sum over the counting time"},
    };
    for (const auto& f : runFigures) {
        auto* caption = new QLabel(f.caption, central);
        auto* box = new QLineEdit(central);
        box->setObjectName(f.name);
        box->setReadOnly(true);
        box->setAlignment(Qt::AlignRight);
        box->setToolTip(f.tip);
        // Wide enough for nine digits with separators in the current font, plus 12 pixels for the
        // frame and margins. Measuring the text keeps this right when the font changes.
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("888,888,888")) + 12);
        caption->setBuddy(box);
        figures->addWidget(caption);
        figures->addWidget(box, 1);
    }
    centre->addLayout(figures);

    // A fixed holder for a graph that can be exchanged. Layout, minimum size and the Space
    // shortcut belong to the slot, so they stay in force when the graph inside it is replaced.
    graphSlot_ = new QWidget(central);
    graphSlot_->setObjectName("GraphSlot");
    graphSlot_->setMinimumSize(480, 260);
    auto* slotLayout = new QVBoxLayout(graphSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    auto* placeholder = new QFrame(graphSlot_);
    // Bears the same name as the real graph, so SetGraphWidget finds it and takes it out by the
    // same search that it uses for a former graph.
    placeholder->setObjectName("DisplayGraph");
    placeholder->setFrameShape(QFrame::Box);
    placeholder->setStyleSheet("background-color: black;");
    slotLayout->addWidget(placeholder);
    centre->addWidget(graphSlot_, 1);

    // Below the graph: data selections, presentation, region of interest.
    auto* bottom = new QHBoxLayout();
    centre->addLayout(bottom);

    auto* selectionFrame = new QGroupBox("Data Selection", central);
    selectionFrame->setObjectName("FrmDataSelection");
    auto* selectionGrid = new QGridLayout(selectionFrame);
    // The two headings span the button row below: four columns for acquisition (0 to 3) and three
    // for overlay (4 to 6).
    selectionGrid->addWidget(ColourLabel(selectionFrame, "Acquisition", "#c0c0ff"), 0, 0, 1, 4);
    selectionGrid->addWidget(ColourLabel(selectionFrame, "Overlay", "#ffffc0"), 0, 4, 1, 3);
    // The number at the end of each button's name is the index passed to DataSelectionClick. Wire
    // connects indices 0 to 6, so kDataSelectionCount, that loop and the heading spans have to
    // change together.
    for (int i = 0; i < kDataSelectionCount; ++i) {
        const char* label = DataSelectionOf(i).Label;
        // Kept in a variable because Button takes a bare pointer, which has to stay valid during
        // the call.
        const QByteArray name = "CmdMS_" + QByteArray::number(i);
        auto* b = Button(selectionFrame, name.constData(), label);
        b->setToolTip(QStringLiteral("Data selection %1").arg(label));
        b->setMinimumWidth(34);
        selectionGrid->addWidget(b, 1, i);
    }
    bottom->addWidget(selectionFrame, 3);

    auto* viewFrame = new QGroupBox("Display", central);
    viewFrame->setObjectName("FrmDisplay");
    auto* viewGrid = new QGridLayout(viewFrame);
    auto* zoomIn = Button(viewFrame, "CmdWidth_0", "Zoom In");
    zoomIn->setToolTip("Halve the display width");
    auto* zoomOut = Button(viewFrame, "CmdWidth_1", "Zoom Out");
    zoomOut->setToolTip("Double the display width");
    auto* scaleDown = Button(viewFrame, "CmdHeight_0", "Scale Down");
    scaleDown->setToolTip("Lower the full scale");
    auto* scaleUp = Button(viewFrame, "CmdHeight_1", "Scale Up");
    scaleUp->setToolTip("Raise the full scale");
    viewGrid->addWidget(zoomIn, 0, 0);
    viewGrid->addWidget(zoomOut, 0, 1);
    viewGrid->addWidget(scaleDown, 1, 0);
    viewGrid->addWidget(scaleUp, 1, 1);
    viewGrid->addWidget(Check(viewFrame, "ChkOverlay", "Overlay"), 0, 2);
    viewGrid->addWidget(Check(viewFrame, "ChkVLinLog", "Log Scale"), 0, 3);
    viewGrid->addWidget(Check(viewFrame, "ChkVTrnRol", "Rollover"), 1, 2);
    viewGrid->addWidget(Check(viewFrame, "ChkStrip", "Sum / Strip"), 1, 3);
    viewGrid->addWidget(Check(viewFrame, "ChkAutoScale", "Auto Full Scale"), 2, 2, 1, 2);
    bottom->addWidget(viewFrame, 3);

    auto* roiFrame = new QGroupBox("Region of Interest", central);
    roiFrame->setObjectName("FrmRoi");
    auto* roiGrid = new QGridLayout(roiFrame);
    // Index 0 is the lower limit and index 1 the upper one, in the names, in the tool tips and in
    // the SetChanClick call made by Wire.
    for (int i = 0; i < 2; ++i) {
        const QByteArray cmd = "CmdChan_" + QByteArray::number(i);
        const QByteArray box = "TbxChan_" + QByteArray::number(i);
        auto* b = Button(roiFrame, cmd.constData(), "Set CHAN");
        b->setToolTip(i == 0 ? "Take the cursor channel as the lower limit"
                             : "Take the cursor channel as the upper limit");
        auto* t = new QLineEdit("1", roiFrame);
        t->setObjectName(box.constData());
        // Room for any channel number (up to 32767) at every window size.
        t->setMinimumWidth(t->fontMetrics().horizontalAdvance(QStringLiteral("888888")) + 12);
        t->setMaximumWidth(90);
        t->setAlignment(Qt::AlignRight);
        roiGrid->addWidget(b, i, 0);
        roiGrid->addWidget(t, i, 1);
    }
    bottom->addWidget(roiFrame, 2);

    // The window opens at this size, but may be made smaller down to the minimum set next.
    resize(1200, 800);
    setMinimumSize(800, 560);
}

// Adds a menu whose entries keep the order of the list and returns it, so that the caller can use
// it as a parent. The object names have to be unique in the window, because actions are searched
// for from the window and not from their menu.
QMenu* OrvF::AddMenu(const char* title, const char* objectName,
                     std::initializer_list<std::pair<const char*, const char*>> items) {
    QMenu* menu = menuBar()->addMenu(title);
    menu->setObjectName(objectName);
    for (const auto& [name, text] : items) {
        // For a separator the text is not read, so it may be null as well.
        if (name) AddAction(menu, name, text);
        else menu->addSeparator();
    }
    return menu;
}

QAction* OrvF::AddAction(QMenu* menu, const char* objectName, const char* text) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(objectName);
    return a;
}

// Puts a graph in the slot in place of the placeholder or of an earlier graph, which is deleted.
// The slot becomes the parent of the new widget and so deletes it with the window; the caller must
// not delete it as well while it is in use here.
void OrvF::SetGraphWidget(QWidget* graph) {
    if (QWidget* old = graphSlot_->findChild<QWidget*>("DisplayGraph")) {
        graphSlot_->layout()->removeWidget(old);
        // Deletion waits for the event loop, so that a widget with events still under way is not
        // destroyed in the middle of them.
        old->deleteLater();
        // Until then the old widget is still a child of the slot. Without its name removed, a
        // search for "DisplayGraph" could return the widget that is about to go.
        old->setObjectName(QString());
    }
    graph->setParent(graphSlot_);
    graph->setObjectName("DisplayGraph");
    // Focus for the keyboard: Space starts and stops while the graph has it.
    graph->setFocusPolicy(Qt::StrongFocus);
    // In the Tab order between the spectrum list above it and the controls below it.
    if (QWidget* list = findChild<QWidget*>("OrvGphCmBx")) setTabOrder(list, graph);
    // Together the two calls give the order list, graph, first selection button. Each call sets
    // just one neighbour pair, so both are needed.
    if (QWidget* first = findChild<QWidget*>("CmdMS_0")) setTabOrder(graph, first);
    graphSlot_->layout()->addWidget(graph);
}

// Connects the controls to the modules of core. Call it once, since a second call would add every
// connection again and each click would act twice. The handlers keep a reference to core, so it
// must outlive the window's use of them; the window as context object ends the connections when it
// is destroyed.
void OrvF::Wire(OrvCore& core) {
    core_ = &core;
    auto button = [this](const char* name) { return findChild<QPushButton*>(name); };
    auto action = [this](const char* name) { return findChild<QAction*>(name); };
    auto check = [this](const char* name) { return findChild<QCheckBox*>(name); };

    connect(&timer_, &QTimer::timeout, this, [&core] { core.Orv.OrvMsbrTimerTick(); });

    // Start and Stop send the same advisory as their menu entries below, so button, menu and F5 or
    // F6 take one path through the dispatcher.
    connect(button("OrvStartcmdbtn"), &QPushButton::clicked, this,
            [&core] { core.Advisory.OrvMsbrDispatchAdvisory(Advisory::FromWindow(Advisory::Start)); });
    connect(button("OrvStopcmdbtn"), &QPushButton::clicked, this,
            [&core] { core.Advisory.OrvMsbrDispatchAdvisory(Advisory::FromWindow(Advisory::Stop)); });
    // The two zero buttons call Display directly, unlike the Zero All Spectra entry of the
    // advisory menu, which goes through the dispatcher.
    connect(button("OrvClearcmdbtn"), &QPushButton::clicked, this, [&core] { core.Display.ZeroSelection(); });
    connect(button("OrvClearAllcmdbtn"), &QPushButton::clicked, this, [&core] { core.Display.ZeroAllSpectra(); });

    // This signal is also sent when code changes the current entry, and when the first entry is
    // added to an empty list. Code that fills the list therefore reaches SpectrumListClick unless
    // it blocks the signals.
    connect(findChild<QComboBox*>("OrvGphCmBx"), &QComboBox::currentIndexChanged, this,
            [&core](int) { core.Display.SpectrumListClick(); });
    // The index is copied into each handler. By reference, all the handlers would share a loop
    // variable that is gone by the time of a click.
    for (int i = 0; i < 7; ++i) {
        connect(button(("CmdMS_" + std::to_string(i)).c_str()), &QPushButton::clicked, this,
                [&core, i] { core.Display.DataSelectionClick(i); });
    }
    for (int i = 0; i < 2; ++i) {
        connect(button(("CmdWidth_" + std::to_string(i)).c_str()), &QPushButton::clicked, this,
                [&core, i] { core.Display.WidthClick(i); });
        connect(button(("CmdHeight_" + std::to_string(i)).c_str()), &QPushButton::clicked, this,
                [&core, i] { core.Display.HeightClick(i); });
        connect(button(("CmdChan_" + std::to_string(i)).c_str()), &QPushButton::clicked, this,
                [&core, i] { core.Display.SetChanClick(i); });
    }
    // stateChanged follows a change made by code too, so setting a check box from the program runs
    // the same handler as a click on it.
    connect(check("ChkOverlay"), &QCheckBox::stateChanged, this, [&core](int) { core.Display.OverlayClick(); });
    for (const char* name : {"ChkVLinLog", "ChkVTrnRol", "ChkStrip", "ChkAutoScale"}) {
        // Capturing the bare pointer is enough here: the names are string literals, which exist as
        // long as the program runs.
        connect(check(name), &QCheckBox::stateChanged, this, [&core, name](int) { core.Display.CheckBoxClick(name); });
    }

    connect(action("Menu_Save_Displayed_Spectrum"), &QAction::triggered, this,
            [&core] { core.DataFile.OrvMfntSaveData(0); });
    connect(action("Menu_Save_All_Data_Spectra"), &QAction::triggered, this,
            [&core] { core.DataFile.OrvMfntSaveData(1); });
    connect(action("Menu_Open_DataLog"), &QAction::triggered, this, [&core] { core.DataFile.OrvMsbrOpen(); });
    connect(action("Menu_Exit"), &QAction::triggered, this, [this] { close(); });
    // The menu names end in the numeric value of the code, so Advisory::Start has to be 1 to match
    // "Menu_Advisory_1". A renumbered code would look for an action that does not exist, and its
    // connection would fail.
    for (Advisory::Code code : {Advisory::Start, Advisory::Stop, Advisory::ZeroAllSpectra, Advisory::NewFile,
                                Advisory::SaveData, Advisory::Wait}) {
        connect(action(("Menu_Advisory_" + std::to_string(code)).c_str()), &QAction::triggered, this,
                [&core, code] { core.Advisory.OrvMsbrDispatchAdvisory(Advisory::FromWindow(code)); });
    }
    connect(action("Menu_Abort_Advisory"), &QAction::triggered, this, [&core] { core.Advisory.AbortAdvisoryClick(); });
    // The two link-mode items only show the mode; a click must not change their check marks.
    for (const char* name : {"Menu_DDE_Wait", "Menu_DDE_NoWait"}) {
        QAction* a = action(name);
        // The mark has already flipped when this runs, so the opposite of checked is the former
        // state: a click on an unmarked item arrives as true and is set back to false. Calling
        // setChecked does not send triggered, so this neither repeats nor undoes a mark set by the
        // program.
        connect(a, &QAction::triggered, this, [a](bool checked) { a->setChecked(!checked); });
    }
    // toggled reports each change of the box, by the user or by code, whereas the menu item below
    // uses triggered, which a plain setChecked does not send. Code can thus bring the menu mark
    // into line without a further call, but a change of the box does call SetRecord again.
    connect(check(kChkListMode), &QCheckBox::toggled, this,
            [&core](bool on) { core.ListMode.ListModeMsbrSetRecord(on); });
    connect(action(kMenuRecordListMode), &QAction::triggered, this,
            [&core](bool on) { core.ListMode.ListModeMsbrSetRecord(on); });
    connect(action(kMenuReplayListMode), &QAction::triggered, this, [&core] { core.Replay.ReplayMsbrMenu(); });
    connect(action(kMenuListModeFileName), &QAction::triggered, this,
            [&core] { core.ListMode.ListModeMsbrChooseFileName(); });
    // The position in this array is the style number given to SetTraceStyle: 0 for points, 1 for
    // lines, 2 for histogram. Reordering it would change what the entries do.
    const char* traceItems[] = {"Menu_View_Points", "Menu_View_Lines", "Menu_View_Histogram"};
    for (int style = 0; style < 3; ++style) {
        connect(action(traceItems[style]), &QAction::triggered, this,
                [&core, style] { core.Display.SetTraceStyle(style); });
    }
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), graphSlot_);
    // Active only while the slot or something inside it has the focus, so Space still types a
    // blank in a text box and presses a focused button elsewhere.
    space->setContext(Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        // The buttons' own state says which one applies, as it does for the mouse.
        QPushButton* start = findChild<QPushButton*>("OrvStartcmdbtn");
        QPushButton* stop = findChild<QPushButton*>("OrvStopcmdbtn");
        // Start is tried first, so it wins if both buttons are enabled; with both disabled the key
        // does nothing. click() sends the button's own signal, so the key follows the same path as
        // the mouse.
        if (start && start->isEnabled()) start->click();
        else if (stop && stop->isEnabled()) stop->click();
    });
    connect(action("Menu_Save_Picture"), &QAction::triggered, this, [this] { SavePicture(); });
    connect(action("Menu_Edit_Copy"), &QAction::triggered, this, [this] {
        // Looked up at the moment of the command, since the graph may have been replaced after
        // Wire ran.
        if (QWidget* g = graphSlot_->findChild<QWidget*>("DisplayGraph"))
            QGuiApplication::clipboard()->setImage(GraphPictureImage(*g, PictureCaption()));
    });
    connect(action("Menu_View_Whole"), &QAction::triggered, this, [&core] { core.Display.WholeSelection(); });
    // 0 zooms in and 1 zooms out, the same numbers as in the names CmdWidth_0 and CmdWidth_1.
    connect(action("Menu_View_Zoom_In"), &QAction::triggered, this, [&core] { core.Display.WidthClick(0); });
    connect(action("Menu_View_Zoom_Out"), &QAction::triggered, this, [&core] { core.Display.WidthClick(1); });
    connect(action("Menu_View_Fit_Scale"), &QAction::triggered, this, [&core] { core.Display.FitFullScale(); });
    connect(action("Menu_View_Log"), &QAction::triggered, this, [&core] { core.Display.ToggleLogScale(); });
    // The second value is the signed step for MoveCursor: negative moves left, and Shift with an
    // arrow key gives steps of ten.
    const std::pair<const char*, int> cursorKeys[] = {{"Menu_View_Cursor_Left", -1},
                                                      {"Menu_View_Cursor_Right", 1},
                                                      {"Menu_View_Cursor_Left_10", -10},
                                                      {"Menu_View_Cursor_Right_10", 10}};
    for (const auto& [name, step] : cursorKeys)
        connect(action(name), &QAction::triggered, this, [&core, step] { core.Display.MoveCursor(step); });
    connect(action("Menu_Initialize_USB_Devices"), &QAction::triggered, this,
            [&core] { core.Orv.InitializeUsbDevices(); });
    connect(action("Menu_Export"), &QAction::triggered, this, [this, &core] {
        // An empty result from the dialog exports nothing. The choice lives until the end of the
        // if statement, which covers the use of its format in the call.
        if (const auto choice = ExportF::Ask(this))
            core.Export.ExportMfntExportChosen(*choice->Format, choice->AllSpectra, choice->AllSelections);
    });
}

// Joins spectrum name, elapsed time and the current local time into one line for a picture. It
// reads the time from the window's text box, so the caption shows the same figure as the screen.
QString OrvF::PictureCaption() const {
    QString name;
    // LastSpectrum is itself a valid index, hence the <=. With no spectrum chosen or an index out
    // of range, the name stays empty and the rest of the caption is still made.
    if (core_ && core_->Display.CurSpectrum >= 0 && core_->Display.CurSpectrum <= core_->Display.LastSpectrum)
        name = QString::fromStdString(core_->Display.SpcNames[std::size_t(core_->Display.CurSpectrum)]);
    const auto* time = findChild<QLineEdit*>("TbxTime");
    // One call with all three texts replaces the markers in a single pass. With chained calls, a
    // spectrum name containing "%2" would be taken for a marker and filled with the time.
    return QStringLiteral("%1    Elapsed Time %2 s    %3")
        .arg(name, time ? time->text() : QString(), QDateTime::currentDateTime().toString(Qt::ISODate));
}

// Asks for a file name and saves the graph with its caption. Without a graph, or when the dialog
// is cancelled, it returns quietly; a failed save is shown with the reason from SaveGraphPicture.
void OrvF::SavePicture() {
    QWidget* g = graphSlot_->findChild<QWidget*>("DisplayGraph");
    if (!g) return;
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, "Save Picture", "spectrum.png",
                                                "PNG picture (*.png);;SVG drawing (*.svg)", &filter);
    if (path.isEmpty()) return;
    // Only a name without a suffix gets one, after the chosen filter: "run" becomes "run.svg" or
    // "run.png". A typed suffix stays, even if it differs from the filter.
    if (QFileInfo(path).suffix().isEmpty()) path += filter.startsWith("SVG") ? ".svg" : ".png";
    QString error;
    // core_ is used without a test because the menu entry that leads here is connected in Wire,
    // after core_ has been set.
    if (!SaveGraphPicture(*g, PictureCaption(), path, &error, OwnFileIds(core_->Orv.OrvMfntOwnFiles())))
        QMessageBox::warning(this, "Save Picture", error);
}

void OrvF::closeEvent(QCloseEvent* event) {
    // The question is asked only when a wired program is neither ended nor shutting down, and the
    // tests run from left to right, so during a shutdown no box appears. A refusal ignores the
    // event and leaves the window open with nothing unloaded.
    if (core_ && !core_->Orv.Ended && core_->Orv.ShuttingDown == 0 && !core_->Orv.OrvMfntConfirmExit()) {
        event->ignore();
        return;
    }
    // Runs in a shutdown as well, where just the question is left out. Without a core, or once
    // Ended is set, the window simply closes.
    if (core_ && !core_->Orv.Ended) core_->Orv.FormUnload();
    event->accept();
}

void OrvF::changeEvent(QEvent* event) {
    // The base class comes first so that Qt's own handling is done before the program reacts.
    QMainWindow::changeEvent(event);
    // Change events already arrive while the constructor sets the title and the like, before Wire
    // has run, hence the test of core_. The state change also covers maximizing and full screen,
    // so the callee is called for those too, not just for minimizing and restoring.
    if (event->type() == QEvent::WindowStateChange && core_) core_->Orv.OrvMsbrMinimizeRestore();
}

}  // namespace orv
