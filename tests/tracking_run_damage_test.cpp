// A tracking run over a video with frames missing from the file: opening names them, the
// run carries the values of the frame before over them and its searches go on after
// them, and its closing message names the frames it went over.
#include "app/check_video.h"
#include "mainwindow/mainwindow.h"
#include "platform/framesource.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "state/init.h"
#include "support/av_reference.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/test_clips.h"
#include "support/tracked_clip.h"
#include "tracking/trackingwindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPictures = 50;
constexpr int kDots = 3;
static_assert(kDots == SampleScene::Layout{}.dots, "the scene's own dots");

// The scene's own size: 320 x 240 with three dots.
SampleScene::Layout layout()
{
    return SampleScene::Layout{};
}

// The camera dropped its pictures 30 to 32: frames 31-33 of the file are missing.
int sourceOf(int picture)
{
    return picture < 30 ? picture : picture + 3;
}

TEST(TrackingRunOverMissingFrames, CarriesTheFrameBeforeOverThemAndNamesThem)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("dropped.mp4"));
    MovieWriter::Options options;
    options.frameTime = [](int i) { return sourceOf(i) / 25.0; };
    QString error;
    ASSERT_TRUE(TestClips::makeClip(clip, TestClips::cameraCodec(), 25.0, kPictures,
                                    [](int i) { return SampleScene::frame(layout(), sourceOf(i)); }, &error,
                                    options))
        << error.toStdString();
    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_EQ(Init::TotalNrFrames, kPictures + 3);
    EXPECT_DOUBLE_EQ(Init::newFPS, 25.0);
    EXPECT_TRUE(scripted().messages.join(QLatin1Char('\n')).contains(QStringLiteral("frames 31-33 are missing")))
        << scripted().messages.join(QLatin1Char('\n')).toStdString();

    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(1, -1)));
    EXPECT_EQ(Init::NrTrackedFrames, kPictures + 3);
    for (int d = 1; d <= kDots; ++d) {
        for (int f = 31; f <= 33; ++f) {
            EXPECT_EQ(Init::BufDotX(d, f), Init::BufDotX(d, 30)) << "dot " << d << " frame " << f;
            EXPECT_EQ(Init::BufDotY(d, f), Init::BufDotY(d, 30)) << "dot " << d << " frame " << f;
        }
        // Found again after the hole, where the recording has it.
        for (int f : {34, 40, kPictures + 3}) {
            const QPoint truth = SampleScene::dotCentre(layout(), d - 1, f - 1);
            EXPECT_LE(std::abs(Init::BufDotX(d, f) - truth.x()), 1) << "dot " << d << " frame " << f;
            EXPECT_LE(std::abs(Init::BufDotY(d, f) - truth.y()), 1) << "dot " << d << " frame " << f;
        }
    }
    const QString closing = TrackingWindow::instance().get<QLabel>(QStringLiteral("MessageText"))->text();
    EXPECT_TRUE(closing.startsWith(QStringLiteral("*** Finished Tracking ***"))) << closing.toStdString();
    EXPECT_TRUE(closing.contains(QStringLiteral("frames 31-33 missing"))) << closing.toStdString();

    // Stepping onto a missing frame says so in the message line.
    TrackingWindow& w = TrackingWindow::instance();
    w.state().CurrFrameNr = 31;
    w.UpdateAndRefreshFrame();
    EXPECT_TRUE(w.get<QLabel>(QStringLiteral("MessageText"))->text().endsWith(QStringLiteral(" (missing)")));
    w.state().CurrFrameNr = 34;
    w.UpdateAndRefreshFrame();
    EXPECT_FALSE(w.get<QLabel>(QStringLiteral("MessageText"))->text().endsWith(QStringLiteral(" (missing)")));
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}

// The scene clip made at `clip`, its bytes and its packets.
void makeScene(const QString& clip, QByteArray* data, std::vector<AvReference::PacketSpot>* packets)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::makeSceneClip(clip, layout(), kPictures));
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    *data = f.readAll();
    *packets = AvReference::packets(clip);
    ASSERT_GE(packets->size(), size_t(kPictures));
}

