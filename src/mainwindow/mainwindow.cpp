/*
 * Runs the program's main window: a welcome screen until a video is opened, then a movie player in
 * video mode or a calibration canvas in calibration mode, switched by the tab panel. The
 * constructor builds every control from controlTable() and binds its events by control name.
 * Event_Open loads the settings from Init into the captions. OpenVideo opens two readers of the
 * file on a worker and hands one to the player and one to FrameSource, the store and the tracking
 * window. The zoom, "Set" and "..." buttons and UpdateInfoBar all read and write the Init globals,
 * and MainWindowMode tells which of the two views they redraw.
 */
#include "mainwindow/mainwindow.h"

#include "datafiles/results_table.h"
#include "mainwindow/recovery_prompt.h"
#include "tracking/unsaved_prompt.h"
#include "mainwindow/maindialog.h"
#include "platform/busy.h"
#include "platform/canvas.h"
#include "platform/framesource.h"
#include "platform/frametime.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/movieplayer.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "platform/worker.h"
#include "state/calibration.h"
#include "state/init.h"
#include "state/store_events.h"
#include "state/zoomrules.h"
#include "tracking/trackingwindow.h"
#include "run/camera_store.h"
#include "run/items_view.h"
#include "run/video_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// "it is a named pipe" -> "It is a named pipe."
QString asSentence(const QString& why)
{
    // Upper-cases only the first character and appends a full stop; an empty reason gives ".".
    return why.left(1).toUpper() + why.mid(1) + QLatin1Char('.');
}

// Red of the calibration page's instructions and of the mode label.
const Color kLabelRed = RGB(237, 24, 30);
// Grey of the two welcome lines shown before a video is open.
const Color kWelcomeGrey = RGB(102, 102, 102);

// Semicolon-separated MIME types handed to GetOpenFile as the open dialog's filter.
const char* const kVideoTypes =
    "video/quicktime;video/x-msvideo;video/avi;video/msvideo;video/x-dv;video/mp4;video/x-mpeg;video/x-ms-wmv";

// Puts "TIP: " and a line break before the body of each text on TipPlacard.
QString tipText(const char* body)
{
    return QStringLiteral("TIP: \n") + QLatin1String(body);
}

