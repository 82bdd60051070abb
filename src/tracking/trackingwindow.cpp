#include "tracking/trackingwindow.h"

// Placeholder definitions, replaced as the window is built.
void TrackingWindow::CheckMarker_Action() {}
void TrackingWindow::PushButtonInc_Action() {}
void TrackingWindow::PushButtonDec_Action() {}
void TrackingWindow::PushButtonControl_Action() {}
void TrackingWindow::CheckFlipHoriz_Action() {}
void TrackingWindow::CheckFlipVert_Action() {}
void TrackingWindow::CheckShiftMode_Action() {}
void TrackingWindow::TabPanel1_Change() {}
void TrackingWindow::PushDeletAllDots_Action() {}
void TrackingWindow::PopupBorderType_Change() {}
void TrackingWindow::PushNrBorderSteps_Action() {}
void TrackingWindow::PushSearchSize_Action() {}
void TrackingWindow::PopupMenu1_Change() {}
void TrackingWindow::PushNrScanDots_Action() {}
void TrackingWindow::PopupSyncType_Change() {}
void TrackingWindow::EditHandleLength_SelChange() {}
void TrackingWindow::CheckInsertNewNode_Action() {}
void TrackingWindow::EditLEDtreshold_SelChange() {}
void TrackingWindow::EditTrackStartNr_SelChange() {}
void TrackingWindow::EditTrackStopNr_SelChange() {}
void TrackingWindow::Placard1_Open() {}
void TrackingWindow::StepLabel_SelChange() {}
void TrackingWindow::EditPlayStep_Open() {}
void TrackingWindow::EditPlayStep_SelChange() {}
void TrackingWindow::CheckSaveReport_Action() {}
void TrackingWindow::Event_Open() {}
void TrackingWindow::UpdateFrame() {}
void TrackingWindow::ReDrawTrackingCanvas() {}
void TrackingWindow::UpdateInfoBar() {}
void TrackingWindow::DrawCalibScale() {}
void TrackingWindow::ZoomTrackingWindow() {}
QImage TrackingWindow::FlipThePictureHorizontal(const QImage& p) { return p; }
QImage TrackingWindow::FlipThePictureVertical(const QImage& p) { return p; }
void TrackingWindow::CalcOrientationDir() {}
void TrackingWindow::InitTrackingWindow() {}
void TrackingWindow::HandleMessages(int32_t) {}
void TrackingWindow::DisplayFrameCounters() {}

namespace {
TrackingWindow* g_instance = nullptr;
}

TrackingWindow& TrackingWindow::instance()
{
    if (!g_instance) {
        g_instance = new TrackingWindow();
        g_instance->Event_Open();
    }
    return *g_instance;
}

bool TrackingWindow::exists()
{
    return g_instance != nullptr;
}

TrackingWindow::TrackingWindow() : Form(QStringLiteral("Tracking Window (#1)"), 931, 962)
{
    CreateControls();
    bindEvents();
}

Canvas* TrackingWindow::trackingCanvas() const { return get<Canvas>(QStringLiteral("TrackingCanvas")); }
Canvas* TrackingWindow::histoCanvas() const { return get<Canvas>(QStringLiteral("HistoCanvas")); }
void TrackingWindow::CreateControls() {}
void TrackingWindow::bindEvents() {}
void TrackingWindow::closeEvent(QCloseEvent* e) { Form::closeEvent(e); }
void TrackingWindow::keyPressEvent(QKeyEvent* e) { Form::keyPressEvent(e); }
void TrackingWindow::enterEvent(QEnterEvent* e) { Form::enterEvent(e); }
