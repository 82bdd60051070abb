// The pointer and keys on the play-back window. The window tracks nothing: a move reads
// out the pixel under the pointer, a drag in shift mode moves the frame origin, and no
// gesture touches the tracking mode, the marker rectangle or the histogram box.
#include "playback/playbackwindow.h"

#include "playback/playback_model.h"
#include "platform/busy.h"
#include "platform/keys.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "run/items_view.h"
#include "state/init.h"

#include <QCursor>

void PlayBackWindow::PlayBackCanvas_MouseMove(int32_t x, int32_t y)
{
    Canvas* canvas = playBackCanvas();
    if (!canvas)
        return;
    showPointerReadout(*canvas, x, y);
    previousX = Int(double(x) - OrgX);
    previousY = Int(double(y) - OrgY);

    double mmX = 0, mmY = 0;
    if (PlayBackModel::Millimetres(x, Init::FrameOrgX, Init::Zoom, Init::CalibPixels, Init::CalibMillimeters, &mmX)
        && PlayBackModel::Millimetres(y, Init::FrameOrgY, Init::Zoom, Init::CalibPixels, Init::CalibMillimeters, &mmY))
        FrameViewShared::ShowMillimetres(*this, mmX, mmY);
}

bool PlayBackWindow::PlayBackCanvas_MouseDown(int32_t x, int32_t y)
{
    Cx = x;
    Cy = y;
    if (Canvas* canvas = playBackCanvas())
        canvas->setCursor(ShiftFrame ? Qt::OpenHandCursor : Qt::ArrowCursor);
    // The press only begins a shift drag; outside shift mode it does nothing.
    return true;
}

void PlayBackWindow::PlayBackCanvas_MouseDrag(int32_t x, int32_t y)
{
    if (!ShiftFrame)
        return;
    if (Canvas* canvas = playBackCanvas())
        canvas->setCursor(Qt::OpenHandCursor);
    // A run going on keeps the frame where it started.
    if ((x == previousX && y == previousY) || Busy::busy())
        return;
    // The origin becomes the pointer's displacement from the anchor of the last move.
    {
        ItemsView::Changing changing;
        Init::FrameOrgX = Int(double(x) - previousX);
        Init::FrameOrgY = Int(double(y) - previousY);
    }
    showFrame();
}

bool PlayBackWindow::Event_KeyDown(const QString&)
{
    if (Keys::AsyncKeyDown(2) && Init::TrackMode == 2)
        services().Beep();
    if (Keys::AsyncKeyDown(0))
        services().Beep();
    if (Keys::AsyncKeyDown(37))
        services().Beep();
    if (Canvas* canvas = playBackCanvas())
        canvas->setFocusPolicy(Qt::StrongFocus);
    return false;
}

void PlayBackWindow::Event_MouseEnter()
{
    PlayBackCanvasRefresh();
    update();
}