// GCC before 14 counts every member a designated initialiser leaves out as missing; the
// table relies on the defaults of ControlSpec on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Every control of the window, in creation order.
std::vector<ControlSpec> controlTable()
{
    using K = ControlKind;
    // Font names shared by the entries below, given as strings the builder resolves.
    const QString sys = QStringLiteral("System");
    const QString geneva = QStringLiteral("Geneva");
    // Name of the tab panel, used as the container of every entry on its two pages.
    const QString cal = QStringLiteral("TabPanel1");
    // Page numbers in the order of TabPanel1's text "video\rcalibration": 1 is the video page, 2
    // the calibration page.
    const int video = 1, calib = 2;
    // Each container (Placard6, TopPlacard, TabPanel1, Placard3, TipPlacard) comes before the
    // controls placed in it. CalibCanvas and MoviePlayer1 sit at the same spot, 180,40;
    // TabPanel1_Change and OpenVideo keep only one of them visible. Line1's height of -107 is y2
    // minus y1, 256 - 363.
    return {
        {.kind = K::Placard, .name = "Placard6", .left = 4, .top = 34, .width = 170, .height = 40},
        {.kind = K::PushButton, .name = "PushButtonInc", .container = "Placard6", .left = 130, .top = 45,
         .width = 25, .height = 20, .text = "+", .font = sys, .textSize = 12},
        {.kind = K::PushButton, .name = "PushButtonDec", .container = "Placard6", .left = 63, .top = 45,
         .width = 25, .height = 20, .text = "-", .font = sys, .textSize = 12},
        {.kind = K::StaticText, .name = "StaticText4", .container = "Placard6", .left = 17, .top = 45,
         .width = 49, .height = 19, .text = "Zoom:", .font = sys, .textSize = 12},
        {.kind = K::PushButton, .name = "PushButtonControl", .container = "Placard6", .left = 97, .top = 45,
         .width = 25, .height = 20, .text = "=", .font = sys, .textSize = 12},
        {.kind = K::Canvas, .name = "CalibCanvas", .left = 180, .top = 40, .width = 278, .height = 192,
         .factory = [](QWidget* parent) -> QWidget* { return new Canvas(parent); }},
        {.kind = K::Custom, .name = "MoviePlayer1", .left = 180, .top = 40, .width = 241, .height = 208,
         .factory = [](QWidget* parent) -> QWidget* { return new MoviePlayer(parent); }},
        {.kind = K::Placard, .name = "TopPlacard", .left = 0, .top = 0, .width = 975, .height = 30},
        {.kind = K::StaticText, .name = "MovieDurText", .container = "TopPlacard", .left = 340, .top = 12,
         .width = 189, .height = 20, .text = "MovideDuration:", .font = geneva, .textSize = 10},
        {.kind = K::StaticText, .name = "TotalNrFramesText", .container = "TopPlacard", .left = 600, .top = 12,
         .width = 127, .height = 20, .text = "TotalNrFrames:", .font = geneva, .textSize = 10},
        {.kind = K::StaticText, .name = "MovieFileNameLabel", .container = "TopPlacard", .left = 14, .top = 0,
         .width = 300, .height = 20, .text = "Movie Name: ", .font = geneva, .textSize = 10, .bold = true},
        {.kind = K::StaticText, .name = "FrameSizeLabel", .container = "TopPlacard", .left = 770, .top = 12,
         .width = 181, .height = 23, .text = "FrameSizeLabel:", .font = geneva, .textSize = 10},
        {.kind = K::StaticText, .name = "CalibFrameSizeLabel", .container = "TopPlacard", .left = 770, .top = 0,
         .width = 209, .height = 21, .font = geneva, .textSize = 10},
        {.kind = K::StaticText, .name = "MovieFPS", .container = "TopPlacard", .left = 340, .top = 0,
         .width = 100, .height = 20, .text = "FPS:", .font = geneva, .textSize = 10},
        {.kind = K::TabPanel, .name = "TabPanel1", .left = 7, .top = 132, .width = 164, .height = 245,
         .text = "video\rcalibration", .font = sys, .textSize = 12},
        {.kind = K::StaticText, .name = "StaticText11", .container = cal, .page = calib, .left = 23, .top = 168,
         .width = 122, .height = 30, .text = "Click and drag for some distance:", .font = geneva, .textSize = 10,
         .bold = true, .hasTextColor = true, .textColor = kLabelRed, .multiline = true},
        {.kind = K::StaticText, .name = "StaticText16", .container = cal, .page = calib, .left = 23, .top = 199,
         .width = 129, .height = 38, .text = "or click and fill corresponding values:", .font = geneva,
         .textSize = 10, .bold = true, .hasTextColor = true, .textColor = kLabelRed, .multiline = true},
        {.kind = K::StaticText, .name = "StaticText12", .container = cal, .page = calib, .left = 20, .top = 233,
         .width = 40, .height = 20, .text = "mm:", .font = geneva, .textSize = 10, .bold = true},
        {.kind = K::StaticText, .name = "StaticText20", .container = cal, .page = calib, .left = 18, .top = 283,
         .width = 53, .height = 20, .text = "Top/Left:", .font = geneva, .textSize = 10, .bold = true},
        {.kind = K::StaticText, .name = "StaticText23", .container = cal, .page = calib, .left = 87, .top = 283,
         .width = 74, .height = 20, .text = "Orientation:", .font = geneva, .textSize = 10, .bold = true},
        {.kind = K::StaticText, .name = "StaticText13", .container = cal, .page = calib, .left = 95, .top = 233,
         .width = 50, .height = 14, .text = "pixels:", .font = geneva, .textSize = 10, .bold = true},
        {.kind = K::Line, .name = "Line1", .container = cal, .page = calib, .left = 79, .top = 363, .width = 0,
         .height = -107, .x1 = 79, .y1 = 363, .x2 = 79, .y2 = 256, .lineWidth = 1, .lineColor = RGB(0, 0, 0)},
        {.kind = K::Separator, .name = "Separator1", .container = cal, .page = calib, .left = 11, .top = 277,
         .width = 155, .height = 4},
        {.kind = K::StaticText, .name = "StaticText21", .container = cal, .page = calib, .left = 17, .top = 313,
         .width = 12, .height = 16, .text = "X:", .font = geneva, .textSize = 10, .bold = true},
        {.kind = K::StaticText, .name = "StaticText22", .container = cal, .page = calib, .left = 17, .top = 347,
         .width = 12, .height = 16, .text = "Y:", .font = geneva, .textSize = 10, .bold = true},
        {.kind = K::RadioButton, .name = "RadioButtonH", .container = cal, .page = calib, .left = 86, .top = 315,
         .width = 80, .height = 20, .text = "horizontal", .font = geneva, .textSize = 10, .bold = true},
        {.kind = K::RadioButton, .name = "RadioButtonV", .container = cal, .page = calib, .left = 85, .top = 341,
         .width = 80, .height = 20, .text = "vertical", .font = geneva, .textSize = 10, .bold = true},
        {.kind = K::StaticText, .name = "StaticText2", .container = cal, .page = video, .left = 41, .top = 204,
         .width = 104, .height = 20, .text = "Frames per sec:", .font = sys, .textSize = 12},
        {.kind = K::PushButton, .name = "PushFPS", .container = cal, .page = video, .left = 56, .top = 226,
         .width = 60, .height = 20, .text = "Set", .font = sys, .textSize = 12, .defaultButton = true},
        {.kind = K::StaticText, .name = "StaticText1", .container = cal, .page = video, .left = 21, .top = 258,
         .width = 141, .height = 20, .text = "Movie Duration (in sec):", .font = sys, .textSize = 12},
        {.kind = K::PushButton, .name = "PushTotalNrFrames", .container = cal, .page = video, .left = 56,
         .top = 340, .width = 60, .height = 20, .text = "Set", .font = sys, .textSize = 12},
        {.kind = K::StaticText, .name = "StaticText3", .container = cal, .page = video, .left = 32, .top = 317,
         .width = 120, .height = 20, .text = "Total nr Frames:", .font = sys, .textSize = 12},
        {.kind = K::PushButton, .name = "PushCalibMM", .container = cal, .page = calib, .left = 14, .top = 251,
         .width = 53, .height = 20, .text = "...", .font = sys, .textSize = 12},
        {.kind = K::PushButton, .name = "PushCalibPixels", .container = cal, .page = calib, .left = 88,
         .top = 251, .width = 53, .height = 20, .text = "...", .font = sys, .textSize = 12},
        {.kind = K::PushButton, .name = "PushXCalib", .container = cal, .page = calib, .left = 32, .top = 310,
         .width = 39, .height = 20, .text = "...", .font = sys, .textSize = 12},
        {.kind = K::PushButton, .name = "PushYCalib", .container = cal, .page = calib, .left = 32, .top = 345,
         .width = 39, .height = 20, .text = "...", .font = sys, .textSize = 12},
        {.kind = K::StaticText, .name = "StaticText5", .container = cal, .page = video, .left = 24, .top = 168,
         .width = 130, .height = 21, .text = "Video Settings", .font = sys, .textSize = 18, .align = Align::Centre},
        {.kind = K::StaticText, .name = "StaticTextDuration", .container = cal, .page = video, .left = 34,
         .top = 286, .width = 100, .height = 20, .font = sys, .align = Align::Centre},
        {.kind = K::Placard, .name = "Placard3", .left = 4, .top = 82, .width = 170, .height = 32},
        {.kind = K::StaticText, .name = "WindowModeLabel", .container = "Placard3", .left = 14, .top = 86,
         .width = 157, .height = 22, .text = "Mode:", .font = geneva, .textSize = 16, .bold = true,
         .hasTextColor = true, .textColor = kLabelRed, .align = Align::Centre},
        {.kind = K::StaticText, .name = "TrackedFileNameLabel", .left = 14, .top = 13, .width = 300, .height = 20,
         .text = "File Name:", .font = geneva, .textSize = 10},
        {.kind = K::StaticText, .name = "OpeningText2", .left = 353, .top = 112, .width = 557, .height = 34,
         .text = "introduction text", .font = sys, .textSize = 22, .bold = true, .hasTextColor = true,
         .textColor = kWelcomeGrey, .align = Align::Centre},
        {.kind = K::StaticText, .name = "OpeningText1", .left = 353, .top = 66, .width = 557, .height = 34,
         .text = "introduction text", .font = sys, .textSize = 22, .bold = true, .hasTextColor = true,
         .textColor = kWelcomeGrey, .align = Align::Centre},
        {.kind = K::Placard, .name = "TipPlacard", .left = 392, .top = 201, .width = 476, .height = 207},
        {.kind = K::StaticText, .name = "StaticText24", .container = "TipPlacard", .left = 404, .top = 209,
         .width = 464, .height = 86,
         .text = tipText("If you reduce FPS, the program will skip the interspaced frames. For example, if you "
                         "recorded at 25 fps and, on this page, change fps to 5, then the program will analyze "
                         "every fifth frame only, making the analysis much faster (but of course at a lower "
                         "time resolution)."),
         .font = sys, .multiline = true},
        {.kind = K::StaticText, .name = "StaticText25", .container = "TipPlacard", .left = 405, .top = 316,
         .width = 452, .height = 54,
         .text = tipText("Don't forget to turn off the screen saver if you are going to track for long periods "
                         "of time."),
         .font = sys, .multiline = true},
    };
}

