// Areas on the tracking window, end to end: a lossless clip with two textured patches on
// known paths, two areas placed by drags on the canvas, Go!, and the corners of every
// frame; then 'd' over an area deletes it.
#include "analysis/areas.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/keys.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "tracking/trackingwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 240, kFrames = 60;

struct Patch {
    int w, h;
    int x0, y0;               // corner in frame 0
    int minX, maxX, minY, maxY;  // where its corner may go
    unsigned seed;
};

const Patch kPatches[] = {
    {40, 32, 30, 40, 4, 110, 4, 200, 101},
    {48, 36, 220, 150, 170, 268, 4, 200, 202},
};

// Per-frame steps of up to 4 pixels in each axis; a step that would leave the patch's
// range is taken backwards.
const int kStepsX[] = {4, -3, 2, 0, -4, 1, 3, -2, 4, 4, -1, 0, 2, -4, 3};
const int kStepsY[] = {-2, 4, 0, 3, -4, -1, 2, 4, -3, 1, 0, -4, 4, 2, -2, 3, 1};

struct Corner { int x, y; };

std::vector<Corner> pathOf(const Patch& p, int offset)
{
    std::vector<Corner> path(kFrames);
    int x = p.x0, y = p.y0;
    for (int n = 0; n < kFrames; ++n) {
        if (n > 0) {
            int dx = kStepsX[(n + offset) % std::size(kStepsX)];
            int dy = kStepsY[(n + 2 * offset) % std::size(kStepsY)];
            if (x + dx < p.minX || x + dx > p.maxX)
                dx = -dx;
            if (y + dy < p.minY || y + dy > p.maxY)
                dy = -dy;
            x += dx;
            y += dy;
        }
        path[n] = {x, y};
    }
    return path;
}

QImage textureOf(const Patch& p)
{
    std::mt19937 rng(p.seed);
    std::uniform_int_distribution<int> dist(0, 255);
    QImage img(p.w, p.h, QImage::Format_RGB32);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const int v = dist(rng);
            img.setPixel(x, y, qRgb(v, (v * 3) & 255, 255 - v));
        }
    return img;
}

void drag(Canvas* c, int x1, int y1, int x2, int y2)
{
    CanvasMouse::drag(c, x1, y1, x2, y2, 4);
}

void hover(Canvas* c, int x, int y)
{
    CanvasMouse::send(c, QEvent::MouseMove, x, y, Qt::NoButton);
}

void typeKey(QWidget* target, Qt::Key key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

} // namespace

