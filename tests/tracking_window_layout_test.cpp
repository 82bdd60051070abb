// The tracking window's controls as the layout makes them: names in creation order,
// kinds, containers, captions, and which are shown and enabled before the window opens.
#include "platform/canvas.h"
#include "platform/form.h"
#include "state/init.h"
#include "support/scripted_services.h"
#include "tracking/trackingwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// A window as its layout leaves it, before its open handler runs.
class LaidOutWindow : public TrackingWindow {
public:
    // Default construction runs only the TrackingWindow constructor and never calls Event_Open, so
    // every check in this file reads the controls before any open handler has changed captions,
    // visibility or store fields.
    LaidOutWindow() = default;
};

// Each kind names the widget class that hasKind checks with qobject_cast. Holder rows, the note
// player and the timer, are required only to exist.
enum Kind { Static, Push, Placard, CanvasK, Check, Edit, Popup, Tabs, List, Progress, Holder };

// One expected control. The order of kRows is the creation order that controlNames() must return
// exactly.
struct Row {
    const char* name;
    // Member number for a control array such as CorrCanvasRef(1) to CorrCanvasRef(5). A value of 0
    // marks a single control, and rowName then leaves out the suffix.
    int index;
    Kind kind;
    // A non-empty value is looked up with control() under that name and must be the widget's
    // direct parent. An empty value means the parent is window->content().
    const char* container;  // "" = the window
    // Pages count from 1 here, and tabs->page(r.page) takes the same number.
    // ShownAndEnabledStateAtCreation treats page 1 as the only visible page.
    int page;               // tab-panel page, 0 = none
    // Compared with caption(), which gives a tab panel's titles and a popup's items in this joined
    // form, and an empty string for kinds without text.
    const char* caption;    // popup rows joined by '|'
};

// The caption the layout rows give StaticTextInterrupt and StaticTextInterrupt1. After opening,
// the modes test expects Keys::cancelHint() in both of them.
const QString kInterrupt = QStringLiteral("Interrupt: Command + \".\"");