#pragma GCC diagnostic pop

} // namespace

// CurrMovie is taken from FrameSource's movie slot, through which OpenVideo and MoviePlayer1_Play
// later reach the editable movie.
MainWindow::MainWindow()
    : Form(QStringLiteral("Tolvane ") + ResultsTable::programVersion() + QStringLiteral(" (Main Window #0)"), 1100, 800),
      CurrMovie(FrameSource::movieSlot())
{
    setObjectName(QStringLiteral("MainWindow"));
    setMinimumSize(64, 64);
    setBackColor(RGB(204, 199, 193));
    // Must run before bindEvents, which looks each control up by name and so needs it to exist.
    buildLayout();
    bindEvents();
    // A tracked-data file read in another window brings its own name and movie facts.
    connect(&StoreEvents::instance(), &StoreEvents::infoChanged, this, &MainWindow::UpdateInfoBar);
    // Runs last, once every control and callback is in place.
    CalibCanvas_Open();
}

// Out of line: the movie reader is complete only here.
MainWindow::~MainWindow() = default;

void MainWindow::buildLayout()
{
    // The controls are made in the table's order.
    buildControls(controlTable());
}

void MainWindow::bindEvents()
{
    // Connects a button found by its table name to a member handler; renaming an entry in
    // controlTable means renaming it here too.
    auto onClick = [this](const char* name, void (MainWindow::*handler)()) {
        connect(require<QAbstractButton>(QLatin1String(name)), &QAbstractButton::clicked, this, handler);
    };
    onClick("PushButtonInc", &MainWindow::PushButtonInc_Action);
    onClick("PushButtonDec", &MainWindow::PushButtonDec_Action);
    onClick("PushButtonControl", &MainWindow::PushButtonControl_Action);

    // The canvas reports mouse and paint through plain callbacks, not signals; the mouse-down
    // handler's result is passed back to the canvas.
    Canvas* canvas = require<Canvas>(QStringLiteral("CalibCanvas"));
    canvas->onMouseMove = [this](int x, int y) { CalibCanvas_MouseMove(x, y); };
    canvas->onMouseUp = [this](int x, int y) { CalibCanvas_MouseUp(x, y); };
    canvas->onMouseDrag = [this](int x, int y) { CalibCanvas_MouseDrag(x, y); };
    canvas->onMouseDown = [this](int x, int y) { return CalibCanvas_MouseDown(x, y); };
    canvas->onPaint = [this](Graphics& g) { CalibCanvas_Paint(g); };

    // Called when the user starts playing; see MoviePlayer1_Play.
    require<MoviePlayer>(QStringLiteral("MoviePlayer1"))->onPlay = [this] { MoviePlayer1_Play(); };
    // Each switch of the tab sets MainWindowMode and swaps the visible view.
    connect(require<TabPanel>(QStringLiteral("TabPanel1")), &TabPanel::changed, this, &MainWindow::TabPanel1_Change);

    onClick("RadioButtonH", &MainWindow::RadioButtonH_Action);
    onClick("RadioButtonV", &MainWindow::RadioButtonV_Action);
    onClick("PushFPS", &MainWindow::PushFPS_Action);
    onClick("PushTotalNrFrames", &MainWindow::PushTotalNrFrames_Action);
    onClick("PushCalibMM", &MainWindow::PushCalibMM_Action);
    onClick("PushCalibPixels", &MainWindow::PushCalibPixels_Action);
    onClick("PushXCalib", &MainWindow::PushXCalib_Action);
    onClick("PushYCalib", &MainWindow::PushYCalib_Action);
}

