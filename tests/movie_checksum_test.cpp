// A Matroska cluster whose checksum fails where its frames' data are intact, over the
// codecs cameras and archives use: the failure is told in its own words and no frame is
// blamed for it, at any thread count. And where its data are damaged, what opening tells
// of its frames stands however they are read afterwards.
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
#include <string>
#include <vector>

namespace {

// A cluster whose checksum fails where its frames' data are intact (a bit flipped in the
// checksum itself): the frames decode without a word from the decoder and are intact, so
// they are not damaged, whatever the codec; the failed checksum is told in its own words.
struct Encoder {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const Encoder& e, std::ostream* os)
{
    *os << e.name;
}

class ChecksumOnly : public ::testing::TestWithParam<Encoder> {};

TEST_P(ChecksumOnly, IsToldWithoutDamagingTheFrames)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mkv"));
    const QString flipped = dir.filePath(QStringLiteral("flipped.mkv"));
    if (!makeTestClip(clean, QStringLiteral("128x96"), 4, GetParam().name, GetParam().options))
        GTEST_SKIP() << "no " << GetParam().name << " encoder";
    QFile in(clean);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray data = in.readAll();
    // The second cluster's CRC-32 element: its ID 0xBF, a size of 4, then the value.
    const QByteArray cluster("\x1F\x43\xB6\x75", 4);
    const int second = data.indexOf(cluster, data.indexOf(cluster) + 4);
    ASSERT_GT(second, 0);
    const int crc = data.indexOf(QByteArray("\xBF\x84", 2), second);
    ASSERT_GT(crc, second);
    ASSERT_LT(crc, second + 16);
    data[crc + 3] = static_cast<char>(data[crc + 3] ^ 0x10);
    QFile out(flipped);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();