// clang-format off
const Row kRows[] = {
    {"Placard4", 0, Placard, "", 0, ""},
    {"XScaledLabel", 0, Static, "Placard4", 0, ""},
    {"YScaledLabel", 0, Static, "Placard4", 0, ""},
    {"StaticText1", 0, Static, "Placard4", 0, "X:"},
    {"StaticText2", 0, Static, "Placard4", 0, "Y:"},
    {"StaticText3", 0, Static, "Placard4", 0, "Pixel:"},
    {"Pixelcolor", 0, CanvasK, "Placard4", 0, ""},
    {"YcoordLabel", 0, Static, "Placard4", 0, "Label:"},
    {"XcoordLabel", 0, Static, "Placard4", 0, "Label:"},
    {"HSVlabel", 0, Static, "Placard4", 0, "Label:"},
    {"CheckMarker", 0, Check, "Placard4", 0, "marker?"},
    {"DistLabel", 0, Static, "Placard4", 0, ""},
    {"Placard6", 0, Placard, "", 0, ""},
    {"PushButtonInc", 0, Push, "Placard6", 0, "+"},
    {"PushButtonDec", 0, Push, "Placard6", 0, "-"},
    {"PushButtonControl", 0, Push, "Placard6", 0, "="},
    {"ZoomText", 0, Static, "Placard6", 0, "Zoom:"},
    {"CheckFlipHoriz", 0, Check, "Placard6", 0, "flip horiz"},
    {"CheckFlipVert", 0, Check, "Placard6", 0, "flip vert"},
    {"StaticText14", 0, Static, "Placard6", 0, "Display"},
    {"CheckShiftMode", 0, Check, "Placard6", 0, "shift"},
    {"HistoPlacard", 0, Placard, "", 0, ""},
    {"PushIncHisto", 0, Push, "HistoPlacard", 0, "+"},
    {"HistoCanvas", 0, CanvasK, "HistoPlacard", 0, ""},
    {"PushDecHisto", 0, Push, "HistoPlacard", 0, "-"},
    {"StaticText21", 0, Static, "HistoPlacard", 0, "Histogram:"},
    {"Placard3", 0, Placard, "", 0, ""},
    {"TrackModeText", 0, Static, "Placard3", 0, "TrackMode"},
    {"TabPanel1", 0, Tabs, "", 0, "Dots/Area|Borders|Sync"},
    {"StaticText15", 0, Static, "TabPanel1", 1, "Nr of Dots:"},
    {"NrOfDotsLabel", 0, Static, "TabPanel1", 1, "Label:"},
    {"PushDeletAllDots", 0, Push, "TabPanel1", 1, "Delete all dots"},
    {"PushButtonTestBorder", 0, Push, "TabPanel1", 2, "Test Border Scan"},
    {"PopupBorderType", 0, Popup, "TabPanel1", 2, "   1 border|   2 borders|curved borders"},
    {"PushNrBorderSteps", 0, Push, "TabPanel1", 2, "Nr Border Steps"},
    {"PushSearchSize", 0, Push, "TabPanel1", 1, "Search size:"},
    {"PopupMenu1", 0, Popup, "TabPanel1", 1, "   Dots|  Areas"},
    {"PushLightToDark", 0, Push, "TabPanel1", 2, "scan light -> dark"},
    {"PushNrScanDots", 0, Push, "TabPanel1", 2, "Nr scan pixels"},
    {"PushUporDown", 0, Push, "TabPanel1", 2, "scan down -> up"},
    {"PopupSyncType", 0, Popup, "TabPanel1", 3, "       LED"},
    {"StaticText20", 0, Static, "TabPanel1", 3, "Click and drag around the led to be monitored"},
    {"LocalDeleteMessage", 0, Static, "TabPanel1", 1, "Untitled"},
    {"EditHandleLength", 0, Edit, "TabPanel1", 2, ""},
    {"StaticTextHandleLength", 0, Static, "TabPanel1", 2, "Handle Length:"},
    {"CheckInsertNewNode", 0, Check, "TabPanel1", 2, " insert new node?"},
    {"StaticDeleteNode", 0, Static, "TabPanel1", 2, "press 'd' to detele a selected node"},
    {"EditLEDtreshold", 0, Edit, "TabPanel1", 3, ""},
    {"StaticText22", 0, Static, "TabPanel1", 3, "LED threshold (0-100):"},
    {"Placard2", 0, Placard, "", 0, ""},
    {"PushGo", 0, Push, "Placard2", 0, "Go!"},
    {"StaticText6", 0, Static, "Placard2", 0, "Stop Frame nr:"},
    {"StaticText9", 0, Static, "Placard2", 0, "Start Frame nr:"},
    {"EditTrackStartNr", 0, Edit, "Placard2", 0, ""},
    {"StaticText8", 0, Static, "Placard2", 0, "Track Panel"},
    {"EditTrackStopNr", 0, Edit, "Placard2", 0, ""},
    {"StaticTextInterrupt", 0, Static, "Placard2", 0, "Interrupt: Command + \".\""},
    {"Placard1", 0, Placard, "", 0, ""},
    {"PushButFrameBackward", 0, Push, "Placard1", 0, "-1 <"},
    {"PushButton2", 0, Push, "Placard1", 0, "< step"},
    {"PushButFrameForward", 0, Push, "Placard1", 0, "> +1"},
    {"PushButton1", 0, Push, "Placard1", 0, "> step"},
    {"StaticText4", 0, Static, "Placard1", 0, "Frame nr:"},
    {"StaticText5", 0, Static, "Placard1", 0, "Time (sec):"},
    {"StepLabel", 0, Edit, "Placard1", 0, ""},
    {"PushButton8", 0, Push, "Placard1", 0, "first"},
    {"PushButton9", 0, Push, "Placard1", 0, "last"},
    {"StaticText17", 0, Static, "Placard1", 0, "Step size:"},
    {"FrameNrLabel", 0, Static, "Placard1", 0, "Label:"},
    {"TimeLabel", 0, Static, "Placard1", 0, "Label:"},
    {"StaticText19", 0, Static, "Placard1", 0, "Frame:"},
    {"TopPlacard", 0, Placard, "", 0, ""},
    {"MovieDurText", 0, Static, "TopPlacard", 0, "MovideDuration:"},
    {"TotalNrFramesText", 0, Static, "TopPlacard", 0, "TotalNrFrames:"},
    {"FrameSizeLabel", 0, Static, "TopPlacard", 0, "FrameSizeLabel:"},
    {"CalibLabel", 0, Static, "TopPlacard", 0, ""},
    {"MovieFPS", 0, Static, "TopPlacard", 0, "FPS:"},
    {"MovieFileNameLabel", 0, Static, "TopPlacard", 0, "MovieName:"},
    {"TrackedFileNameLabel", 0, Static, "", 0, "FileName:"},
    {"CorrCanvasRef", 4, CanvasK, "", 0, ""},
    {"ListBox1", 0, List, "", 0, ""},
    {"CorrCanvas2", 0, CanvasK, "", 0, ""},
    {"StaticCorrFrRef", 0, Static, "", 0, "Label:"},
    {"StaticCorrFrCurr", 0, Static, "", 0, "Label:"},
    {"CorrCanvasCurr", 5, CanvasK, "", 0, ""},
    {"CorrCanvasPrev", 5, CanvasK, "", 0, ""},
    {"StaticCorrFrPrev", 0, Static, "", 0, "Label:"},
    {"StaticCorrA", 5, Static, "", 0, "Label:"},
    {"CorrCanvasCurr", 1, CanvasK, "", 0, ""},
    {"CorrCanvasCurr", 2, CanvasK, "", 0, ""},
    {"CorrCanvasCurr", 3, CanvasK, "", 0, ""},
    {"CorrCanvasCurr", 4, CanvasK, "", 0, ""},
    {"CorrCanvasPrev", 1, CanvasK, "", 0, ""},
    {"CorrCanvasPrev", 2, CanvasK, "", 0, ""},
    {"CorrCanvasPrev", 3, CanvasK, "", 0, ""},
    {"CorrCanvasPrev", 4, CanvasK, "", 0, ""},
    {"CorrCanvasRef", 1, CanvasK, "", 0, ""},
    {"CorrCanvasRef", 5, CanvasK, "", 0, ""},
    {"CorrCanvasRef", 2, CanvasK, "", 0, ""},
    {"CorrCanvasRef", 3, CanvasK, "", 0, ""},
    {"StaticCorrA", 1, Static, "", 0, "Label:"},
    {"StaticCorrA", 2, Static, "", 0, "Label:"},
    {"StaticCorrA", 3, Static, "", 0, "Label:"},
    {"StaticCorrA", 4, Static, "", 0, "Label:"},
    {"PlacardRePlay", 0, Placard, "", 0, ""},
    {"PushPlay", 0, Push, "PlacardRePlay", 0, ">"},
    {"StaticText10", 0, Static, "PlacardRePlay", 0, "Re-play"},
    {"PushPlayFast", 0, Push, "PlacardRePlay", 0, ">>"},
    {"PushtoEnd", 0, Push, "PlacardRePlay", 0, ">|"},
    {"PushPlayBack", 0, Push, "PlacardRePlay", 0, "<"},
    {"PushPlayBackFast", 0, Push, "PlacardRePlay", 0, "<<"},
    {"PushtoBeg", 0, Push, "PlacardRePlay", 0, "|<"},
    {"EditPlayStep", 0, Edit, "PlacardRePlay", 0, "0"},
    {"StaticFrameCounter", 0, Static, "PlacardRePlay", 0, " "},
    {"StaticTextInterrupt1", 0, Static, "PlacardRePlay", 0, "Interrupt: Command + \".\""},
    {"CorrCanvas1", 0, CanvasK, "", 0, ""},
    {"NewBlockcanvas", 0, CanvasK, "", 0, ""},
    {"CheckSaveReport", 0, Check, "", 0, "save report?"},
    {"NotePlayer1", 0, Holder, "", 0, ""},
    {"Timer1", 0, Holder, "", 0, ""},
    {"MessagePlacard", 0, Placard, "", 0, ""},
    {"MessageText", 0, Static, "MessagePlacard", 0, "Click and drag the area to be analysed"},
    {"ProgressBar1", 0, Progress, "", 0, ""},
    {"TrackingCanvas", 0, CanvasK, "", 0, ""},
};
// clang-format on

