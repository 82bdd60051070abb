#pragma once
// What the windows' status lines say: good news (a picture was saved) is told there, in
// no box that waits for an answer.
#include "platform/form.h"

#include <QApplication>
#include <QStatusBar>
#include <QStringList>

namespace StatusLines {

// The texts the windows' status lines show now, one per window that shows one.
inline QStringList shown()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<Form*>(w); f && !f->statusText().isEmpty())
            texts << f->statusText();
    return texts;
}

// Every status line empty again, so the next command's news is its own.
inline void clear()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* bar = w->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly))
            bar->clearMessage();
}

} // namespace StatusLines