TEST(AreaTrackingWindow, TwoAreasFollowTheirPatchesAndDeletionRenumbers)
{
    scripted().reset();
    const std::vector<Corner> paths[] = {pathOf(kPatches[0], 0), pathOf(kPatches[1], 5)};
    const QImage textures[] = {textureOf(kPatches[0]), textureOf(kPatches[1])};

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("patches.mkv"));
    MovieWriter::Options lossless;
    lossless.pixels = MovieWriter::Pixels::Rgb;
    QString error;
    ASSERT_TRUE(TestClips::makeClip(
        path, MovieCodec::Ffv1, 25.0, kFrames,
        [&](int n) {
            QImage frame(kWidth, kHeight, QImage::Format_RGB32);
            frame.fill(qRgb(128, 128, 128));
            for (int i = 0; i < 2; ++i)
                for (int y = 0; y < kPatches[i].h; ++y)
                    for (int x = 0; x < kPatches[i].w; ++x)
                        frame.setPixel(paths[i][n].x + x, paths[i][n].y + y, textures[i].pixel(x, y));
            return frame;
        },
        &error, lossless))
        << error.toStdString();

    ASSERT_TRUE(MainWindow::instance().OpenVideo(path));
    // What Windows > Tracking Window does first: a frame picture of the video's size.
    Init::TrackingPicture = QImage(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
    TrackingWindow& w = TrackingWindow::instance();
    Canvas* canvas = w.trackingCanvas();
    ASSERT_NE(canvas, nullptr);
    Init::ShowSelectedPicture = true;

    // Area mode, as the user picks it: the "Dots/Area" tab, then "Areas".
    w.get<TabPanel>(QStringLiteral("TabPanel1"))->setValue(0);
    w.get<QComboBox>(QStringLiteral("PopupMenu1"))->setCurrentIndex(1);
    ASSERT_EQ(Init::TrackMode, 1);
    ASSERT_EQ(Init::DotType, 2);

    w.state().CurrFrameNr = 1;
    w.UpdateFrame();
    w.TrackingCanvasRefresh();

    // The first area dragged from its top-left corner, the second from its bottom-right.
    // Frame n shows picture n - 1.
    const Corner a = paths[0][0], b = paths[1][0];
    drag(canvas, a.x, a.y, a.x + kPatches[0].w, a.y + kPatches[0].h);
    drag(canvas, b.x + kPatches[1].w, b.y + kPatches[1].h, b.x, b.y);
    ASSERT_EQ(Init::TotalNrCorrAreas, 2);
    EXPECT_EQ(Init::CorrW(2), kPatches[1].w);
    EXPECT_EQ(Init::CorrH(2), kPatches[1].h);
    EXPECT_EQ(w.get<QLabel>(QStringLiteral("NrOfDotsLabel"))->text(), QStringLiteral("2"));
    ASSERT_TRUE(w.get<QPushButton>(QStringLiteral("PushGo"))->isEnabled());

    w.get<QLineEdit>(QStringLiteral("EditTrackStartNr"))->setText(QStringLiteral("1"));
    w.get<QLineEdit>(QStringLiteral("EditTrackStopNr"))->setText(QString::number(kFrames - 1));
    w.get<QPushButton>(QStringLiteral("PushGo"))->click();

    ASSERT_EQ(Init::NrTrackedFrames, kFrames - 1);
    for (int f = 1; f < kFrames; ++f)
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Init::BufDotX(i + 1, f), paths[i][f - 1].x) << "area " << i + 1 << " frame " << f;
            EXPECT_EQ(Init::BufDotY(i + 1, f), paths[i][f - 1].y) << "area " << i + 1 << " frame " << f;
        }
    EXPECT_EQ(Init::CorrShiftSize, 9);
    EXPECT_TRUE(Init::DotDataAvailable);

    // The thumbnails beside the canvas: labels black once searched, frame headers.
    for (int i = 1; i <= 2; ++i) {
        auto* label = w.get<QLabel>(QStringLiteral("StaticCorrA"), i);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisibleTo(&w));
        EXPECT_EQ(label->text(), QStringLiteral("Area ") + QString::number(i));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    }
    EXPECT_EQ(w.get<QLabel>(QStringLiteral("StaticCorrFrCurr"))->text(), QStringLiteral("Fr=59"));
    EXPECT_EQ(w.get<QLabel>(QStringLiteral("StaticCorrFrPrev"))->text(), QStringLiteral("Fr=58"));

    // 'd' with the pointer over area 1 in the frame shown deletes it: area 2 becomes area 1
    // in this frame only.
    const int f = w.state().CurrFrameNr;
    ASSERT_EQ(f, kFrames - 1);
    const int before = scripted().beeps;
    const QImage secondReference = Init::RefCorrPict(2);
    hover(canvas, paths[0][f - 1].x + 5, paths[0][f - 1].y + 5);
    ASSERT_EQ(w.state().SelArea, 1);
    typeKey(canvas, Qt::Key_D, QStringLiteral("d"));
    EXPECT_EQ(scripted().beeps - before, 1);
    EXPECT_EQ(Init::TotalNrCorrAreas, 1);
    EXPECT_EQ(w.state().CurrArea, 1);
    EXPECT_EQ(w.get<QLabel>(QStringLiteral("NrOfDotsLabel"))->text(), QStringLiteral("1"));
    EXPECT_EQ(Init::BufDotX(1, f), paths[1][f - 1].x);
    EXPECT_EQ(Init::BufDotY(1, f), paths[1][f - 1].y);
    EXPECT_EQ(Init::CorrW(1), kPatches[1].w);
    EXPECT_EQ(Init::RefCorrPict(1), secondReference);
    EXPECT_EQ(Init::BufDotX(1, f - 1), paths[0][f - 2].x) << "other frames keep their numbering";

    // A 'd' over no area beeps nothing and deletes nothing.
    hover(canvas, 2, 2);
    typeKey(canvas, Qt::Key_D, QStringLiteral("d"));
    EXPECT_EQ(scripted().beeps - before, 1);
    EXPECT_EQ(Init::TotalNrCorrAreas, 1);

    // A new area is numbered after the remaining one.
    drag(canvas, 100, 100, 130, 120);
    EXPECT_EQ(Init::TotalNrCorrAreas, 2);
    EXPECT_EQ(Init::RefCorrArea(2)->x1, 100);
}