Canvas* MainWindow::calibCanvas() const
{
    // Lookup by the name given in controlTable.
    return get<Canvas>(QStringLiteral("CalibCanvas"));
}

MoviePlayer* MainWindow::moviePlayer() const
{
    return get<MoviePlayer>(QStringLiteral("MoviePlayer1"));
}

void MainWindow::setCaption(const QString& button, const QString& caption)
{
    // A name that matches no push button is skipped silently.
    if (auto* b = get<QPushButton>(button))
        b->setText(caption);
}

QImage MainWindow::PictureOfFrame(int32_t n)
{
    // Passes the current Init::newFPS and Init::TotalNrFrames to FrameSource with n, so the frame
    // follows the values the "Set" buttons store.
    return FrameSource::PictureOfFrame(n, Init::newFPS, Init::TotalNrFrames);
}

// ---------------------------------------------------------------------------------------
// Opening the window, information bar, modes, zoom

void MainWindow::Event_Open()
{
    // Init is filled first: every caption below reads from it.
    Init::InitTolvane();
    setCaption(QStringLiteral("PushFPS"), Str(Init::newFPS));

    // The window opens in video mode; the tab index is the mode minus one, so mode 1 selects tab
    // 0.
    MainWindowMode = 1;
    get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(MainWindowMode - 1);
    get<QLabel>(QStringLiteral("WindowModeLabel"))->setText(QStringLiteral("Video Mode"));

    // Fresh point objects for the first and last click of the calibration drag.
    FirstClick = std::make_shared<PointClass>();
    LastClick = std::make_shared<PointClass>();

    // The four calibration captions show the stored millimetres, pixels and scale-bar origin.
    setCaption(QStringLiteral("PushCalibMM"), Str(Init::CalibMillimeters));
    setCaption(QStringLiteral("PushCalibPixels"), Str(Init::CalibPixels));
    setCaption(QStringLiteral("PushXCalib"), Str(Init::OrgXCalib));
    setCaption(QStringLiteral("PushYCalib"), Str(Init::OrgYCalib));

    // Exactly one radio button is checked, from the single flag Init::CalibHorizontal.
    get<QRadioButton>(QStringLiteral("RadioButtonH"))->setChecked(Init::CalibHorizontal);
    get<QRadioButton>(QStringLiteral("RadioButtonV"))->setChecked(!Init::CalibHorizontal);

    // No calibration picture yet, so UpdateInfoBar leaves the calibration frame-size label alone.
    CalibPictAvailable = false;
    Init::ReplayTrack = false;

    UpdateInfoBar();

    // The welcome line carries the same version as the window title.
    get<QLabel>(QStringLiteral("OpeningText1"))
        ->setText(QStringLiteral("Welcome to Tolvane ") + ResultsTable::programVersion());
#ifdef Q_OS_MACOS
    // The shortcut is named after the platform's command key.
    get<QLabel>(QStringLiteral("OpeningText2"))->setText(QStringLiteral("press Apple-V to select and open a video file"));
#else
    get<QLabel>(QStringLiteral("OpeningText2"))->setText(QStringLiteral("press Ctrl-V to select and open a video file"));
#endif
    // The welcome lines and the tip stay visible until OpenVideo hides them; the player stays
    // hidden until then.
    control(QStringLiteral("OpeningText1"))->setVisible(true);
    control(QStringLiteral("OpeningText2"))->setVisible(true);
    moviePlayer()->setVisible(false);
}

