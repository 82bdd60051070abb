// The groups whose Matroska cluster checksums fail are decoded once as the file opens, to tell
// which of their frames are damaged; their pictures are kept for the reading, which takes
// them in place of decoding those groups again. What a reader gives and tells is the same
// with those pictures or without, read in any order at any thread count, and a reading from
// the start decodes each packet once.
#include "damaged_reading.h"
#include "platform/movie.h"
#include "support/av_reference.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Clip {
    const char* name;
    const char* encoder;
    std::vector<std::string> options;
    // Open groups: a reading decodes on into the group after a damaged one with the decoder
    // that decoded it, for its leading pictures, and decodes the damaged group again for
    // that.
    bool open = false;
};

void PrintTo(const Clip& c, std::ostream* os)
{
    *os << c.name;
}

// All a reader tells of the frames: each frame's state ('m' missing, 'd' damaged, '.'
// otherwise), the checksum's own note and the note on opening.
std::string toldBy(const MovieReader& movie)
{
    std::string t;
    for (int k = 0; k < movie.frameCount(); ++k)
        t += movie.isMissing(k) ? 'm' : movie.isDamaged(k) ? 'd' : '.';
    for (int k : movie.checksumOnlyFrames())
        t += ' ' + std::to_string(k);
    return t + " | " + (movie.openingNote() + QLatin1Char('|') + movie.checksumNote()).toStdString();
}

// Kept pictures restored to the default for the next test, whatever this one did.
struct KeptBytes {
    explicit KeptBytes(int64_t bytes) { MovieReader::setOpeningPicturesKept(bytes); }
    ~KeptBytes() { MovieReader::setOpeningPicturesKept(int64_t(256) << 20); }
};

// A reader of `path` opened with `threads` and `kept` bytes of pictures, read in `order`:
// what it told as it opened, once read, its pictures and the packets it decoded.
struct Read {
    std::string opened, told;
    Reading reading;
    int64_t packets = 0;
};

template <typename Order>
Read readKept(const QString& path, int threads, int64_t kept, const Order& order)
{
    Read r;
    KeptBytes keep(kept);
    auto movie = openWith(path, threads);
    if (!movie)
        return r;
    r.opened = toldBy(*movie);
    r.reading = readInOrder(*movie, order);
    r.told = toldBy(*movie);
    r.packets = movie->counters().packetsDecoded;
    return r;
}

// A second reader opened from a first one's opening, as the main window opens its player
// and the reader the windows take their frames from, after the first has read frames of its
// own: each takes the pictures kept for the groups it comes to first.
Read readAnotherKept(const QString& path, int threads)
{
    Read r;
    KeptBytes keep(int64_t(256) << 20);
    auto first = openWith(path, threads);
    if (!first)
        return r;
    for (int k = first->frameCount() - 1; k >= 0; k -= 37)
        first->frame(k);
    QString error;
    auto movie = first->openAnother(&error);
    EXPECT_TRUE(movie) << error.toStdString();
    if (!movie)
        return r;
    r.opened = toldBy(*movie);
    r.reading = readInOrder(*movie, [](int i, int) { return i; });
    r.told = toldBy(*movie);
    r.packets = movie->counters().packetsDecoded;
    return r;
}

class KeptPictures : public ::testing::TestWithParam<Clip> {};

