#include "app/app.h"
#include "app/app_marks.h"
#include "app/check_video.h"
#include "app/results_commands.h"

#include "app/aboutbox.h"
#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/filewait.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/recovery_prompt.h"
#include "tracking/unsaved_prompt.h"
#include "datafiles/setupfile.h"
#include "datafiles/unsaved.h"
#include "platform/busy.h"
#include "platform/framesource.h"
#include "platform/keys.h"
#include "platform/menu.h"
#include "platform/menuitems.h"
#include "platform/movie.h"
#include "platform/services.h"
#include "playback/playbackwindow.h"
#include "state/filetypes.h"
#include "state/init.h"
#include "state/store_events.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QUrl>

#include <utility>

using AppMarks::SetChecked;

namespace {

// A blank frame picture of the video's size; none (a null image) while the size is not
// known yet. White, as a new picture of the old desktop was.
QImage NewPicture(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage p(width, height, QImage::Format_RGB32);
    if (!p.isNull())
        p.fill(Qt::white);
    return p;
}

// The result windows follow the data: every one that exists takes the frame range when it
// was made for another video (or before any), and every shown one replots at once. A
// window made later takes the range as it opens; a hidden one replots when it shows.
void followData()
{
    if (DotWindow::exists())
        DotWindow::instance().FollowData();
    if (BorderWindow::exists())
        BorderWindow::instance().FollowData();
    if (PlayBackWindow::exists())
        PlayBackWindow::instance().FollowData();
}

// Ctrl+V (Cmd+V) is Open Video. In an edit field it pastes, as there it must, except
// when the clipboard holds the path of a video file: that is opened, as the command
// would open it, rather than typed into a number field.
class PasteVideoFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(ev)->matches(QKeySequence::Paste)
            || !qobject_cast<QLineEdit*>(obj) || !QGuiApplication::clipboard())
            return QObject::eventFilter(obj, ev);
        QString path = QGuiApplication::clipboard()->text().trimmed();
        if (path.startsWith(QLatin1String("file:")))
            path = QUrl(path).toLocalFile();
        if (path.isEmpty() || path.contains(QLatin1Char('\n')) || !FileTypes::IsVideoFileName(path)
            || !QFileInfo(path).isFile())
            return QObject::eventFilter(obj, ev);
        MainWindow::instance().OpenVideo(path);
        return true;
    }
};

// The set-up as the unsaved-work check compares it: the items placed and the settings
// they are tracked with, not the view (zoom, origin) or the mode shown, which change
// nothing a run stores. Empty while nothing is placed.
QByteArray UnsavedSetup()
{
    if (!TrackingWindow::exists())
        return {};
    SetupFile::Setup s = TrackingWindow::instance().CurrentSetup();
    if (s.dots.empty() && s.areas.empty() && !s.border && !s.marker)
        return {};
    s.zoom = 1.0;
    s.originX = s.originY = 0;
    s.trackMode = s.dotType = 1;
    return SetupFile::toJson(s);
}

} // namespace

App::App()
{
    setObjectName(QStringLiteral("App"));
    // The bar first, then the bindings, then whatever windows come.
    Menu::instance();
    _ApplicationAddMenuHandlers();
    connectMenu();
    installWindowHooks();
    // The windows that change the data tell the store's events, not each other: none of
    // them includes the windows that show what it changed.
    connect(&StoreEvents::instance(), &StoreEvents::dataChanged, this, &followData);
    // Large data files are read and written while the windows keep answering.
    FileWait::install();
    qApp->installEventFilter(new PasteVideoFilter(this));
    Unsaved::setSetupSource(&UnsavedSetup);
}

App::~App()
{
    // The hooks reach the bar through this object's bindings.
    Form::setMenuBarInstaller(nullptr);
    Init::MenuCheckHook = nullptr;
    Unsaved::setSetupSource(nullptr);
}

void App::Startup()
{
    FileTypes::_Initialize();
    QtServices::setFilterBuilder(&FileTypes::NameFilters);
    App::instance();
    MainWindow& main = MainWindow::instance();
    main.show();
}

QString App::MakerPageUrl()
{
    return QStringLiteral("https://www.example.org/");
}

QString App::MailUrl()
{
    return QStringLiteral("mailto:author@example.org");
}

// --- Binding -------------------------------------------------------------------------

void App::AddMenuHandler(const QString& name, bool (App::*handler)())
{
    m_bindings.push_back({name, handler});
}