// Called at opening, after each zoom change and after a video is opened, and through
// StoreEvents::infoChanged whenever the info changes elsewhere.
void MainWindow::UpdateInfoBar()
{
    // A label missing from the window is skipped, not dereferenced.
    auto setText = [this](const char* name, const QString& text) {
        if (auto* l = get<QLabel>(QLatin1String(name)))
            l->setText(text);
    };
    setNameCaption(get<QLabel>(QStringLiteral("MovieFileNameLabel")), Init::MovieFileName);
    setNameCaption(get<QLabel>(QStringLiteral("TrackedFileNameLabel")), Init::TrackedFileName);
    setText("MovieDurText",
            QStringLiteral("Movie Duration: ") + Format(Init::MovieDuration, QStringLiteral("####.00"))
                + QStringLiteral(" sec"));
    setText("MovieFPS", QStringLiteral("Movie FPS: ") + Str(Init::newFPS));
    setText("TotalNrFramesText", QStringLiteral("Total Nr Frames: ") + Str(Init::TotalNrFrames));
    // The zoom shown as a percentage, e.g. Init::Zoom 1.5 gives " (150%)".
    const QString zoom = QStringLiteral(" (") + Str(Init::Zoom * 100.0) + QStringLiteral("%)");
    // Without a movie or frame the frame-size label keeps its earlier text.
    if (Init::MovieAvailable || Init::FrameAvailable)
        setText("FrameSizeLabel", QStringLiteral("Movie Frame size: ") + Str(Init::FrameSizeX) + QStringLiteral(" x ")
                                      + Str(Init::FrameSizeY) + zoom);
    // Only once a calibration picture is available does the calibration frame size have meaning.
    if (CalibPictAvailable)
        setText("CalibFrameSizeLabel", QStringLiteral("Calib Frame size: ") + Str(Init::CalibFrameSizeX)
                                           + QStringLiteral(" x ") + Str(Init::CalibFrameSizeY) + zoom);
}

void MainWindow::TabPanel1_Change()
{
    // Tab index 0 gives mode 1 (video), index 1 mode 2 (calibration); any other index changes the
    // mode number but leaves the label and views as they were.
    MainWindowMode = get<TabPanel>(QStringLiteral("TabPanel1"))->value() + 1;
    auto* label = get<QLabel>(QStringLiteral("WindowModeLabel"));
    if (MainWindowMode == 1) {
        label->setText(QStringLiteral("Video Mode"));
        calibCanvas()->setVisible(false);
        moviePlayer()->setVisible(true);
    } else if (MainWindowMode == 2) {
        label->setText(QStringLiteral("Calibration"));
        moviePlayer()->setVisible(false);
        calibCanvas()->setVisible(true);
        // A canvas that comes into view paints itself.
        calibCanvas()->Refresh(true);
    }
}

// Refreshes CalibPicture from the editable movie's picture when playing starts; a null picture
// keeps the previous one.
void MainWindow::MoviePlayer1_Play()
{
    // The editable movie at its own position, not the player's frame.
    if (!CurrMovie)
        return;
    const QImage pic = CurrMovie->picture();
    if (!pic.isNull())
        CalibPicture = pic;
}

// The zoom goes up by Init::ZoomStep under ZoomRules, which keep it within their own limits.
void MainWindow::PushButtonInc_Action()
{
    // The zoom divides canvas positions in every window: the buttons here follow the
    // same rule as the zoom commands and the tracking window's buttons, and a run going on
    // keeps its view.
    if (RefusedWhileBusy())
        return;
    {
        // The block limits the ItemsView::Changing guard to the change of Init::Zoom; the redraw
        // below runs after the guard has ended.
        ItemsView::Changing changing;
        Init::Zoom = ZoomRules::ZoomIn(Init::Zoom, Init::ZoomStep);
    }
    ZoomMainWindow();
}