QString rowName(const Row& r)
{
    // Array members appear as name(index): for example, {"CorrCanvasRef", 4} gives
    // "CorrCanvasRef(4)", while index 0 gives the bare name. This is the form in which
    // controlNames() is expected to list them.
    return r.index ? QStringLiteral("%1(%2)").arg(QLatin1String(r.name)).arg(r.index) : QString::fromLatin1(r.name);
}

// A null widget fails every case, because qobject_cast of null yields null and the Holder case
// compares with nullptr.
bool hasKind(QWidget* w, Kind k)
{
    switch (k) {
    case Static: return qobject_cast<QLabel*>(w);
    case Push: return qobject_cast<QPushButton*>(w);
    // QLabel derives from QFrame, so a placard is a QFrame that is not a label. Without the
    // exclusion, every Static row would also pass as a Placard.
    case Placard: return qobject_cast<QFrame*>(w) && !qobject_cast<QLabel*>(w);
    case CanvasK: return qobject_cast<Canvas*>(w);
    case Check: return qobject_cast<QCheckBox*>(w);
    case Edit: return qobject_cast<QLineEdit*>(w);
    case Popup: return qobject_cast<QComboBox*>(w);
    case Tabs: return qobject_cast<TabPanel*>(w);
    case List: return qobject_cast<QListWidget*>(w);
    case Progress: return qobject_cast<QProgressBar*>(w);
    // Holders have no widget class to match, so any non-null control passes.
    case Holder: return w != nullptr;
    }
    // Reached only for a value outside the enum.
    return false;
}

