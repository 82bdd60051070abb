#pragma once
// The result windows (dot traces, border traces and map, play-back) follow the data: a
// finished run, a data file or list file read, or a new video calls FollowData, and every
// result window that exists takes the frame range when it was made for another video (or
// before any), and every shown one replots at once. A hidden one replots when it shows.
namespace ResultWindows {

void FollowData();

} // namespace ResultWindows