// Same pattern as PushButtonInc_Action, zooming out.
void MainWindow::PushButtonDec_Action()
{
    if (RefusedWhileBusy())
        return;
    {
        ItemsView::Changing changing;
        Init::Zoom = ZoomRules::ZoomOut(Init::Zoom, Init::ZoomStep);
    }
    ZoomMainWindow();
}

// The "=" button sets the zoom back to 1.0, i.e. 100%.
void MainWindow::PushButtonControl_Action()
{
    if (RefusedWhileBusy())
        return;
    {
        ItemsView::Changing changing;
        Init::Zoom = 1.0;
    }
    ZoomMainWindow();
}

// Example: w = 0 and h = 300 gives setCanvasSize(0, 300), then a control resized to 0 x 300; a
// negative size becomes 0 in the resize.
void MainWindow::sizeCalibCanvas(int32_t w, int32_t h)
{
    // The canvas keeps an image of at least 1 x 1; the control itself may be empty.
    Canvas* canvas = calibCanvas();
    canvas->setCanvasSize(w, h);
    // Only an empty size needs the extra resize.
    if (w <= 0 || h <= 0)
        canvas->resize(std::max(w, 0), std::max(h, 0));
}

// Rescales the view of the current mode to Init::Zoom, e.g. a 640 x 480 frame at zoom 2.0 is shown
// as 1280 x 960.
void MainWindow::ZoomMainWindow()
{
    if (MainWindowMode == 1) {
        // In video mode only the player's picture size changes; the player draws the frame itself.
        moviePlayer()->setPictureSize(Int(Init::FrameSizeX * Init::Zoom), Int(Init::FrameSizeY * Init::Zoom));
    } else if (MainWindowMode == 2) {
        const int32_t w = Int(Init::CalibFrameSizeX * Init::Zoom);
        const int32_t h = Int(Init::CalibFrameSizeY * Init::Zoom);
        // In calibration mode the canvas is resized and repainted by hand: a grey outline, then
        // the whole calibration frame scaled into it.
        Graphics& g = calibCanvas()->graphics();
        g.ForeColor = RGB(200, 200, 200);
        sizeCalibCanvas(w, h);
        g.DrawRect(0, 0, w, h);
        // Before any picture was taken, only the grey outline is drawn.
        if (!CalibPicture.isNull())
            g.DrawPicture(CalibPicture, 0, 0, w, h, 0, 0, Init::CalibFrameSizeX, Init::CalibFrameSizeY);
        calibCanvas()->update();
    }
    // The scale is drawn again on top of the rescaled view.
    if (Init::Calibrated)
        DrawCalibScale();
    // The zoom percentage in the frame-size labels follows the new zoom.
    UpdateInfoBar();
}

// ---------------------------------------------------------------------------------------
// Opening a video

int32_t MainWindow::LimitFrameCount(int32_t n)
{
    // Example: n = 0 becomes 1; anything above Init::kLastFrameNumber becomes that limit.
    n = std::clamp(n, 1, Init::kLastFrameNumber);
    // GrowFrameTables runs only when WhyFramesDoNotFit gave no reason; an empty reason with a
    // failed grow gets the generic message instead.
    if (const QString why = Init::WhyFramesDoNotFit(n, {}, Init::MemoryAvailable()); !why.isEmpty()
        || !Init::GrowFrameTables(n)) {
        services().Beep();
        services().MsgBox(why.isEmpty() ? QStringLiteral("There is no memory for the frame tables of %1 frames.").arg(n)
                                        : asSentence(why),
                          48, QString());
        // On refusal the previous frame count stands, at least 1.
        return std::max(Init::TotalNrFrames, 1);
    }
    return n;
}

// Beeps and returns true while Busy::busy(); the callers then do nothing.
bool MainWindow::RefusedWhileBusy()
{
    if (!Busy::busy())
        return false;
    services().Beep();
    return true;
}

void MainWindow::FileOpenVideo()
{
    if (RefusedWhileBusy())
        return;
    const QString path = services().GetOpenFile(QLatin1String(kVideoTypes));
    // An empty path means the open dialog was dismissed.
    if (path.isEmpty())
        return;
    OpenVideo(path);
}

