/*
 * Converts a PrinterSetup's page layout to text of nine numbers joined by ';', and back.
 * SetupString writes page size id, size in points, orientation, units and four margins.
 * FromSetupString checks the field count, each number and each range before building a layout. On
 * any failure it returns a default setup, whose layout is invalid.
 */
#include "state/records.h"

#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>
#include <QStringList>

#include <cmath>

namespace {
QString number(double v)
{
    return QString::number(v, 'g', 17);
}
} // namespace

// Fields: page size id; page width and height in points (needed for a custom size);
// orientation; margin units; left, top, right and bottom margins.
QString PrinterSetup::SetupString() const
{
    // An invalid layout becomes the empty string, which splits into one field and so reads back as
    // the default.
    if (!Layout.isValid())
        return QString();
    const QPageSize& size = Layout.pageSize();
    // A size with no valid definition writes the sides of an empty QSizeF; only a Custom id reads
    // those two fields back.
    const QSizeF points = size.definitionSize().isValid() ? size.size(QPageSize::Point) : QSizeF();
    const QMarginsF m = Layout.margins();
    const QStringList fields{QString::number(int(size.id())),
                             number(points.width()),
                             number(points.height()),
                             QString::number(int(Layout.orientation())),
                             QString::number(int(Layout.units())),
                             number(m.left()),
                             number(m.top()),
                             number(m.right()),
                             number(m.bottom())};
    return fields.join(QLatin1Char(';'));
}

PrinterSetup PrinterSetup::FromSetupString(const QString& text)
{
    const QStringList f = text.split(QLatin1Char(';'));
    if (f.size() != 9)
        return {};
    double v[9];
    for (int n = 0; n < 9; ++n) {
        bool ok = false;
        v[n] = f[n].toDouble(&ok);
        if (!ok || !std::isfinite(v[n]))
            return {};
    }
    // int() truncates, so "3.7" reads as id 3. Id and units are checked against the ends of Qt's
    // enums, and orientation must be 0 or 1.
    const int id = int(v[0]);
    const int orientation = int(v[3]);
    const int units = int(v[4]);
    if (id < 0 || id > int(QPageSize::LastPageSize) || (orientation != 0 && orientation != 1)
        || units < 0 || units > int(QPageLayout::Cicero))
        return {};

    QPageSize size;
    if (id == int(QPageSize::Custom)) {
        // A Custom size needs both sides above 0 and at most 1e6 points; other ids ignore these
        // two fields.
        if (v[1] <= 0 || v[2] <= 0 || v[1] > 1e6 || v[2] > 1e6)
            return {};
        size = QPageSize(QSizeF(v[1], v[2]), QPageSize::Point);
    } else {
        size = QPageSize(QPageSize::PageSizeId(id));
    }
    // Each margin must lie in 0..1e6, in the layout's own units.
    for (int n = 5; n < 9; ++n)
        if (v[n] < 0 || v[n] > 1e6)
            return {};
    PrinterSetup setup;
    setup.Layout = QPageLayout(size, QPageLayout::Orientation(orientation),
                               QMarginsF(v[5], v[6], v[7], v[8]), QPageLayout::Unit(units));
    return setup;
}