// A clip damaged mid-slice in two P-frames and with the slice header of a third zeroed,
// tracked by `tolvane track` eight times over at one job and at eight: every job, on as
// many decoder threads as its share of the cores gives it, tells the same frames missing
// and damaged and finds the same values.
TEST(TrackingRunOverDamagedFrames, EveryJobCountGivesTheSameFiles)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("scene.mp4"));
    QByteArray data;
    std::vector<AvReference::PacketSpot> packets;
    ASSERT_NO_FATAL_FAILURE(makeScene(clip, &data, &packets));
    int harmed = 0;
    for (size_t i = 8; i < packets.size() && harmed < 3; i += 11) {
        const AvReference::PacketSpot& p = packets[i];
        if (p.key || p.size < 40)
            continue;
        const int from = harmed < 2 ? static_cast<int>(p.pos) + p.size / 3 : static_cast<int>(p.pos) + 4;
        for (int b = from; b < from + (harmed < 2 ? p.size / 3 : 12); ++b)
            data[b] = 0;
        ++harmed;
    }
    ASSERT_EQ(harmed, 3);
    QStringList videos;
    for (int copy = 1; copy <= 8; ++copy) {
        const QString v = dir.filePath(QStringLiteral("take%1.mp4").arg(copy));
        QFile out(v);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(data) == data.size());
        videos << v;
    }

    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(videos.front()));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    // Saved under the name the batch gives the first copy's file (a file records the name
    // it was saved under), in a folder of its own.
    QDir().mkpath(dir.filePath(QStringLiteral("window")));
    const QString setup = dir.filePath(QStringLiteral("window/take1.dot"));
    scripted().saveFiles.push_back(setup);
    TrackingWindow::instance().SaveTrackedData2();
    ASSERT_TRUE(QFile::exists(setup));
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;

    std::map<int, QStringList> lines;
    for (int jobs : {1, 8}) {
        const QString out = dir.filePath(QStringLiteral("out%1").arg(jobs));
        QDir().mkpath(out);
        QProcess p;
        p.start(QStringLiteral(TOLVANE_EXE), QStringList{QStringLiteral("track"), setup} + videos
                                                + QStringList{QStringLiteral("--out"), out, QStringLiteral("--jobs"),
                                                              QString::number(jobs)});
        ASSERT_TRUE(p.waitForFinished(600000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        // The lines of a video under way come every 5 seconds, as many as the machine's load
        // makes them: only what each video's job told is compared.
        for (const QString& line : err.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("take")) && !line.startsWith(QStringLiteral("at ")))
                lines[jobs] << QString(line).replace(out, QString()).remove(QRegularExpression(QStringLiteral(", [0-9.]+ frames/s")));
    }
    // Each video's line names the frames it went over.
    EXPECT_TRUE(lines[1].join(QLatin1Char('\n')).contains(QStringLiteral(" damaged: their values may be wrong")))
        << lines[1].join(QLatin1Char('\n')).toStdString();
    std::sort(lines[1].begin(), lines[1].end());
    std::sort(lines[8].begin(), lines[8].end());
    EXPECT_EQ(lines[1].join(QLatin1Char('\n')).toStdString(), lines[8].join(QLatin1Char('\n')).toStdString());
    QByteArray first;
    for (int copy = 1; copy <= 8; ++copy) {
        const QString name = QStringLiteral("/take%1.dot").arg(copy);
        QFile a(dir.filePath(QStringLiteral("out1")) + name), b(dir.filePath(QStringLiteral("out8")) + name);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray one = a.readAll();
        EXPECT_EQ(one, b.readAll()) << name.toStdString();
        // Each copy's rows are the first copy's: the name of its video aside.
        QByteArray rows = one.mid(one.indexOf("FrameNr"));
        if (copy == 1)
            first = rows;
        EXPECT_EQ(rows, first) << name.toStdString();
    }
    // And they are the window's own run over the first copy, saved as the set-up.
    QFile window(setup);
    ASSERT_TRUE(window.open(QIODevice::ReadOnly));
    const QByteArray windowFile = window.readAll();
    QFile batchFirst(dir.filePath(QStringLiteral("out1/take1.dot")));
    ASSERT_TRUE(batchFirst.open(QIODevice::ReadOnly));
    EXPECT_EQ(windowFile, batchFirst.readAll());
}