void App::_ApplicationAddMenuHandlers()
{
    // Registered exactly as written: three border colours differ from their items in
    // case only, and five names belong to no item at all.
    AddMenuHandler(QStringLiteral("MenuMainWindow"), &App::_MenuMainWindow_Action);
    AddMenuHandler(QStringLiteral("MenuTrackingWindow"), &App::_MenuTrackingWindow_Action);
    AddMenuHandler(QStringLiteral("MenuDotWindow"), &App::_MenuDotWindow_Action);
    AddMenuHandler(QStringLiteral("BorderWindow"), &App::_BorderWindow_Action);
    AddMenuHandler(QStringLiteral("BorderWindowdotsize"), &App::_BorderWindowdotsize_Action);
    AddMenuHandler(QStringLiteral("BorderWindowplotdots"), &App::_BorderWindowplotdots_Action);
    AddMenuHandler(QStringLiteral("BorWindowWindowFrame"), &App::_BorWindowWindowFrame_Action);
    AddMenuHandler(QStringLiteral("BorWindowBeginFrame"), &App::_BorWindowBeginFrame_Action);
    AddMenuHandler(QStringLiteral("DotWindowKillAllMarks"), &App::_DotWindowKillAllMarks_Action);
    AddMenuHandler(QStringLiteral("DotWindowdotsize"), &App::_DotWindowdotsize_Action);
    AddMenuHandler(QStringLiteral("DotWindowplotdots"), &App::_DotWindowplotdots_Action);
    AddMenuHandler(QStringLiteral("DotWindowWindowFrame"), &App::_DotWindowWindowFrame_Action);
    AddMenuHandler(QStringLiteral("DotWindowBeginFrame"), &App::_DotWindowBeginFrame_Action);
    AddMenuHandler(QStringLiteral("FileSaveTrackedData"), &App::_FileSaveTrackedData_Action);
    AddMenuHandler(QStringLiteral("FileSaveSetup"), &App::_FileSaveSetup_Action);
    AddMenuHandler(QStringLiteral("FileOpenSetup"), &App::_FileOpenSetup_Action);
    AddMenuHandler(QStringLiteral("FileExportTable"), &App::_FileExportTable_Action);
    AddMenuHandler(QStringLiteral("FileExportNwb"), &App::_FileExportNwb_Action);
    AddMenuHandler(QStringLiteral("FileExportWaves"), &App::_FileExportWaves_Action);
    AddMenuHandler(QStringLiteral("FileSaveReport"), &App::_FileSaveReport_Action);
    AddMenuHandler(QStringLiteral("FileSyncToRecording"), &App::_FileSyncToRecording_Action);
    AddMenuHandler(QStringLiteral("FileOpenCameraRecord"), &App::_FileOpenCameraRecord_Action);
    AddMenuHandler(QStringLiteral("FileSaveToMacPict"), &App::_FileSaveToMacPict_Action);
    AddMenuHandler(QStringLiteral("TrackingWindowheighttobeflipped"), &App::_TrackingWindowheighttobeflipped_Action);
    AddMenuHandler(QStringLiteral("TrackingWindowPlotBorderArrows"), &App::_TrackingWindowPlotBorderArrows_Action);
    AddMenuHandler(QStringLiteral("Markercolorred"), &App::_Markercolorred_Action);
    AddMenuHandler(QStringLiteral("Markercolorwhite"), &App::_Markercolorwhite_Action);
    AddMenuHandler(QStringLiteral("TrackingWindowDotThickness"), &App::_TrackingWindowDotThickness_Action);
    AddMenuHandler(QStringLiteral("FileOpenAreaFile"), &App::_FileOpenAreaFile_Action);
    AddMenuHandler(QStringLiteral("FileOpenDotFile"), &App::_FileOpenDotFile_Action);
    AddMenuHandler(QStringLiteral("bordercolorred"), &App::_bordercolorred_Action);
    AddMenuHandler(QStringLiteral("DotColorWhite"), &App::_DotColorWhite_Action);
    AddMenuHandler(QStringLiteral("bordercolorwhite"), &App::_bordercolorwhite_Action);
    AddMenuHandler(QStringLiteral("DotColorGreen"), &App::_DotColorGreen_Action);
    AddMenuHandler(QStringLiteral("DotColorBlack"), &App::_DotColorBlack_Action);
    AddMenuHandler(QStringLiteral("FilePageSetup"), &App::_FilePageSetup_Action);
    AddMenuHandler(QStringLiteral("FilePrint"), &App::_FilePrint_Action);
    AddMenuHandler(QStringLiteral("FileOpenBorderFile"), &App::_FileOpenBorderFile_Action);
    AddMenuHandler(QStringLiteral("FileOpenVideo"), &App::_FileOpenVideo_Action);
    AddMenuHandler(QStringLiteral("FileCheckVideo"), &App::_FileCheckVideo_Action);
    AddMenuHandler(QStringLiteral("FileReadDotList"), &App::_FileReadDotList_Action);
    AddMenuHandler(QStringLiteral("FileSaveasJpeg"), &App::_FileSaveasJpeg_Action);
    AddMenuHandler(QStringLiteral("GeneraldecZoom"), &App::_GeneraldecZoom_Action);
    AddMenuHandler(QStringLiteral("GeneralincZoom"), &App::_GeneralincZoom_Action);
    AddMenuHandler(QStringLiteral("GeneralorgZoom"), &App::_GeneralorgZoom_Action);
    AddMenuHandler(QStringLiteral("GeneralZoomstep"), &App::_GeneralZoomstep_Action);
    AddMenuHandler(QStringLiteral("HorizFlipTypebotttomhalf"), &App::_HorizFlipTypebotttomhalf_Action);
    AddMenuHandler(QStringLiteral("HorizFlipTypefullscreen"), &App::_HorizFlipTypefullscreen_Action);
    AddMenuHandler(QStringLiteral("HorizFlipTypetophalf"), &App::_HorizFlipTypetophalf_Action);
    AddMenuHandler(QStringLiteral("GeneralShowSelectedPicture"), &App::_GeneralShowSelectedPicture_Action);
    AddMenuHandler(QStringLiteral("MenuBorderWindow"), &App::_MenuBorderWindow_Action);
    AddMenuHandler(QStringLiteral("HelpBrellix"), &App::_HelpBrellix_Action);
    AddMenuHandler(QStringLiteral("Helpemailme"), &App::_Helpemailme_Action);
    AddMenuHandler(QStringLiteral("HelpaboutTolvane"), &App::_HelpaboutTolvane_Action);
    AddMenuHandler(QStringLiteral("FileReadChainList"), &App::_FileReadChainList_Action);
    AddMenuHandler(QStringLiteral("FileOpenCalibrationFrame"), &App::_FileOpenCalibrationFrame_Action);
    AddMenuHandler(QStringLiteral("DotColorRed"), &App::_DotColorRed_Action);
    AddMenuHandler(QStringLiteral("TrackingWindowBorderThickness"), &App::_TrackingWindowBorderThickness_Action);
    AddMenuHandler(QStringLiteral("Markercolorgreen"), &App::_Markercolorgreen_Action);
    AddMenuHandler(QStringLiteral("BorderColorBlack"), &App::_BorderColorBlack_Action);
    AddMenuHandler(QStringLiteral("Bordercolorgreen"), &App::_Bordercolorgreen_Action);
    AddMenuHandler(QStringLiteral("FileQuit"), &App::_FileQuit_Action);
    AddMenuHandler(QStringLiteral("BorderWindowBordertext"), &App::_BorderWindowBordertext_Action);
    AddMenuHandler(QStringLiteral("DotWindowBorderText"), &App::_DotWindowBorderText_Action);
    AddMenuHandler(QStringLiteral("MenuPlayBackWindow"), &App::_MenuPlayBackWindow_Action);
    AddMenuHandler(QStringLiteral("BorderWindowskipframe"), &App::_BorderWindowskipframe_Action);
    AddMenuHandler(QStringLiteral("BorderWindowKillallmarks"), &App::_BorderWindowKillallmarks_Action);
    AddMenuHandler(QStringLiteral("Untitled"), &App::_Untitled_Action);
    AddMenuHandler(QStringLiteral("FileNew"), &App::_FileNew_Action);
    AddMenuHandler(QStringLiteral("FileOpenMarkerFile"), &App::_FileOpenMarkerFile_Action);
}

