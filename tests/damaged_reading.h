#pragma once
// A damaged clip read whole by the program's reader, for the tests that hold what it tells
// of each frame against another reading (another thread count, FFmpeg's own decode).
#include "platform/movie.h"
#include "support/av_reference.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

struct Reading {
    int count = 0;
    std::set<int> missing, damaged;
    // As each frame was told right after its picture was read, as a window's live state
    // and frameprobe ask it: a frame told once is never told otherwise.
    std::set<int> missingAsRead, damagedAsRead;
    std::vector<QByteArray> pictures;   // MD5 of each frame's RGB32 bytes; empty: no picture
};

// Every frame read in the order `order` gives (i -> frame), each once.
template <typename Order>
inline Reading readInOrder(MovieReader& movie, const Order& order)
{
    Reading r;
    r.count = movie.frameCount();
    r.pictures.resize(r.count);
    for (int i = 0; i < r.count; ++i) {
        const int k = order(i, r.count);
        const QImage img = movie.frame(k);
        if (movie.isMissing(k))
            r.missingAsRead.insert(k);
        if (movie.isDamaged(k))
            r.damagedAsRead.insert(k);
        if (img.isNull())
            continue;
        QCryptographicHash h(QCryptographicHash::Md5);
        for (int y = 0; y < img.height(); ++y)
            h.addData(QByteArrayView(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4));
        r.pictures[k] = h.result();
    }
    for (int k = 0; k < r.count; ++k) {
        if (movie.isMissing(k))
            r.missing.insert(k);
        if (movie.isDamaged(k))
            r.damaged.insert(k);
    }
    return r;
}

// Every frame read forward, from frame `from` to the end and then from the start (a
// reader that lands in the middle by a seek, as a window does), with `threads` decoder
// threads.
inline Reading readWhole(MovieReader& movie, int from)
{
    return readInOrder(movie, [from](int i, int count) { return (from + i) % count; });
}

// A reader opened with `threads` decoder threads. The cap is lifted once the reader is
// open, as it is for readers opened later: the reader decodes with the threads it was
// opened with to the end.
inline std::unique_ptr<MovieReader> openWith(const QString& path, int threads)
{
    MovieReader::setDecoderThreads(threads);
    QString error;
    auto movie = MovieReader::open(path, &error);
    MovieReader::setDecoderThreads(0);
    EXPECT_TRUE(movie) << error.toStdString();
    return movie;
}

inline Reading readWith(const QString& path, int threads, int from = 0)
{
    auto movie = openWith(path, threads);
    return movie ? readWhole(*movie, from) : Reading{};
}

// The same through a second reader opened from a first one's opening, as the main window
// opens its player and the reader the windows take their frames from, after the first has
// decoded frames of its own.
inline Reading readAnotherWith(const QString& path, int threads, int from = 0)
{
    MovieReader::setDecoderThreads(threads);
    QString error;
    auto first = MovieReader::open(path, &error);
    EXPECT_TRUE(first) << error.toStdString();
    std::unique_ptr<MovieReader> movie;
    if (first) {
        for (int k = first->frameCount() - 1; k >= 0; k -= 37)
            first->frame(k);
        movie = first->openAnother(&error);
        EXPECT_TRUE(movie) << error.toStdString();
    }
    MovieReader::setDecoderThreads(0);
    return movie ? readWhole(*movie, from) : Reading{};
}

// FFmpeg's command with `args`; true when it ran to a clean end. Its output and its
// complaints are kept when asked for.
inline bool runFfmpeg(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner")} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    return p.exitCode() == 0;
}

// Whether FFmpeg's own single-threaded decode of the file at `path` complains of it: an
// error, or a frame the decoder flags corrupt (which the command tells as a warning only; a
// transport stream's noise in H.264 with intra refresh shows no other way).
inline bool ffmpegComplains(const QString& path)
{
    QByteArray err;
    runFfmpeg({QStringLiteral("-v"), QStringLiteral("level+warning"), QStringLiteral("-nostats"),
               QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-i"), path, QStringLiteral("-f"),
               QStringLiteral("null"), QStringLiteral("-")},
              nullptr, &err);
    return err.contains("[error]") || err.contains("[fatal]") || err.contains("corrupt decoded frame");
}