// Controls with no text, such as canvases, placards, lists and progress bars, return an empty
// QString. This compares equal to QString::fromLatin1("") for the rows with an empty caption.
QString caption(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    // QPushButton and QCheckBox are sibling subclasses of QAbstractButton, so neither cast matches
    // the other's widgets and the order of these two checks does not change the result.
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* c = qobject_cast<QCheckBox*>(w)) return c->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    // Items are joined with '|' and their leading spaces are kept: for example, PopupMenu1 gives "
    // Dots|  Areas", exactly as the table spells it.
    if (auto* p = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < p->count(); ++i)
            items << p->itemText(i);
        return items.join('|');
    }
    // Page titles are read from the tab bar in tab order: for example, TabPanel1 gives
    // "Dots/Area|Borders|Sync".
    if (auto* t = qobject_cast<TabPanel*>(w)) {
        QStringList pages;
        for (int i = 0; i < t->tabBar()->count(); ++i)
            pages << t->tabBar()->tabText(i);
        return pages.join('|');
    }
    // Kinds without a caption end here.
    return QString();
}

// The Init store is global, as the direct assignments to Init:: fields show. SetUp therefore
// clears the scripted services and reinitialises the store before building a fresh window for each
// test.
class TrackingLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted().reset();
        Init::InitTolvane();
        window = std::make_unique<LaidOutWindow>();
    }
    // Owned by the fixture, so the window is destroyed at teardown of every test.
    std::unique_ptr<LaidOutWindow> window;
};

