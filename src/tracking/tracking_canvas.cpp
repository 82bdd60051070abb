#include "tracking/trackingwindow.h"

// Placeholder definitions, replaced as the window is built.
void TrackingWindow::PushIncHisto_Action() {}
bool TrackingWindow::HistoCanvas_MouseDown(int, int) { return false; }
void TrackingWindow::HistoCanvas_Paint(Graphics&) {}
void TrackingWindow::PushDecHisto_Action() {}
void TrackingWindow::PushGo_Action() {}
void TrackingWindow::PushButFrameBackward_Action() {}
void TrackingWindow::PushButton2_Action() {}
void TrackingWindow::PushButFrameForward_Action() {}
void TrackingWindow::PushButton1_Action() {}
void TrackingWindow::PushButton8_Action() {}
void TrackingWindow::PushButton9_Action() {}
void TrackingWindow::PushPlay_Action() {}
void TrackingWindow::PushPlayFast_Action() {}
void TrackingWindow::PushtoEnd_Action() {}
void TrackingWindow::PushPlayBack_Action() {}
void TrackingWindow::PushPlayBackFast_Action() {}
void TrackingWindow::PushtoBeg_Action() {}
void TrackingWindow::TrackingCanvas_MouseUp(int, int) {}
void TrackingWindow::TrackingCanvas_MouseDrag(int, int) {}
void TrackingWindow::TrackingCanvas_MouseMove(int, int) {}
bool TrackingWindow::TrackingCanvas_MouseDown(int, int) { return false; }
void TrackingWindow::TrackingCanvas_Paint(Graphics&) {}
bool TrackingWindow::Event_KeyDown(const QString&) { return false; }
void TrackingWindow::Event_MouseEnter() {}
void TrackingWindow::DrawHistogram() {}
void TrackingWindow::FindDot() {}
void TrackingWindow::PlotDots() {}
void TrackingWindow::AutoSearchAllDots() {}
void TrackingWindow::DeleteDot() {}
void TrackingWindow::CalcHistoGram(int32_t, int32_t, int32_t, int32_t) {}
void TrackingWindow::HandleHistogram() {}
void TrackingWindow::SelectArea(int32_t, int32_t, int32_t, int32_t) {}
void TrackingWindow::SaveCoordinates() {}
void TrackingWindow::SwitchCoordinates() {}
void TrackingWindow::SwitchSelCoordinates() {}
void TrackingWindow::TrackingCanvasRefresh() {}
void TrackingWindow::PlotMarkCursor(int32_t, int32_t, int32_t) {}
void TrackingWindow::CalcMaxHistoVal() {}
void TrackingWindow::CreateControls() {}
void TrackingWindow::bindEvents() {}