// x265's options as given, without its thread pool. On its threads its bytes depend on their
// timing: on a machine loaded by other work, 8 of 48 encodes of one clip came out otherwise,
// and in 2 of 11 such encodes the noise a test put at fixed packets fell only where the
// decoder takes it without a word, so the test held the reader to damage nothing can tell.
// Encoded on one thread it makes the same bytes on every run. Without a pool it makes no
// wavefront rows either: a clip that needs them names a pool of its own (one thread, with
// one frame thread, makes the same bytes on every run too). Nor are its slices readable
// without a pool: x265 wants wavefront rows for several slices, and with them turned off by
// the missing pool it wrote slices FFmpeg complains of in the intact clip, so a clip of
// several slices is made on a pool of one thread.
inline std::vector<std::string> x265Alone(std::vector<std::string> options)
{
    for (size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == "-x265-params") {
            if (options[i + 1].find("pools=") == std::string::npos)
                options[i + 1] += options[i + 1].find("slices=") == std::string::npos ? ":pools=none"
                                                                                       : ":pools=1:frame-threads=1";
            return options;
        }
    options.insert(options.end(), {"-x265-params", "pools=none"});
    return options;
}

// x264's options as given, on one thread. On its frame threads its bytes too depend on their
// timing: on a machine loaded by other work, 1 of 12 encodes of an MBAFF clip had one packet
// a byte longer, and the same damage made of it left a frame the reader tells missing where
// the usual encode has none, so the test failed on about one run in four. Alone it makes the
// same bytes on every run.
inline std::vector<std::string> x264Alone(std::vector<std::string> options)
{
    options.insert(options.end(), {"-threads", "1"});
    return options;
}

// FFmpeg's moving test pattern at `size` ("320x240") for `seconds`, made by `encoder` with
// its options, the same bytes on every run; false where this FFmpeg lacks the encoder.
inline bool makeTestClip(const QString& to, const QString& size, int seconds, const char* encoder,
                         const std::vector<std::string>& options)
{
    QStringList make{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(size).arg(seconds),
                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"),
                     QLatin1String(encoder)};
    const std::string name = encoder;
    for (const std::string& o : name == "libx265" ? x265Alone(options) : name == "libx264" ? x264Alone(options) : options)
        make << QString::fromStdString(o);
    return runFfmpeg(make << to);
}

// The packets of `from`, copied to `to` through the noise filter with `options`
// ("amount=...", "drop=..."): damage at fixed places, the same at every run. `muxer`: the
// muxer's options for `to` ("-write_crc32 0": Matroska without checksums).
inline bool copyWithNoise(const QString& from, const QString& to, const QString& options,
                          const std::vector<std::string>& muxer = {})
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), from, QStringLiteral("-c"),
                     QStringLiteral("copy"), QStringLiteral("-bsf:v"), QStringLiteral("noise=") + options};
    for (const std::string& o : muxer)
        args << QString::fromStdString(o);
    return runFfmpeg(args << to);
}

// A clip's file name as the name of its test case: its dots made underscores.
// A reading that landed elsewhere held against the one from the start: the same frames
// missing and damaged, told so as each was read, with the same pictures.
inline void expectToldAsFromStart(const Reading& r, const Reading& one)
{
    ASSERT_EQ(r.count, one.count);
    EXPECT_EQ(r.missing, one.missing);
    EXPECT_EQ(r.damaged, one.damaged);
    EXPECT_EQ(r.missingAsRead, one.missing) << "as each frame was read";
    EXPECT_EQ(r.damagedAsRead, one.damaged) << "as each frame was read";
    int differ = 0;
    for (int k = 0; k < one.count; ++k)
        differ += r.pictures[k] != one.pictures[k];
    EXPECT_EQ(differ, 0) << "pictures differ";
}

inline std::string testNameOf(const char* file)
{
    std::string n = file;
    for (char& ch : n)
        if (ch == '.')
            ch = '_';
    return n;
}

// The packets of a clip that hold key frames, by their place among its packets.
inline std::vector<size_t> keyPacketsOf(const std::vector<AvReference::PacketSpot>& packets)
{
    std::vector<size_t> keys;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i].key)
            keys.push_back(i);
    return keys;
}

// Zeroes bytes of packet p where they stand in its file's bytes: 12 of its first unit's
// headers, past the unit's length, or 24 in the middle of its data. False where its bytes
// are not found.
inline bool zeroInPacket(QByteArray& data, const AvReference::PacketSpot& p, bool header)
{
    const qsizetype at = data.indexOf(p.head, p.pos);
    if (at < 0)
        return false;
    const qsizetype from = header ? at + 4 : at + p.size / 2;
    const qsizetype count = header ? 12 : 24;
    if (from + count > data.size())
        return false;
    for (qsizetype b = from; b < from + count; ++b)
        data[b] = 0;
    return true;
}
