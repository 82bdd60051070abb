#include "playback/result_windows.h"

#include "bordertraces/borderwindow.h"
#include "dottraces/dotwindow.h"
#include "playback/playbackwindow.h"

namespace ResultWindows {

void FollowData()
{
    // Only windows that exist: one that is made later takes the range as it opens.
    if (DotWindow::exists())
        DotWindow::instance().FollowData();
    if (BorderWindow::exists())
        BorderWindow::instance().FollowData();
    if (PlayBackWindow::exists())
        PlayBackWindow::instance().FollowData();
}

} // namespace ResultWindows
