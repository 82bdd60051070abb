#include "support/bench_support.h"

#include "platform/movie.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace Bench {

void QuietServices::MsgBox(const QString& text, int, const QString&)
{
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
}

std::unique_ptr<QPrinter> QuietServices::OpenPrinterDialog(const QPageLayout&)
{
    return nullptr;
}

bool makeSceneClip(const QString& path, const SampleScene::Layout& layout, int frames, const char* who)
{
    QString error;
    std::unique_ptr<MovieWriter> writer =
        MovieWriter::create(path, 25.0, layout.width, layout.height, MovieCodec::H264, &error);
    if (!writer) {
        std::fprintf(stderr, "%s: cannot make the clip: %s\n", who, qPrintable(error));
        return false;
    }
    for (int i = 0; i < frames; ++i) {
        if (!writer->append(SampleScene::frame(layout, i), &error)) {
            std::fprintf(stderr, "%s: frame %d: %s\n", who, i, qPrintable(error));
            return false;
        }
    }
    if (!writer->finish(&error)) {
        std::fprintf(stderr, "%s: %s\n", who, qPrintable(error));
        return false;
    }
    return true;
}

double decodeOnlyFps(const QString& path, int frames, const char* who)
{
    QString error;
    std::unique_ptr<MovieReader> reader = MovieReader::open(path, &error);
    if (!reader) {
        std::fprintf(stderr, "%s: %s\n", who, qPrintable(error));
        return 0;
    }
    const double rate = reader->frameRate();
    const int width = reader->width();
    QElapsedTimer t;
    t.start();
    int64_t checksum = 0;
    for (int n = 1; n <= frames; ++n) {
        reader->setPosition(n * (1.0 / rate));
        const QImage img = reader->picture();
        checksum += img.isNull() ? 0 : qGray(img.pixel(n % width, 0));
    }
    const double s = t.nsecsElapsed() / 1e9;
    // Keeps the pixel reads from being optimised away.
    if (checksum < 0)
        std::printf("?\n");
    return frames / s;
}

double peakResidentMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

double ffmpegDecodeFps(const QString& path, int* frames)
{
    *frames = 0;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return 0;
    double fps = 0;
    const int si = avformat_find_stream_info(fmt, nullptr) >= 0
        ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
        : -1;
    const AVCodec* codec = si >= 0 ? avcodec_find_decoder(fmt->streams[si]->codecpar->codec_id) : nullptr;
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec && avcodec_parameters_to_context(dec, fmt->streams[si]->codecpar) >= 0) {
        // -threads 0: as many threads as the decoder finds cores for, by frame and slice.
        dec->thread_count = 0;
        dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(dec, codec, nullptr) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto drain = [&] {
                while (avcodec_receive_frame(dec, frame) >= 0) {
                    ++*frames;
                    av_frame_unref(frame);
                }
            };
            QElapsedTimer t;
            t.start();
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == si) {
                    avcodec_send_packet(dec, pkt);
                    drain();
                }
                av_packet_unref(pkt);
            }
            avcodec_send_packet(dec, nullptr);
            drain();
            fps = *frames / (t.nsecsElapsed() / 1e9);
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
    }
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return fps;
}

void Digest::add(int64_t v)
{
    for (int i = 0; i < 8; ++i) {
        m_h ^= uint64_t(v >> (8 * i)) & 0xffu;
        m_h *= 1099511628211ull;
    }
}

uint64_t fileDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    Digest d;
    const QByteArray bytes = f.readAll();
    d.add(bytes.size());
    for (const char c : bytes)
        d.add(static_cast<unsigned char>(c));
    return d.value();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool checkResults(const char* who, const char* mode, uint64_t clip, uint64_t results,
                  const std::vector<Expectation>& stored)
{
    for (const Expectation& e : stored) {
        if (QLatin1String(e.mode) != QLatin1String(mode) || e.clip != clip)
            continue;
        const bool same = e.results == results;
        std::printf("%s results:  %s (digest %016llx)\n", mode,
                    same ? "equal to the stored expectation" : "DIFFER FROM THE STORED EXPECTATION",
                    static_cast<unsigned long long>(results));
        if (!same)
            std::fprintf(stderr, "%s: the %s results differ from those stored for this clip\n", who, mode);
        return same;
    }
    std::printf("%s results:  no stored expectation for this clip %016llx (digest %016llx)\n", mode,
                static_cast<unsigned long long>(clip), static_cast<unsigned long long>(results));
    return true;
}

} // namespace Bench