TEST_P(KeptPictures, ReadTheSameWithThemOrWithout)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mkv"));
    const QString damaged = dir.filePath(QStringLiteral("damaged.mkv"));
    if (!makeTestClip(clean, QStringLiteral("320x240"), 6, GetParam().encoder, GetParam().options))
        GTEST_SKIP() << "no " << GetParam().encoder << " encoder";
    const std::vector<AvReference::PacketSpot> packets = AvReference::packets(clean);
    const std::vector<size_t> keys = keyPacketsOf(packets);
    ASSERT_GE(keys.size(), 5u);
    QFile in(clean);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray data = in.readAll();
    // Bytes zeroed inside a slice in the second and fourth groups, and the headers of a
    // frame in the fifth: each in its own cluster, whose checksum then fails.
    for (const auto& [group, header] : {std::pair{1, false}, std::pair{3, false}, std::pair{4, true}}) {
        size_t hit = keys[group] + 5;
        while (hit + 1 < packets.size() && packets[hit].size < 256)
            ++hit;
        ASSERT_TRUE(zeroInPacket(data, packets[hit], header)) << hit;
    }
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();

    const auto forward = [](int i, int) { return i; };
    const auto fromMiddle = [](int i, int count) { return (i + count / 2) % count; };
    const auto backward = [](int i, int count) { return count - 1 - i; };
    std::vector<int> shuffled;
    const auto randomly = [&shuffled](int i, int count) {
        if (shuffled.size() != size_t(count)) {
            shuffled.resize(size_t(count));
            for (int k = 0; k < count; ++k)
                shuffled[size_t(k)] = k;
            std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        }
        return shuffled[size_t(i)];
    };

    // Without kept pictures: each failed group decoded again by the reading.
    const Read none = readKept(damaged, 1, 0, forward);
    ASSERT_NE(none.told.find_first_not_of('.'), std::string::npos);
    EXPECT_EQ(none.told, none.opened);
    // Kept: the reading from the start decodes each packet once, and every reading gives
    // and tells what the one without gives and tells.
    const Read kept = readKept(damaged, 1, int64_t(256) << 20, forward);
    if (!GetParam().open) {
        EXPECT_LE(kept.packets, static_cast<int64_t>(packets.size())) << "a failed group decoded twice";
        EXPECT_LT(kept.packets, none.packets);
    }
    const std::vector<std::pair<const char*, Read>> readings{
        {"kept, one thread, forward", kept},
        {"kept, four threads, forward", readKept(damaged, 4, int64_t(256) << 20, forward)},
        {"kept, four threads, from the middle", readKept(damaged, 4, int64_t(256) << 20, fromMiddle)},
        {"kept, one thread, backward", readKept(damaged, 1, int64_t(256) << 20, backward)},
        {"kept, four threads, at random", readKept(damaged, 4, int64_t(256) << 20, randomly)},
        {"kept, four threads, a second reader", readAnotherKept(damaged, 4)},
        // Room for a few pictures only: the groups are decoded again, as without.
        {"a few kept, four threads, forward", readKept(damaged, 4, int64_t(1) << 20, forward)},
    };
    for (const auto& [how, r] : readings) {
        SCOPED_TRACE(how);
        EXPECT_EQ(r.opened, none.opened);
        EXPECT_EQ(r.told, none.told);
        EXPECT_EQ(r.reading.missingAsRead, none.reading.missing) << "as each frame was read";
        EXPECT_EQ(r.reading.damagedAsRead, none.reading.damaged) << "as each frame was read";
        std::string differ;
        for (int k = 0; k < none.reading.count && k < r.reading.count; ++k)
            if (r.reading.pictures[k] != none.reading.pictures[k])
                differ += std::to_string(k + 1) + ' ';
        EXPECT_EQ(differ, "") << "frames whose pictures differ";
    }
}

// B-frames in closed groups and in open ones (whose leading pictures come from the group
// before), HEVC whole and in four slices, a refresh in place of key frames, AV1.
INSTANTIATE_TEST_SUITE_P(
    Codecs, KeptPictures,
    ::testing::Values(Clip{"h264", "libx264", {"-g", "25", "-bf", "3"}},
                      Clip{"h264_open_gop", "libx264", {"-g", "25", "-bf", "3", "-x264-params", "open-gop=1"}, true},
                      Clip{"h264_intra_refresh", "libx264", {"-x264-params", "keyint=25:intra-refresh=1"}, true},
                      Clip{"hevc_open_gop", "libx265", {"-x265-params", "keyint=25:bframes=3:log-level=error"}, true},
                      Clip{"hevc", "libx265", {"-x265-params", "keyint=25:bframes=3:open-gop=0:log-level=error"}},
                      Clip{"hevc_slices",
                           "libx265",
                           {"-x265-params",
                            "keyint=25:bframes=3:open-gop=0:slices=4:log-level=error:pools=1:frame-threads=1"}},
                      Clip{"av1", "libsvtav1", {"-g", "25", "-preset", "10", "-svtav1-params", "keyint=25:scd=0"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