// Checks the whole name list in creation order first, then each row's kind and caption, looked up
// by name and index.
TEST_F(TrackingLayoutTest, ControlsAreMadeInLayoutOrderWithTheirKindsAndCaptions)
{
    QStringList expected;
    for (const Row& r : kRows)
        expected << rowName(r);
    // Checks the table itself, so a dropped or doubled row shows up here rather than only as a
    // mismatch of the whole list.
    ASSERT_EQ(expected.size(), 124);
    // The QStringList comparison is order-sensitive. For example, CorrCanvasRef(4) must come
    // before CorrCanvasRef(1), as in the table.
    EXPECT_EQ(window->controlNames(), expected);

    for (const Row& r : kRows) {
        // Tags any failure inside the loop with the row's name(index) form.
        SCOPED_TRACE(rowName(r).toStdString());
        QWidget* w = window->control(QString::fromLatin1(r.name), r.index);
        // ASSERT ends the test at the first missing control, so the checks below never dereference
        // null.
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(hasKind(w, r.kind));
        EXPECT_EQ(caption(w), QString::fromLatin1(r.caption));
    }
    // Array members are numbered from 1, so asking for member 0 of an array name yields no
    // control.
    EXPECT_EQ(window->control(QStringLiteral("CorrCanvasRef"), 0), nullptr) << "arrays have no member 0";
}

// Counts the rows of kRows, not the window's controls. The first test ties the window to the
// table, and this test ties the table to the per-kind totals, which add up to the 124 rows.
TEST_F(TrackingLayoutTest, KindCountsMatchTheLayoutSummary)
{
    // std::map::operator[] starts each count at 0, so kinds without rows read as 0.
    std::map<Kind, int> counts;
    for (const Row& r : kRows)
        ++counts[r.kind];
    EXPECT_EQ(counts[Static], 49);
    EXPECT_EQ(counts[Push], 25);
    EXPECT_EQ(counts[Placard], 9);
    EXPECT_EQ(counts[CanvasK], 21);
    EXPECT_EQ(counts[Check], 6);
    EXPECT_EQ(counts[Edit], 6);
    EXPECT_EQ(counts[Popup], 3);
    // The tab panel, the list and the progress bar are one row each, so they are checked together.
    EXPECT_EQ(counts[Tabs] + counts[List] + counts[Progress], 3);
    EXPECT_EQ(counts[Holder], 2);  // the note player and the timer
}

TEST_F(TrackingLayoutTest, ControlsLieInTheirContainersAndPages)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(rowName(r).toStdString());
        QWidget* w = window->control(QString::fromLatin1(r.name), r.index);
        ASSERT_NE(w, nullptr);
        // An empty container string means the control sits directly on the window's content
        // widget.
        if (*r.container == '\0') {
            // The parent is content(), not the window itself.
            EXPECT_EQ(w->parentWidget(), window->content());
            continue;
        }
        // A container is always a single control, so the default index is used.
        QWidget* container = window->control(QString::fromLatin1(r.container));
        ASSERT_NE(container, nullptr);
        // A non-zero page means the container must be a tab panel, and the parent is that page's
        // widget rather than the panel.
        if (r.page) {
            auto* tabs = qobject_cast<TabPanel*>(container);
            ASSERT_NE(tabs, nullptr);
            EXPECT_EQ(w->parentWidget(), tabs->page(r.page));
        } else {
            EXPECT_EQ(w->parentWidget(), container);
        }
    }
}

