#include "tracking/trackingwindow.h"

// Placeholder definitions, replaced as the window is built.
void TrackingWindow::PushButtonTestBorder_Action() {}
void TrackingWindow::PushLightToDark_Action() {}
void TrackingWindow::PushUporDown_Action() {}
void TrackingWindow::TestScanBorders() {}
void TrackingWindow::PlotSelectedArea() {}
void TrackingWindow::ScanBorders() {}
void TrackingWindow::CleanBuffers() {}
void TrackingWindow::PlotArrowWings(const QString&, int32_t) {}
void TrackingWindow::ChangeLightToDark() {}
void TrackingWindow::ChangeUpOrDown() {}
void TrackingWindow::ScanSingleBorder(int32_t, int32_t, int32_t, int32_t, bool) {}
void TrackingWindow::PlotScanBorder() {}
void TrackingWindow::CalcTheOtherHandle(int32_t, int32_t, int32_t, int32_t) {}
void TrackingWindow::PlotBezierMain() {}
void TrackingWindow::PlotBezierCurve() {}
void TrackingWindow::DrawHandles(int32_t, int32_t, int32_t, int32_t) {}
void TrackingWindow::CalcAngle(int32_t, int32_t, int32_t, int32_t) {}
void TrackingWindow::DeleteNode() {}
void TrackingWindow::InsertNewNodeAt() {}
void TrackingWindow::LockUnlockNode() {}
void TrackingWindow::FindHistoPixels(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void TrackingWindow::CalcBufLine(int32_t, int32_t, int32_t, int32_t) {}
void TrackingWindow::ScanSingleCurvedBorderV2(int32_t, int32_t, int32_t, bool) {}