// File > Check Video... on a clip with damaged frames: every frame decoded once in the
// background, the damaged and missing frames listed, and known from then on (so a table
// exported afterwards lists them); the cancel gesture stops it.
TEST(CheckVideo, ListsTheDamageOfTheWholeFileAndKeepsIt)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("scene.mp4"));
    QByteArray data;
    std::vector<AvReference::PacketSpot> packets;
    ASSERT_NO_FATAL_FAILURE(makeScene(clip, &data, &packets));
    // Late in the clip, where opening decodes nothing.
    size_t hit = packets.size() - 6;
    while (hit > 0 && (packets[hit].key || packets[hit].size < 40))
        --hit;
    for (int b = int(packets[hit].pos) + 4; b < int(packets[hit].pos) + 16; ++b)
        data[b] = 0;
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    f.close();

    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    MovieReader* movie = FrameSource::movie();
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->missingFrames().empty());

    Keys::requestCancel();
    scripted().messages.clear();
    CheckVideo::Run();
    EXPECT_EQ(scripted().beeps, 0);
    // The request made before it began is no cancel of its own.
    ASSERT_FALSE(scripted().messages.isEmpty());
    const QString told = scripted().messages.last();
    EXPECT_TRUE(told.contains(QStringLiteral(" missing ("))) << told.toStdString();
    ASSERT_FALSE(movie->missingFrames().empty());
    const int lost = movie->missingFrames().front();
    EXPECT_TRUE(told.contains(FrameRanges(movie->missingFrames()))) << told.toStdString();
    EXPECT_EQ(FrameSource::StateOfFrame(*movie, lost + 1, Init::newFPS, Init::TotalNrFrames),
              FrameSource::FrameState::Missing);
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}

// A header that claims far more frames than the file holds (a Matroska duration of 10^9
// frames on a clip of 40) is told beside the frames found, as a caution.
TEST(CheckVideo, TellsAHeaderThatClaimsOtherFramesThanTheFileHolds)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("claim.mkv"));
    QString error;
    ASSERT_TRUE(TestClips::makeClip(clip, TestClips::cameraCodec(), 25.0, 40,
                                    [](int i) { return SampleScene::frame(layout(), i); }, &error))
        << error.toStdString();
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The segment's duration (0x4489, eight bytes of a big-endian double, in milliseconds).
    const qsizetype at = bytes.indexOf(QByteArrayLiteral("\x44\x89\x88"));
    ASSERT_GT(at, 0);
    const double ms = 4e10;
    quint64 bits;
    std::memcpy(&bits, &ms, sizeof bits);
    for (int k = 0; k < 8; ++k)
        bytes[at + 3 + k] = char((bits >> (56 - 8 * k)) & 0xff);
    // And the video track's own length, which the reader and the check take before the
    // segment's (a sound track may run on past the pictures): the same 4e7 seconds.
    const qsizetype tag = bytes.indexOf(QByteArrayLiteral("00:00:01.600000000"));
    ASSERT_GT(tag, 0);
    bytes.replace(tag, 19, QByteArrayLiteral("11111:06:40.0000000"));
    f.seek(0);
    f.write(bytes);
    f.close();

    scripted().reset();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::open(clip));
    scripted().messages.clear();
    CheckVideo::Run();
    ASSERT_FALSE(scripted().messages.isEmpty());
    const QString told = scripted().messages.last();
    EXPECT_TRUE(told.contains(QStringLiteral("All 40 frames"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Its header claims 1000000000 frames; the file holds 40."))) << told.toStdString();
    MainWindow::instance().CurrMovie.reset();
    Init::MovieAvailable = false;
}

} // namespace