TEST_F(TrackingLayoutTest, ShownAndEnabledStateAtCreation)
{
    // contains() compares r.name without its index, so one entry such as "StaticCorrA" covers all
    // five array members. Children of HistoPlacard are listed too, so they match the expected
    // hidden state.
    const QStringList hidden = {"HistoPlacard", "PushIncHisto", "HistoCanvas", "PushDecHisto", "StaticText21",
                                "ListBox1", "StaticCorrFrRef", "StaticCorrFrCurr", "StaticCorrFrPrev", "StaticCorrA",
                                "CheckSaveReport", "ProgressBar1", "NotePlayer1", "Timer1"};
    // A child of a disabled widget reports isEnabled() as false. This is why every control inside
    // PlacardRePlay is listed along with the placard.
    const QStringList disabled = {"PlacardRePlay", "PushPlay", "StaticText10", "PushPlayFast", "PushtoEnd",
                                  "PushPlayBack", "PushPlayBackFast", "PushtoBeg", "EditPlayStep",
                                  "StaticFrameCounter", "StaticTextInterrupt1", "PushGo", "StaticDeleteNode"};
    for (const Row& r : kRows) {
        SCOPED_TRACE(rowName(r).toStdString());
        QWidget* w = window->control(QString::fromLatin1(r.name), r.index);
        ASSERT_NE(w, nullptr);
        // Only the first page of the tab panel shows at creation.
        const bool shown = !hidden.contains(QLatin1String(r.name)) && r.page <= 1;
        // isVisibleTo(window) judges visibility relative to the window, so this works although the
        // window is never shown. For example, PushButtonTestBorder on page 2 gives r.page 2 > 1,
        // so it is expected hidden.
        EXPECT_EQ(w->isVisibleTo(window.get()), shown);
        EXPECT_EQ(w->isEnabled(), !disabled.contains(QLatin1String(r.name)));
    }
    // value() counts tabs from 0, so 0 is the page that the rows call page 1.
    auto* tabs = window->get<TabPanel>(QStringLiteral("TabPanel1"));
    EXPECT_EQ(tabs->value(), 0);
    // Each popup starts on its first item.
    for (const char* name : {"PopupMenu1", "PopupBorderType", "PopupSyncType"})
        EXPECT_EQ(window->get<QComboBox>(QLatin1String(name))->currentIndex(), 0) << name;
    // All six check boxes, including CheckSaveReport, start unticked.
    for (const char* name : {"CheckMarker", "CheckFlipHoriz", "CheckFlipVert", "CheckShiftMode", "CheckInsertNewNode",
                             "CheckSaveReport"})
        EXPECT_FALSE(window->get<QCheckBox>(QLatin1String(name))->isChecked()) << name;
}

TEST_F(TrackingLayoutTest, WindowAndKeyGeometry)
{
    // The title carries the instance number "(#1)" for this freshly built window.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tracking Window (#1)"));
    struct Place { const char* name; int index; QRect rect; };
    const Place places[] = {
        {"TrackingCanvas", 0, QRect(200, 170, 577, 700)},
        {"MessageText", 0, QRect(211, 136, 704, 20)},
        {"HistoCanvas", 0, QRect(721, 41, 230, 79)},
        {"PushGo", 0, QRect(37, 607, 121, 20)},
        {"PopupBorderType", 0, QRect(32, 206, 132, 20)},
        {"CorrCanvasRef", 3, QRect(414, 651, 81, 53)},
        {"StaticCorrA", 4, QRect(879, 174, 57, 20)},
        {"EditPlayStep", 0, QRect(81, 729, 40, 18)},
        {"TrackedFileNameLabel", 0, QRect(14, 12, 300, 20)},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        QWidget* w = window->control(QString::fromLatin1(p.name), p.index);
        ASSERT_NE(w, nullptr);
        // windowPos maps the widget's origin into window coordinates, and the size is added. For
        // example, TrackingCanvas must start at (200, 170) and measure 577 by 700.
        EXPECT_EQ(QRect(window->windowPos(w), w->size()), p.rect);
    }
    // The bar is laid out with a range ending at 100 and starts empty.
    auto* bar = window->get<QProgressBar>(QStringLiteral("ProgressBar1"));
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    // The tracking canvas takes keyboard focus by both tab and click.
    EXPECT_EQ(window->trackingCanvas()->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(window->get<QPushButton>(QStringLiteral("PushButtonDec"))->toolTip(),
              QStringLiteral("make video frame smaller"));
}

} // namespace
