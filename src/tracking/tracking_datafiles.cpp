#include "tracking/trackingwindow.h"

// Placeholder definitions, replaced as the window is built.
void TrackingWindow::SaveTrackedData2() {}
void TrackingWindow::OpenBorder2() {}
void TrackingWindow::OpenDot2() {}
void TrackingWindow::OpenArea2() {}