bool App::IsBound(const QString& itemName) const
{
    for (const Binding& b : m_bindings)
        if (b.name.compare(itemName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList App::BoundNames() const
{
    QStringList out;
    for (const Binding& b : m_bindings)
        out << b.name;
    return out;
}

bool App::Invoke(const QString& itemName)
{
    for (const Binding& b : m_bindings) {
        if (b.name.compare(itemName, Qt::CaseInsensitive) == 0) {
            (this->*b.handler)();
            return true;
        }
    }
    return false;
}

void App::connectMenu()
{
    Menu& bar = Menu::instance();
    for (QAction* a : bar.items()) {
        if (bar.kind(a) != Menu::Kind::Command)
            continue;
        connect(a, &QAction::triggered, this, [this, a](bool checked) {
            // Qt flips a checkable item before telling us; here check marks change only
            // through the commands, so undo that first.
            if (a->isCheckable())
                a->setChecked(!checked);
            Invoke(a->objectName());
        });
    }
    for (QMenu* m : bar.menus())
        connect(m, &QMenu::aboutToShow, this, &App::EnableMenuItems);
}

void App::installWindowHooks()
{
    Form::setMenuBarInstaller([](QMainWindow* w) { Menu::instance().installOn(w); });
    // Windows made before the application object (or before the bar was made anew) get
    // the bar too.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<Form*>(w); form && !Menu::instance().isShownOn(form))
            Menu::instance().installOn(form);
    Init::MenuCheckHook = [](const QString& itemName, bool checked) {
        SetChecked(MenuItems::Item(itemName), checked);
    };
}

// --- Enabling ------------------------------------------------------------------------

void App::Event_EnableMenuItems()
{
    // Every command copes with whatever state it finds, so nothing is ever disabled.
    for (QAction* a : {MenuItems::MenuMainWindow(), MenuItems::MenuTrackingWindow(), MenuItems::MenuDotWindow(),
                       MenuItems::MenuBorderWindow(), MenuItems::FileOpenVideo(), MenuItems::FileCheckVideo(), MenuItems::FileOpenAreaFile(),
                       MenuItems::FileNew(), MenuItems::FileOpenMarkerFile(),
                       MenuItems::FileOpenBorderFile(), MenuItems::FileOpenDotFile(),
                       MenuItems::FileOpenCalibrationFrame(), MenuItems::FileReadDotList(),
                       MenuItems::FileSaveTrackedData(), MenuItems::FileSaveSetup(), MenuItems::FileOpenSetup(),
                       MenuItems::FileExportTable(), MenuItems::FileExportNwb(), MenuItems::FileExportWaves(),
                       MenuItems::FileSaveReport(), MenuItems::FileSyncToRecording(),
                       MenuItems::FileOpenCameraRecord(),
                       MenuItems::FileSaveasJpeg(), MenuItems::FileSaveToMacPict(),
                       MenuItems::FilePageSetup(), MenuItems::FilePrint(), MenuItems::GeneralZoomstep(),
                       MenuItems::GeneralincZoom(), MenuItems::GeneraldecZoom(), MenuItems::GeneralorgZoom(),
                       MenuItems::GeneralShowSelectedPicture(), MenuItems::TrackingWindowHorizFlipType(),
                       MenuItems::TrackingWindowPlotBorderArrows(), MenuItems::TrackingWindowDotColor(),
                       MenuItems::TrackingWindowDotThickness(), MenuItems::DotColorRed(), MenuItems::DotColorBlack(),
                       MenuItems::DotColorWhite(), MenuItems::DotColorGreen(), MenuItems::TrackingWindowBorderColor(),
                       MenuItems::TrackingWindowBorderThickness(), MenuItems::BordercolorRed(),
                       MenuItems::Bordercolorblack(), MenuItems::Bordercolorwhite(), MenuItems::Bordercolorgreen(),
                       MenuItems::HorizFlipTypefullscreen(), MenuItems::HorizFlipTypetophalf(),
                       MenuItems::HorizFlipTypebotttomhalf(), MenuItems::TrackingWindowheighttobeflipped(),
                       MenuItems::DotWindowBeginFrame(), MenuItems::DotWindowWindowFrame(),
                       MenuItems::DotWindowplotdots(), MenuItems::DotWindowdotsize(),
                       MenuItems::DotWindowKillAllMarks(), MenuItems::BorWindowBeginFrame(),
                       MenuItems::BorWindowWindowFrame(), MenuItems::BorderWindowplotdots(),
                       MenuItems::BorderWindowdotsize(), MenuItems::BorderWindowKillallmarks(),
                       MenuItems::BorderWindowskipframe(), MenuItems::HelpaboutTolvane(), MenuItems::Helpemailme(),
                       MenuItems::HelpBrellix()})
        if (a)
            a->setEnabled(true);
}

void App::EnableMenuItems()
{
    Event_EnableMenuItems();
    // What the platform does by itself: an item marked to enable itself, with a
    // handler bound under its name, is enabled whenever the menus are brought up to date.
    for (QAction* a : Menu::instance().items())
        if (Menu::autoEnable(a) && IsBound(a->objectName()))
            a->setEnabled(true);
}

// --- Window switching ----------------------------------------------------------------

void App::DisableAllWindows()
{
    Init::TrackingWindowVisible = false;
    Init::DotWindowVisible = false;
    Init::BorderWindowVisible = false;
    Init::PlayBackWindowVisible = false;

    SetChecked(MenuItems::MenuMainWindow(), Init::MainWindowVisible);
    SetChecked(MenuItems::MenuTrackingWindow(), Init::TrackingWindowVisible);
    SetChecked(MenuItems::MenuDotWindow(), Init::DotWindowVisible);
    SetChecked(MenuItems::MenuBorderWindow(), Init::BorderWindowVisible);
    SetChecked(MenuItems::MenuPlayBackWindow(), Init::PlayBackWindowVisible);

    // Through the accessors: the first run makes every window, the secondary ones hidden.
    MainWindow::instance().setVisible(Init::MainWindowVisible);
    TrackingWindow::instance().setVisible(Init::TrackingWindowVisible);
    DotWindow::instance().setVisible(Init::DotWindowVisible);
    BorderWindow::instance().setVisible(Init::BorderWindowVisible);
    PlayBackWindow::instance().setVisible(Init::PlayBackWindowVisible);

    EnableMenuItems();
}

bool App::_MenuMainWindow_Action()
{
    DisableAllWindows();
    Init::MainWindowVisible = true;
    SetChecked(MenuItems::MenuMainWindow(), Init::MainWindowVisible);
    MainWindow& w = MainWindow::instance();
    w.setTop(40);
    w.setVisible(Init::MainWindowVisible);
    EnableMenuItems();
    return false;
}

bool App::_MenuTrackingWindow_Action()
{
    DisableAllWindows();
    Init::TrackingWindowVisible = true;
    TrackingWindow& w = TrackingWindow::instance();
    w.setVisible(Init::TrackingWindowVisible);
    w.setTop(40);
    SetChecked(MenuItems::MenuTrackingWindow(), Init::TrackingWindowVisible);
    EnableMenuItems();

    Init::TrackingPicture = NewPicture(Init::FrameSizeX, Init::FrameSizeY);
    Init::DotPicture = NewPicture(Init::FrameSizeX, Init::FrameSizeY);
    Init::PlayBackPicture = NewPicture(Init::FrameSizeX, Init::FrameSizeY);

    if (Init::TrackingWindowVisible && Init::MovieAvailable) {
        MovieReader* movie = FrameSource::movie();
        if (!Init::TrackingPicture.isNull() && movie) {
            // The frame where the movie stands; an undecodable frame keeps the blank
            // picture rather than leaving none.
            QImage current = movie->picture();
            if (!current.isNull())
                Init::TrackingPicture = current;
        }
        w.ReDrawTrackingCanvas();
    }
    return false;
}

bool App::_MenuDotWindow_Action()
{
    DisableAllWindows();
    Init::DotWindowVisible = true;
    SetChecked(MenuItems::MenuDotWindow(), Init::DotWindowVisible);
    DotWindow& w = DotWindow::instance();
    w.setTop(40);
    w.setVisible(Init::DotWindowVisible);
    EnableMenuItems();
    return false;
}

bool App::_MenuBorderWindow_Action()
{
    DisableAllWindows();
    Init::BorderWindowVisible = true;
    SetChecked(MenuItems::MenuBorderWindow(), Init::BorderWindowVisible);
    BorderWindow& w = BorderWindow::instance();
    w.setTop(40);
    w.setVisible(Init::BorderWindowVisible);
    EnableMenuItems();
    return false;
}

bool App::_MenuPlayBackWindow_Action()
{
    DisableAllWindows();
    Init::PlayBackWindowVisible = true;
    SetChecked(MenuItems::MenuPlayBackWindow(), Init::PlayBackWindowVisible);
    PlayBackWindow& w = PlayBackWindow::instance();
    w.setTop(40);
    w.setVisible(Init::PlayBackWindowVisible);
    EnableMenuItems();
    w.UpdatePlayBackFrame();
    return false;
}

// No item bears this name: "BorderWindow" is only the text of the border window's menu.
bool App::_BorderWindow_Action()
{
    return false;
}

// --- File and Help -------------------------------------------------------------------

bool App::_FileOpenVideo_Action()
{
    MainWindow::instance().FileOpenVideo();
    return false;
}

bool App::_FileOpenCalibrationFrame_Action()
{
    MainWindow::instance().FileOpenCalibrationFrame();
    return true;
}

bool App::_FileOpenDotFile_Action()
{
    if (!MainWindow::RefusedWhileBusy())
        TrackingWindow::instance().OpenDot2();
    return true;
}

bool App::_FileOpenBorderFile_Action()
{
    if (!MainWindow::RefusedWhileBusy())
        TrackingWindow::instance().OpenBorder2();
    return true;
}

bool App::_FileOpenAreaFile_Action()
{
    if (!MainWindow::RefusedWhileBusy())
        TrackingWindow::instance().OpenArea2();
    return true;
}

bool App::_FileReadDotList_Action()
{
    DotWindow& w = DotWindow::instance();
    w.ReadDotList();
    if (Canvas* c = w.dotCanvas(); c && Init::DotWindowVisible)
        c->Refresh(true);
    return true;
}

bool App::_FileReadChainList_Action()
{
    DotWindow& w = DotWindow::instance();
    w.ReadChainList();
    if (Canvas* c = w.dotCanvas(); c && Init::DotWindowVisible)
        c->Refresh(true);
    return true;
}

bool App::_FileSaveTrackedData_Action()
{
    // A run going on holds half its frames: what it saves is the run's whole result.
    if (!MainWindow::RefusedWhileBusy())
        TrackingWindow::instance().SaveTrackedData2();
    return true;
}

bool App::_FileCheckVideo_Action()
{
    CheckVideo::Run();
    return true;
}

bool App::_FileSaveSetup_Action()
{
    if (!MainWindow::RefusedWhileBusy())
        TrackingWindow::instance().SaveSetup();
    return true;
}

bool App::_FileOpenSetup_Action()
{
    if (!MainWindow::RefusedWhileBusy())
        TrackingWindow::instance().OpenSetup();
    return true;
}

bool App::_FileExportTable_Action()
{
    ResultsCommands::ExportTable();
    return true;
}

bool App::_FileExportNwb_Action()
{
    ResultsCommands::ExportNwb();
    return true;
}

bool App::_FileExportWaves_Action()
{
    ResultsCommands::ExportWaves();
    return true;
}

bool App::_FileSaveReport_Action()
{
    ResultsCommands::SaveReport();
    return true;
}

bool App::_FileSyncToRecording_Action()
{
    ResultsCommands::SyncToRecording();
    return true;
}

bool App::_FileOpenCameraRecord_Action()
{
    ResultsCommands::OpenCameraRecord();
    return true;
}

bool App::_FileQuit_Action()
{
    // A loop going on yields to the event loop inside its own frame: it is told to stop
    // at its next frame, and the question about its unsaved results is asked once control
    // is back in the main loop.
    if (Busy::busy()) {
        Keys::requestCancel();
        // Quit chosen twice during one run asks once.
        static bool waiting = false;
        if (!std::exchange(waiting, true))
            Busy::whenIdle([this] {
                waiting = false;
                _FileQuit_Action();
            });
        return true;
    }
    if (!UnsavedPrompt::Ask(Unsaved::Parts::all(), QStringLiteral("quitting")))
        return true;
    RecoveryPrompt::Finish();
    services().Quit(0);
    return true;
}

bool App::_FileNew_Action()
{
    if (MainWindow::RefusedWhileBusy())
        return true;
    if (!UnsavedPrompt::Ask(Unsaved::Parts::all(), QStringLiteral("starting anew")))
        return true;
    TrackingWindow::instance().StartAnew();
    return true;
}

bool App::_FileOpenMarkerFile_Action()
{
    if (!MainWindow::RefusedWhileBusy())
        TrackingWindow::instance().OpenMarker2();
    return true;
}

bool App::_HelpaboutTolvane_Action()
{
    AboutBox::Show();
    return true;
}

bool App::_Helpemailme_Action()
{
    services().ShowURL(MailUrl());
    return true;
}

bool App::_HelpBrellix_Action()
{
    services().ShowURL(MakerPageUrl());
    return true;
}

// No item bears this name.
bool App::_Untitled_Action()
{
    return true;
}
