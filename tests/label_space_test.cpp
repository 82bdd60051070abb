// Texts shortened to their room: a page header keeps its print date whole however long
// the names before it, which give way in their middles.
#include "analysis/label_space.h"
#include "platform/graphics.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

const QString kGap = QStringLiteral("      ");
const QString kBeforeDate = QStringLiteral("          Print date: ");
const QString kDate = QStringLiteral("13/12/2026");
// The gaps as a header short of room keeps them: three blanks each.
const QString kNarrowGap = QStringLiteral("   ");
const QString kNarrowBeforeDate = QStringLiteral("   Print date: ");

TEST(LabelSpaceHeader, ThePrintDateAlwaysShowsWhole)
{
    QImage page(842, 595, QImage::Format_RGB32);
    Graphics g(&page);
    g.TextSize = 10;
    const QString longMovie = QStringLiteral("2026-12-13 lab B camera 2 ") + QString(120, QLatin1Char('x')) +
                              QStringLiteral(" run 17 final.mp4");
    const QString longData = QStringLiteral("runB_border_partial_") + QString(80, QLatin1Char('y')) +
                             QStringLiteral("_v3.bor");
    struct Case {
        const char* what;
        QString movie, data;
        double room;
        bool whole;
    } cases[] = {
        {"short names", QStringLiteral("clip.mov"), QStringLiteral("clip.bor"), 600, true},
        {"a long movie name", longMovie, QStringLiteral("clip.bor"), 600, false},
        {"two long names", longMovie, longData, 600, false},
        {"two long names, a narrow page", longMovie, longData, 330, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString header = LabelSpace::headerWithTail(g, c.movie, kGap, c.data, kBeforeDate, kDate, c.room);
        EXPECT_LE(g.StringWidth(header), c.room) << header.toStdString();
        if (c.whole) {
            EXPECT_EQ(header, c.movie + kGap + c.data + kBeforeDate + kDate);
            continue;
        }
        EXPECT_TRUE(header.endsWith(kNarrowBeforeDate + kDate)) << header.toStdString();
        // Each name keeps its beginning and its end (the extension), its middle gives way.
        const QStringList parts =
            header.left(header.size() - kNarrowBeforeDate.size() - kDate.size()).split(kNarrowGap);
        ASSERT_EQ(parts.size(), 2) << header.toStdString();
        for (int i = 0; i < 2; ++i) {
            const QString& name = i == 0 ? c.movie : c.data;
            const QString& shown = parts[i];
            if (shown == name)
                continue;
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(name.startsWith(shown.left(shown.indexOf(QChar(0x2026))))) << shown.toStdString();
            EXPECT_TRUE(name.endsWith(shown.mid(shown.indexOf(QChar(0x2026)) + 1))) << shown.toStdString();
        }
    }
}

// Two names of trials that differ only in their middles stay whole where the gaps give
// up their blanks, rather than lose the part that tells them apart.
TEST(LabelSpaceHeader, TheGapsGiveWayBeforeTheNames)
{
    QImage page(842, 595, QImage::Format_RGB32);
    Graphics g(&page);
    g.TextSize = 10;
    const QString movie = QStringLiteral("2026-03-14_cohortB_rat01_trial07_cam2.mp4");
    const QString data = QStringLiteral("2026-03-14_cohortB_rat01_trial07_cam2.dot");
    const QString close = movie + kNarrowGap + data + kNarrowBeforeDate + kDate;
    const double room = g.StringWidth(close) + 1;
    ASSERT_GT(g.StringWidth(movie + kGap + data + kBeforeDate + kDate), room);
    EXPECT_EQ(LabelSpace::headerWithTail(g, movie, kGap, data, kBeforeDate, kDate, room), close);
}

TEST(LabelSpaceHeader, AMiddleEllipsisFitsAnyRoom)
{
    QImage page(200, 100, QImage::Format_RGB32);
    Graphics g(&page);
    const QString name = QStringLiteral("a-rather-long-recording-name.mp4");
    for (double room : {0.0, 5.0, 40.0, 100.0, 1000.0}) {
        const QString shown = LabelSpace::elidedMiddle(g, name, room);
        if (room >= g.StringWidth(name)) {
            EXPECT_EQ(shown, name);
        } else {
            EXPECT_TRUE(shown.contains(QChar(0x2026)));
            EXPECT_TRUE(g.StringWidth(shown) <= room || shown == QString(QChar(0x2026))) << room;
        }
    }
}

} // namespace