    const Reading intact = readWith(clean, 1);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        MovieReader::setDecoderThreads(threads);
        QString error;
        auto movie = MovieReader::open(flipped, &error);
        MovieReader::setDecoderThreads(0);
        ASSERT_TRUE(movie) << error.toStdString();
        const std::vector<int> told = movie->checksumOnlyFrames();
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(movie->checksumNote().startsWith(QStringLiteral("checksum failed in frames ")))
            << movie->checksumNote().toStdString();
        EXPECT_TRUE(movie->checksumNote().endsWith(QStringLiteral("; decoding found no damage")));
        // A second reader of the file knows it from the first one's opening.
        const std::unique_ptr<MovieReader> another = movie->openAnother(&error);
        ASSERT_TRUE(another) << error.toStdString();
        EXPECT_EQ(another->checksumOnlyFrames(), told);
        EXPECT_EQ(another->checksumNote(), movie->checksumNote());
        EXPECT_TRUE(another->damagedFrames().empty());
        EXPECT_TRUE(movie->checkWhole([](int) { return true; }));
        EXPECT_TRUE(movie->damagedFrames().empty());
        EXPECT_TRUE(movie->missingFrames().empty());
    }
    const Reading read = readWith(flipped, 4);
    EXPECT_TRUE(read.damaged.empty());
    EXPECT_EQ(read.pictures, intact.pictures);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChecksumOnly,
                         ::testing::Values(Encoder{"libx264", {"-g", "25"}},
                                           Encoder{"libx265", {"-x265-params", "keyint=25:log-level=error"}},
                                           Encoder{"libvpx-vp9", {"-g", "25", "-deadline", "realtime"}},
                                           Encoder{"mjpeg", {"-q:v", "5"}}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

// Zeroed bytes in a frame of the second group, which fail their cluster's checksum:
// the groups holding such clusters are decoded once as the file is opened, which tells
// their frames damaged, missing or failing the checksum only before any is read (the
// window's note on opening, a table exported before a run reached them). Reading the
// frames through, from the start or from the middle, on one thread or several, decodes
// those groups again, and must tell every frame as opening told it: a status once given
// does not change.
struct DamagedCluster {
    const char* name;
    const char* encoder;
    std::vector<std::string> options;
    bool header;   // the frame's unit and slice headers zeroed, not bytes of its slice data
    // Which packet, counted in decode order from the group's key packet: 0 the key itself,
    // 1 the one after it (in an open group, a leading picture), from 5 on the first large
    // enough to hold slice data.
    int after = 5;
    // The decoder takes some of the damage without a word (HEVC's arithmetic coding): frames
    // it reaches are told as failing the checksum only, or ok, and may not hold their intact
    // pictures. Elsewhere every frame told ok holds its intact picture.
    bool unseen = false;
};

// B-frames, in closed groups and in open ones whose leading pictures refer to the group
// before (x265 makes open groups by default).
const std::vector<std::string> kH264{"-g", "25", "-bf", "3"};
const std::vector<std::string> kH264OpenGop{"-g", "25", "-bf", "3", "-x264-params", "open-gop=1"};
const std::vector<std::string> kHevc{"-x265-params", "keyint=25:bframes=3:log-level=error"};
// Four slices a picture need x265's thread pool: without one (as makeTestClip runs it, for
// the same bytes on every run) its slices came out unreadable, FFmpeg complaining of the
// intact clip. One thread in the pool makes the same bytes on every run too.
const std::vector<std::string> kHevcSlices{"-x265-params",
                                           "keyint=25:bframes=3:slices=4:log-level=error:pools=1:frame-threads=1"};
// Intra refresh: no key frame after the first, recovery points instead, whose refresh takes
// the pictures of their group; damage reaches past the next recovery point until a refresh
// completes after it. Without B-frames the damaged frame is one of the refresh, which only
// a decode begun before its recovery point gives.
const std::vector<std::string> kH264Refresh{"-x264-params", "keyint=25:intra-refresh=1"};
const std::vector<std::string> kH264RefreshNoB{"-x264-params", "intra-refresh=1:keyint=30:bframes=0"};
// A short refresh whose frames after a lost picture the decoder complains of only past the
// group: opening told frames 17-20 missing and 21-30 damaged, a reading 17-31 missing and
// 32-50 damaged.
const std::vector<std::string> kH264RefreshShort{"-x264-params", "intra-refresh=1:keyint=10:bframes=0"};

void PrintTo(const DamagedCluster& c, std::ostream* os)
{
    *os << c.name;
}

// All a reader tells of the frames: each frame's state ('m' missing, 'd' damaged, '.'
// otherwise), the checksum's own note and the note on opening.
struct Told {
    std::string states;
    std::vector<int> checksumOnly;
    QString note;
    bool operator==(const Told& o) const
    {
        return states == o.states && checksumOnly == o.checksumOnly && note == o.note;
    }
};

void PrintTo(const Told& t, std::ostream* os)
{
    *os << t.states << " | " << t.note.toStdString();
}

Told toldBy(const MovieReader& movie)
{
    Told t;
    for (int k = 0; k < movie.frameCount(); ++k)
        t.states += movie.isMissing(k) ? 'm' : movie.isDamaged(k) ? 'd' : '.';
    t.checksumOnly = movie.checksumOnlyFrames();
    t.note = movie.openingNote() + QLatin1Char('|') + movie.checksumNote();
    return t;
}

class ClusterDamage : public ::testing::TestWithParam<DamagedCluster> {};

TEST_P(ClusterDamage, WhatOpeningTellsStandsOnceRead)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.mkv"));
    const QString damaged = dir.filePath(QStringLiteral("damaged.mkv"));
    if (!makeTestClip(clean, QStringLiteral("320x240"), 4, GetParam().encoder, GetParam().options))
        GTEST_SKIP() << "no " << GetParam().encoder << " encoder";
    const std::vector<AvReference::PacketSpot> packets = AvReference::packets(clean);
    const std::vector<size_t> keys = keyPacketsOf(packets);
    ASSERT_GE(keys.size(), 3u);
    // A frame some way into the second group, large enough to hold its slice data.
    size_t hit = keys[1] + GetParam().after;
    while (GetParam().after >= 5 && hit < keys[2] && packets[hit].size < 256)
        ++hit;
    ASSERT_LT(hit, keys[2]);
    QFile in(clean);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray data = in.readAll();
    ASSERT_TRUE(zeroInPacket(data, packets[hit], GetParam().header)) << hit;
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();

    // A key picture the damage kept from coming out left the frames predicted from it
    // wrong without a word from the decoder, and they were told ok.
    const Reading intact = readWith(clean, 1);
    std::unique_ptr<Told> first;
    for (const auto& [threads, from] : {std::pair{1, 0}, std::pair{4, 60}}) {
        SCOPED_TRACE(threads);
        MovieReader::setDecoderThreads(threads);
        QString error;
        auto movie = MovieReader::open(damaged, &error);
        MovieReader::setDecoderThreads(0);
        ASSERT_TRUE(movie) << error.toStdString();
        const Told opened = toldBy(*movie);
        EXPECT_TRUE(opened.states.find_first_not_of('.') != std::string::npos || !opened.checksumOnly.empty())
            << "the failed checksum is told";
        if (!first)
            first = std::make_unique<Told>(opened);
        EXPECT_EQ(opened, *first);
        const Reading read = readWhole(*movie, from);
        EXPECT_EQ(toldBy(*movie), opened);
        std::string wrong;
        for (int k = 0; k < read.count && k < intact.count && !GetParam().unseen; ++k)
            if (!movie->isDamaged(k) && !movie->isMissing(k) && read.pictures[k] != intact.pictures[k])
                wrong += std::to_string(k + 1) + ' ';
        EXPECT_EQ(wrong, "") << "frames told ok without their intact picture";
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ClusterDamage,
                         ::testing::Values(DamagedCluster{"h264", "libx264", kH264, false},
                                           DamagedCluster{"h264_header", "libx264", kH264, true},
                                           DamagedCluster{"h264_open_gop_leading_header", "libx264", kH264OpenGop, true, 1},
                                           DamagedCluster{"h264_intra_refresh", "libx264", kH264RefreshNoB, false},
                                           DamagedCluster{"h264_intra_refresh_header", "libx264", kH264RefreshNoB, true},
                                           DamagedCluster{"h264_intra_refresh_b_frames_header", "libx264", kH264Refresh, true},
                                           DamagedCluster{"h264_intra_refresh_short_header", "libx264", kH264RefreshShort, true, 6},
                                           DamagedCluster{"hevc", "libx265", kHevc, false, 5, true},
                                           DamagedCluster{"hevc_header", "libx265", kHevc, true},
                                           DamagedCluster{"hevc_leading_header", "libx265", kHevc, true, 1},
                                           DamagedCluster{"hevc_key_header", "libx265", kHevc, true, 0},
                                           DamagedCluster{"hevc_slices_key_header", "libx265", kHevcSlices, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
