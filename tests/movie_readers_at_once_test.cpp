// Readers at work at once in one process, as the window's player, the reader its windows
// take their frames from and Check Video's are: the video library hands every decoder's
// complaints to one callback for the whole process, on whichever thread decodes, and each
// complaint must reach the reader whose decoder made it. Damaged clips read side by side,
// a few times over, tell the same frames missing and damaged, with the same pictures, as
// each read alone.
#include "damaged_reading.h"
#include "platform/movie.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Clip {
    const char* name;
    const char* encoder;
    std::vector<std::string> options;
    const char* noise;
};

// The reading of a reader opened on this thread, every frame from `from` on.
Reading readHere(const QString& path, int from)
{
    QString error;
    const std::unique_ptr<MovieReader> movie = MovieReader::open(path, &error);
    return movie ? readWhole(*movie, from) : Reading{};
}

TEST(ReadersAtOnce, EachTellsWhatItTellsAlone)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const std::vector<Clip> clips{
        {"h264_open.mp4", "libx264", {"-x264-params", "open-gop=1:keyint=30:bframes=3"}, "30*between(n\\,40\\,42)"},
        {"hevc_open.mp4", "libx265", {"-x265-params", "keyint=30:open-gop=1:bframes=3:log-level=error"},
         "20*between(n\\,40\\,42)"},
        {"mpeg2.mpg", "mpeg2video", {"-g", "15", "-bf", "2", "-q:v", "4"}, "300*eq(n\\,40)"},
    };
    std::vector<QString> files;
    for (const Clip& c : clips) {
        const QString clean = dir.filePath(QStringLiteral("clean_") + QLatin1String(c.name));
        const QString damaged = dir.filePath(QLatin1String(c.name));
        if (!makeTestClip(clean, QStringLiteral("160x120"), 6, c.encoder, c.options))
            continue;   // this FFmpeg lacks the encoder
        ASSERT_TRUE(copyWithNoise(clean, damaged, QStringLiteral("amount=") + QLatin1String(c.noise)));
        files.push_back(damaged);
    }
    if (files.size() < 2)
        GTEST_SKIP() << "fewer than two of the encoders";

    // Set once for the whole process: the cap is read as each reader opens.
    MovieReader::setDecoderThreads(2);
    std::vector<Reading> alone;
    for (const QString& f : files) {
        alone.push_back(readHere(f, 0));
        EXPECT_FALSE(alone.back().damaged.empty() && alone.back().missing.empty())
            << f.toStdString() << ": the damage went unnoticed";
    }
    // Each clip twice, from the start and from a third of the way, all at once.
    for (int round = 0; round < 3; ++round) {
        std::vector<Reading> side(files.size() * 2);
        std::vector<std::thread> readers;
        for (size_t i = 0; i < side.size(); ++i)
            readers.emplace_back([&, i] {
                const size_t f = i % files.size();
                side[i] = readHere(files[f], i < files.size() ? 0 : alone[f].count / 3);
            });
        for (std::thread& t : readers)
            t.join();
        for (size_t i = 0; i < side.size(); ++i) {
            const size_t f = i % files.size();
            SCOPED_TRACE(testing::Message() << files[f].toStdString() << ", round " << round << ", reader " << i);
            ASSERT_EQ(side[i].count, alone[f].count);
            EXPECT_EQ(side[i].missing, alone[f].missing);
            EXPECT_EQ(side[i].damaged, alone[f].damaged);
            int differ = 0;
            for (int k = 0; k < alone[f].count; ++k)
                differ += side[i].pictures[k] != alone[f].pictures[k];
            EXPECT_EQ(differ, 0);
        }
    }
    MovieReader::setDecoderThreads(0);
}

} // namespace