namespace {

// Both readers of the video at `path` (the player's and the one frames are taken from),
// opened on a worker while the window goes on answering: the first reads the file through
// for its packet index, which the second shares. A dialog shows how much of the reading is
// done and offers Cancel, as does the cancel gesture. Meanwhile the busy state refuses
// whatever would change the video or the data. False with *error when either could not be
// opened, or with *cancelled when the user stopped the opening.
bool OpenReaders(const QString& path, std::unique_ptr<MovieReader>* player, std::unique_ptr<MovieReader>* edit,
                 QString* error, bool* cancelled)
{
    // The dialog runs from 0 to 1000; the reader's progress fraction is scaled to match, e.g. 0.25
    // shows as 250.
    QProgressDialog progress(QStringLiteral("Opening \"%1\"...").arg(QFileInfo(path).fileName()),
                             QStringLiteral("Cancel"), 0, 1000);
    progress.setObjectName(QStringLiteral("OpenVideoProgress"));
    progress.setWindowTitle(QStringLiteral("Open Video"));
    // A video of a few minutes opens before the dialog would show.
    progress.setMinimumDuration(500);
    // Starting at 0 lets the minimum-duration timer decide whether the dialog appears at all.
    progress.setValue(0);
    // A cancel left over from earlier would otherwise stop this opening at once.
    Keys::resetCancel();
    // The busy state lasts until the function returns, both readers included.
    Busy::Guard busy;
    // The worker writes progress and the window thread reads it (and the reverse for stop), hence
    // the atomics.
    std::atomic<int> reached{0};
    std::atomic<bool> stop{false};
    // The reader reports a fraction done and goes on only while this returns true.
    const auto reading = [&reached, &stop](double done) {
        reached.store(int(done * 1000), std::memory_order_relaxed);
        return !stop.load(std::memory_order_relaxed);
    };
    Worker::RunBeside(
        [&] {
            // The windows' reader decodes the first frames on its threads, and a run goes on
            // from there. The player shows that first picture, shared, until the user plays;
            // it decodes nothing before (a decoder of its own would only add its frames to
            // the other reader's, at 2160p some 30 MB a decoder thread).
            *edit = VideoStore::OpenReader(path, error, reading);
            // The second reader is opened only from a successful first one, and not once Cancel
            // was seen.
            if (*edit && !stop.load()) {
                *player = VideoStore::OpenAnother(**edit, error);
                if (*player)
                    (*player)->releaseDecoder();
            }
        },
        [&] {
            // Keeps the window answering in short slices of at most 30 ms, and turns Cancel in the
            // dialog or the cancel gesture into the stop flag.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
            if (progress.wasCanceled() || Keys::UserCancelled())
                stop.store(true);
            progress.setValue(reached.load(std::memory_order_relaxed));
        });
    // Closes the dialog whatever the outcome.
    progress.reset();
    *cancelled = stop.load();
    // A cancel that came after both readers opened still counts as cancelled and gives false.
    return *player && *edit && !*cancelled;
}

} // namespace

