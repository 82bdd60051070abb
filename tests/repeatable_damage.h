// Damaged files read the same at any thread count and from run to run: clips made and
// damaged by FFmpeg's command (the noise filter, whose damage is the same on every run, and
// packets left out), each read whole with one, two and six decoder threads, and again with
// one and with six, landing in the middle as a window does, by a reader opened from
// another one's opening, and where a case asks, backwards and in a random order. Every
// reading tells the same frames missing and damaged and gives the same picture for every
// frame.
//
// Shared by the programs that hold it over their own clips.
#pragma once
#include "damaged_reading.h"
#include "slice_edits.h"
#include "platform/movie.h"

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct DamagedClip {
    const char* name;      // file name: the container by its extension
    const char* encoder;   // FFmpeg's encoder and its options
    std::vector<std::string> options;
    // The noise filter's options, over the packet number n; or a slice edited (see
    // editSlice).
    const char* damage;
    int seconds = 8;       // the clip's length, at 25 frames a second
    // Also read backwards and in a random order, at one and at six threads: each frame's
    // picture given, and its state told, where the reading comes to it, before or after its
    // group's damage is known.
    bool everyOrder = false;
};

inline void PrintTo(const DamagedClip& c, std::ostream* os)
{
    *os << c.name;
}

class Repeatable : public ::testing::TestWithParam<DamagedClip> {
protected:
    QTemporaryDir dir;
};

// Every frame of `count` once, in one order for every run: a shuffle of its own, not the
// library's.
inline std::vector<int> shuffledOrder(int count)
{
    std::vector<int> shuffled(count);
    for (int k = 0; k < count; ++k)
        shuffled[k] = k;
    uint32_t state = 68;
    for (int k = count - 1; k > 0; --k) {
        state = state * 1664525u + 1013904223u;
        std::swap(shuffled[k], shuffled[(state >> 8) % uint32_t(k + 1)]);
    }
    return shuffled;
}

// A frame not told missing gives a picture: two readings that both gave none for a frame told
// ok agree, and would hide it.
inline void expectPictureUnlessMissing(const Reading& r)
{
    std::vector<int> none;
    for (int k = 0; k < r.count; ++k)
        if (r.pictures[k].isEmpty() && !r.missing.count(k))
            none.push_back(k);
    EXPECT_TRUE(none.empty()) << none.size() << " frames not told missing gave no picture, the first frame "
                              << none.front();
}

// Another reading held against the first: the same frames missing and damaged, and the same
// picture for every frame.
inline void expectReadsAsFirst(const Reading& r, const Reading& one)
{
    ASSERT_EQ(r.count, one.count);
    expectPictureUnlessMissing(r);
    EXPECT_EQ(r.missing, one.missing);
    EXPECT_EQ(r.damaged, one.damaged);
    std::vector<int> differ;
    for (int k = 0; k < one.count; ++k)
        if (r.pictures[k] != one.pictures[k])
            differ.push_back(k);
    EXPECT_TRUE(differ.empty()) << differ.size() << " pictures differ, the first of frame " << differ.front()
                                << (one.damaged.count(differ.front()) ? " (damaged)" : " (told ok)");
}

TEST_P(Repeatable, DamagedFilesReadTheSameAtAnyThreadCountAndEveryRun)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const DamagedClip& c = GetParam();
    const QString clean = dir.filePath(QStringLiteral("clean_") + QLatin1String(c.name));
    const QString damaged = dir.filePath(QLatin1String(c.name));
    if (!makeTestClip(clean, QStringLiteral("160x120"), c.seconds, c.encoder, c.options))
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    const std::string how = c.damage;
    ASSERT_TRUE(how.rfind("slice", 0) == 0 ? editSlice(clean, damaged, how)
                                           : copyWithNoise(clean, damaged, QLatin1String(c.damage)));
    // Noise that no decoder notices cannot be told (a lost packet leaves a hole in the
    // times): such a clip is not the one the test was made for.
    if (std::string(c.damage).rfind("amount=", 0) == 0) {
        ASSERT_TRUE(ffmpegComplains(damaged)) << "FFmpeg's own decode takes the noise without a word";
    }

    const Reading one = readWith(damaged, 1, 0);
    ASSERT_GT(one.count, c.seconds * 25 * 3 / 4);
    expectPictureUnlessMissing(one);
    EXPECT_FALSE(one.damaged.empty() && one.missing.empty()) << "the damage went unnoticed";
    struct Other {
        const char* what;
        int threads;
        int from;
    };
    for (const Other& o : {Other{"two threads", 2, 0}, Other{"six threads", 6, 0},
                           Other{"one thread from the middle", 1, one.count / 3},
                           Other{"six threads again, from the middle", 6, one.count / 3},
                           Other{"six threads from further on", 6, one.count / 3 + 17}}) {
        SCOPED_TRACE(o.what);
        expectReadsAsFirst(readWith(damaged, o.threads, o.from), one);
    }
    if (c.everyOrder) {
        const std::vector<int> shuffled = shuffledOrder(one.count);
        for (int threads : {1, 6})
            for (const bool backwards : {true, false}) {
                SCOPED_TRACE(testing::Message() << (backwards ? "backwards, " : "in a random order, ") << threads
                                                << " threads");
                MovieReader::setDecoderThreads(threads);
                QString error;
                auto movie = MovieReader::open(damaged, &error);
                MovieReader::setDecoderThreads(0);
                ASSERT_TRUE(movie) << error.toStdString();
                const Reading r =
                    readInOrder(*movie, [&](int i, int count) { return backwards ? count - 1 - i : shuffled[i]; });
                expectReadsAsFirst(r, one);
                EXPECT_EQ(r.missingAsRead, one.missing) << "as each frame was read";
                EXPECT_EQ(r.damagedAsRead, one.damaged) << "as each frame was read";
            }
    }
    // A reader opened from another's opening, its index shared, reads as one opened alone.
    for (int threads : {1, 6}) {
        SCOPED_TRACE(testing::Message() << "opened from another's opening, " << threads << " threads");
        expectReadsAsFirst(readAnotherWith(damaged, threads, one.count / 3), one);
    }
}
