#include "tracking/trackingwindow.h"

// Placeholder definitions, replaced as the window is built.
void TrackingWindow::AutoCorrSelArea() {}
void TrackingWindow::CalcAbsDiff(int32_t, int32_t) {}
void TrackingWindow::CorrTwoAreas(int32_t, int32_t, int32_t, int32_t) {}
void TrackingWindow::PlotCorrAreas() {}
void TrackingWindow::ScanLed() {}
void TrackingWindow::PlotLedArea() {}
void TrackingWindow::SetDisplayCorrAreas() {}
void TrackingWindow::DeleteArea() {}
void TrackingWindow::PlotSelectedCorrAreas() {}
