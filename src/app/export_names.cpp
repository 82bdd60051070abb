#include "app/export_names.h"

#include "state/init.h"

#include <QFileInfo>
#include <QSet>

namespace ExportNames {

namespace {

// Bare names, compared without regard to case: desktops that ignore case would still
// replace one file by the other.
QSet<QString>& used()
{
    static QSet<QString> names;
    return names;
}

} // namespace

QString Propose(const QString& kind, const QString& ending)
{
    const QString video = QFileInfo(Init::MovieFileName).completeBaseName();
    const QString base = video.isEmpty() ? kind : video + QLatin1Char('.') + kind;
    QString name = base;
    for (int n = 2; used().contains((name + ending).toLower()); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

void Used(const QString& path)
{
    used().insert(QFileInfo(path).fileName().toLower());
}

} // namespace ExportNames
