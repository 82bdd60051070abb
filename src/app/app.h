#pragma once
// The application object: it owns every menu command. Each menu item runs the handler
// bound under the item's name, names compared without regard to case, so the items
// "BordercolorRed", "Bordercolorwhite" and "Bordercolorblack" reach
// _bordercolorred_Action, _bordercolorwhite_Action and _BorderColorBlack_Action.
#include "platform/singleton.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The application object: App::instance() makes it on first use with its menu bar and
// bindings.
class App : public QObject, public SingleInstance<App, OnFirstUse::Construct> {
    Q_OBJECT
    friend SingleInstance<App, OnFirstUse::Construct>;

public:
    ~App() override;

    // The start-up sequence: the file types, the application object with its menu bar
    // and bindings, then the main window, shown as the first and only window.
    static void Startup();

    // Command dispatch: runs the handler bound under `itemName` (any case). False when
    // no handler is bound under that name; otherwise the handler's own result is
    // ignored and true is returned.
    bool Invoke(const QString& itemName);
    bool IsBound(const QString& itemName) const;
    // The bound names in registration order, as registered.
    QStringList BoundNames() const;

    // Menu enabling: every item is enabled whenever a menu is shown.
    void Event_EnableMenuItems();
    // The platform's "enable the menu items now".
    void EnableMenuItems();

    // Command handlers, in registration order of their bindings.
    bool _MenuMainWindow_Action();
    bool _MenuTrackingWindow_Action();
    bool _MenuDotWindow_Action();
    bool _BorderWindow_Action();
    bool _BorderWindowdotsize_Action();
    bool _BorderWindowplotdots_Action();
    bool _BorWindowWindowFrame_Action();
    bool _BorWindowBeginFrame_Action();
    bool _DotWindowKillAllMarks_Action();
    bool _DotWindowdotsize_Action();
    bool _DotWindowplotdots_Action();
    bool _DotWindowWindowFrame_Action();
    bool _DotWindowBeginFrame_Action();
    bool _FileSaveTrackedData_Action();
    bool _FileSaveSetup_Action();
    bool _FileOpenSetup_Action();
    bool _FileExportTable_Action();
    bool _FileExportNwb_Action();
    bool _FileExportWaves_Action();
    bool _FileSaveReport_Action();
    bool _FileSyncToRecording_Action();
    bool _FileOpenCameraRecord_Action();
    bool _FileSaveToMacPict_Action();
    bool _TrackingWindowheighttobeflipped_Action();
    bool _TrackingWindowPlotBorderArrows_Action();
    bool _Markercolorred_Action();
    bool _Markercolorwhite_Action();
    bool _TrackingWindowDotThickness_Action();
    bool _FileOpenAreaFile_Action();
    bool _FileOpenDotFile_Action();
    bool _bordercolorred_Action();
    bool _DotColorWhite_Action();
    bool _bordercolorwhite_Action();
    bool _DotColorGreen_Action();
    bool _DotColorBlack_Action();
    bool _FilePageSetup_Action();
    bool _FilePrint_Action();
    bool _FileOpenBorderFile_Action();
    bool _FileOpenVideo_Action();
    bool _FileCheckVideo_Action();
    bool _FileReadDotList_Action();
    bool _FileSaveasJpeg_Action();
    bool _GeneraldecZoom_Action();
    bool _GeneralincZoom_Action();
    bool _GeneralorgZoom_Action();
    bool _GeneralZoomstep_Action();
    bool _HorizFlipTypebotttomhalf_Action();
    bool _HorizFlipTypefullscreen_Action();
    bool _HorizFlipTypetophalf_Action();
    bool _GeneralShowSelectedPicture_Action();
    bool _MenuBorderWindow_Action();
    bool _HelpBrellix_Action();
    bool _Helpemailme_Action();
    bool _HelpaboutTolvane_Action();
    bool _FileReadChainList_Action();
    bool _FileOpenCalibrationFrame_Action();
    bool _DotColorRed_Action();
    bool _TrackingWindowBorderThickness_Action();
    bool _Markercolorgreen_Action();
    bool _BorderColorBlack_Action();
    bool _Bordercolorgreen_Action();
    bool _FileQuit_Action();
    bool _BorderWindowBordertext_Action();
    bool _DotWindowBorderText_Action();
    bool _MenuPlayBackWindow_Action();
    bool _BorderWindowskipframe_Action();
    bool _BorderWindowKillallmarks_Action();
    bool _Untitled_Action();
    bool _FileNew_Action();
    bool _FileOpenMarkerFile_Action();

    // Hides every secondary window and puts the Windows menu's check marks in line.
    void DisableAllWindows();

    // Where the Help menu leads. Neutral addresses until the real ones are known.
    static QString MakerPageUrl();
    static QString MailUrl();

private:
    App();
    void _ApplicationAddMenuHandlers();
    void AddMenuHandler(const QString& name, bool (App::*handler)());
    void connectMenu();
    void installWindowHooks();

    void ReZoom();
    void SetFlipType(int32_t type);

    struct Binding {
        QString name;
        bool (App::*handler)();
    };
    std::vector<Binding> m_bindings;
};