bool MainWindow::OpenVideo(const QString& path)
{
    // A run, replay or movie being written takes its frames from the open video and
    // fills the buffers frame by frame: a new video in its middle would mix two films.
    if (RefusedWhileBusy())
        return false;
    // The bare file name is used in the messages and handed to the store.
    const QString name = QFileInfo(path).fileName();
    // Both readers are opened before anything is shown or stored, so a file that fails
    // leaves the previous video, the store and the window as they were.
    QString error;
    std::unique_ptr<MovieReader> playerMovie, editMovie;
    bool cancelled = false;
    // On failure both readers are released here, and nothing of the window or store has changed
    // yet.
    if (!OpenReaders(path, &playerMovie, &editMovie, &error, &cancelled)) {
        // A cancelled opening is what the user asked for: nothing to tell.
        if (!cancelled) {
            services().Beep();
            services().MsgBox(error, 48, QString());
        }
        return false;
    }
    // The frame tables are sized to the whole video: one whose tables could not be had is
    // refused rather than cut.
    if (const QString why = Init::WhyFramesDoNotFit(editMovie->frameCount(), {}, Init::MemoryAvailable());
        !why.isEmpty()) {
        services().Beep();
        services().MsgBox(QStringLiteral("The video \"") + name + QStringLiteral("\" could not be opened.\n\n")
                              + asSentence(why),
                          48, QString());
        return false;
    }

    // The video before takes its items, data and marks with it: what no file keeps is
    // saved or let go first (data read before any video wait for this one's frames).
    if (Init::MovieAvailable
        && !UnsavedPrompt::Ask(Unsaved::Parts::all(), QStringLiteral("opening \"%1\"").arg(name)))
        return false;

    // Past this point the opening goes through, so the welcome screen goes away.
    for (const char* n : {"TipPlacard", "OpeningText1", "OpeningText2"})
        control(QLatin1String(n))->setVisible(false);

    // The player is shown in video mode and the canvas hidden, as in TabPanel1_Change for mode 1.
    MoviePlayer* player = moviePlayer();
    player->setVisible(true);
    calibCanvas()->setVisible(false);
    player->setAutoResize(true);
    player->setBorder(true);
    player->setHasStep(true);
    player->setController(2);
    player->setSpeaker(true);
    // The player takes ownership of its reader.
    player->setMovie(std::move(playerMovie));
    player->move(180, 40);

    // Must come before the move below: Adopt reads from editMovie, which is empty after it.
    VideoStore::Adopt(*editMovie, name, TrackingWindow::instance().state());
    // The absolute path is kept for recovery, so it does not depend on the working directory.
    Recovery::setVideoPath(QFileInfo(path).absoluteFilePath());
    // From here on the video is reached through FrameSource and CurrMovie, not editMovie.
    FrameSource::setMovie(std::move(editMovie));

    // Whatever tab was showing, the window goes back to video mode.
    MainWindowMode = 1;
    get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(MainWindowMode - 1);

    // The captions show the Init values as they stand after the video was taken in.
    setCaption(QStringLiteral("PushFPS"), Str(Init::newFPS));
    get<QLabel>(QStringLiteral("StaticTextDuration"))->setText(Format(Init::MovieDuration, QStringLiteral("####.00")));
    setCaption(QStringLiteral("PushTotalNrFrames"), Str(Init::TotalNrFrames));

    // The first frame is the calibration picture until playing brings another.
    CalibPicture = PictureOfFrame(1);
    // Drawn at the current zoom, the same way ZoomMainWindow draws it.
    calibCanvas()->graphics().DrawPicture(CalibPicture, 0, 0, Int(Init::CalibFrameSizeX * Init::Zoom),
                                          Int(Init::CalibFrameSizeY * Init::Zoom), 0, 0, Init::CalibFrameSizeX,
                                          Init::CalibFrameSizeY);

    UpdateInfoBar();
    TrackingWindow& tracking = TrackingWindow::instance();
    // The tracking window is reset before it is shown with the new video.
    tracking.InitTrackingWindow();
    tracking.ShowOpenedVideo();
    // A run's closing message ("*** Finished Tracking ***") speaks of the video before.
    if (auto* line = tracking.get<QLabel>(QStringLiteral("MessageText"));
        line && line->text().startsWith(QLatin1String("***")))
        tracking.setCaption(QStringLiteral("MessageText"), QString());
    // Listeners of dataChanged rebuild from the newly adopted video.
    emit StoreEvents::instance().dataChanged();
    update();
    // An opening note from the movie is shown after everything else is in place.
    if (const QString note = CurrMovie->openingNote(); !note.isEmpty())
        services().MsgBox(note, 64, QString());
    // The camera's record named after the video beside it places its frames from now on;
    // one that cannot be read is told and not held.
    if (QString problem; !CameraStore::FindBeside(path, &problem) && !problem.isEmpty())
        services().MsgBox(problem, 48, QString());
    return true;
}

// ---------------------------------------------------------------------------------------
// The value dialog behind the "Set" and "..." buttons

void MainWindow::openValueDialog(int32_t nr)
{
    // Must be set before the dialog is made, since the dialog picks its value by this number.
    Init::MainDialogNr = nr;
    MainDialog dialog(this);
    // Cancel leaves every value as it was; only an accepted dialog stores.
    if (services().RunModal(dialog) == QDialog::Accepted)
        dialog.StoreValue();
}

void MainWindow::PushFPS_Action()
{
    // Frame rate (case 5) is refused while busy, like the frame count below.
    if (!RefusedWhileBusy())
        openValueDialog(5);
}

void MainWindow::PushTotalNrFrames_Action()
{
    // Case 7 is the total frame count.
    if (!RefusedWhileBusy())
        openValueDialog(7);
}

void MainWindow::PushCalibMM_Action()
{
    // Calibration values (cases 1 to 4) are not checked against the busy state.
    openValueDialog(1);
}

void MainWindow::PushCalibPixels_Action()
{
    openValueDialog(2);
}

void MainWindow::PushXCalib_Action()
{
    openValueDialog(3);
    // The canvas is repainted after the scale-bar origin's X (case 3) may have changed.
    calibCanvas()->Refresh(true);
}

void MainWindow::PushYCalib_Action()
{
    // Case 4 is the origin's Y, repainted in the same way.
    openValueDialog(4);
    calibCanvas()->Refresh(true);
}

// ---------------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Closing hides the window: the one instance, its video and the store live on.
    e->ignore();
    // With no other window of the program left on screen nothing could bring it back:
    // closing it quits, once what no file keeps is saved or let go.
    bool last = true;
    // Any other visible Form of the program keeps this window from being the last one.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && qobject_cast<Form*>(w))
            last = false;
    // The last window stays open while busy or when the user declines the unsaved prompt; the
    // event was already ignored.
    if (last && (Busy::busy() || !UnsavedPrompt::Ask(Unsaved::Parts::all(), QStringLiteral("quitting")))) {
        // A run going on ends through Quit, which stops it first.
        if (Busy::busy())
            services().Beep();
        return;
    }
    // Hidden in every other case, so the window can be shown again.
    hide();
    if (last) {
        // Recovery is finished before the program quits with code 0.
        RecoveryPrompt::Finish();
        services().Quit(0);
    }
}
