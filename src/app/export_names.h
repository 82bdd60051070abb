#pragma once
// The names the window's exports propose: the video's name with the kind of what is
// exported ("rat01.dots.csv", "rat01.border.png"), and never a name another export of
// this session was saved under, so that a second export does not replace the first.
#include <QString>

namespace ExportNames {

// "NAME.KIND" for the open video's name without its ending ("KIND" alone without a
// video), followed by "-2", "-3"... where a file of that name and ending was exported
// before in this session. `ending` with its dot, e.g. ".csv"; the result has none.
QString Propose(const QString& kind, const QString& ending);

// An export was saved under `path`: its name is not proposed again.
void Used(const QString& path);

} // namespace ExportNames
