#pragma once
// The check marks of the shell's menu items, shared by the files of App's commands.
#include <QAction>

namespace AppMarks {

// Sets an item's check mark; an item the bar lacks is passed over.
inline void SetChecked(QAction* item, bool checked)
{
    if (item)
        item->setChecked(checked);
}

} // namespace AppMarks
