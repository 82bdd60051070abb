#include "support/test_clips.h"
#include <gtest/gtest.h>
#include <map>
#include <algorithm>
#include <cmath>
#include <vector>
#include <QFile>
#include <QTemporaryDir>

#include <QPainter>

// The HEVC encoder keeps a little memory of every encoder it opened until the process
// ends; the leak checker of sanitized builds is told so here, where the clips are made.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265\n";
}

namespace TestClips {

namespace {

constexpr int kCells = 4;
constexpr int kBits = 12;

int checkBits(int index)
{
    // Not a parity alone: a frame whose bits are all flipped must fail as well.
    return ((index * 7 + 5) ^ (index >> 4) ^ (index >> 8)) & 0xF;
}

int cellMean(const QImage& img, int cx, int cy)
{
    const int cw = img.width() / kCells;
    const int ch = img.height() / kCells;
    // The middle half of the cell: block edges ring under lossy coding.
    const int x0 = cx * cw + cw / 4, x1 = cx * cw + (3 * cw) / 4;
    const int y0 = cy * ch + ch / 4, y1 = cy * ch + (3 * ch) / 4;
    long sum = 0, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const QRgb p = img.pixel(x, y);
            sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3;
            ++n;
        }
    return n ? static_cast<int>(sum / n) : -1;
}

} // namespace

bool makeClip(const QString& path, MovieCodec codec, double fps, int count,
              const FrameGenerator& frame, QString* error, const MovieWriter::Options& options)
{
    QString message;
    QImage first = count > 0 ? frame(0) : QImage();
    if (count > 0 && first.isNull()) {
        if (error)
            *error = QStringLiteral("the frame generator gave no picture for frame 0");
        return false;
    }
    const int w = first.isNull() ? 64 : first.width();
    const int h = first.isNull() ? 48 : first.height();
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, fps, w, h, codec, options, &message);
    if (!writer) {
        if (error)
            *error = message;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!writer->append(i == 0 ? first : frame(i), &message)) {
            if (error)
                *error = QStringLiteral("frame %1: %2").arg(i).arg(message);
            return false;
        }
    }
    if (!writer->finish(&message)) {
        if (error)
            *error = message;
        return false;
    }
    return true;
}

bool makeClip(const QString& path, MovieCodec codec, int rateNum, int rateDen, int count,
              const FrameGenerator& frame, QString* error, const MovieWriter::Options& options)
{
    return makeClip(path, codec, static_cast<double>(rateNum) / rateDen, count, frame, error, options);
}

bool makeLosslessClip(const QString& path, double fps, int count, const FrameGenerator& frame, QString* error)
{
    MovieWriter::Options lossless;
    lossless.pixels = MovieWriter::Pixels::Rgb;
    return makeClip(path, MovieCodec::Ffv1, fps, count, frame, error, lossless);
}

MovieCodec cameraCodec()
{
    return MovieWriter::availableCodecs().contains(MovieCodec::H264) ? MovieCodec::H264 : MovieCodec::MotionJpeg;
}

QImage indexPattern(int index, int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::black);
    const int word = (index & 0xFFF) | (checkBits(index & 0xFFF) << kBits);
    const int cw = width / kCells;
    const int ch = height / kCells;
    QPainter p(&img);
    for (int bit = 0; bit < kCells * kCells; ++bit)
        if (word & (1 << bit))
            p.fillRect((bit % kCells) * cw, (bit / kCells) * ch, cw, ch, Qt::white);
    return img;
}

QImage grainyIndexPattern(int index, int width, int height)
{
    QImage img = indexPattern(index, width, height);
    quint32 r = 2166136261u ^ static_cast<quint32>(index) * 16777619u;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            r = r * 1664525u + 1013904223u;
            const int grain = static_cast<int>(r >> 26);   // 0..63
            const int g = qRed(row[x]) > 128 ? 255 - grain : grain;
            row[x] = qRgb(g, g, g);
        }
    }
    return img;
}

int readIndexPattern(const QImage& picture)
{
    if (picture.isNull() || picture.width() < kCells * 4 || picture.height() < kCells * 4)
        return -1;
    int word = 0;
    for (int bit = 0; bit < kCells * kCells; ++bit) {
        const int m = cellMean(picture, bit % kCells, bit / kCells);
        if (m > 170)
            word |= 1 << bit;
        else if (m >= 85)
            return -1;   // neither black nor white
    }
    const int index = word & 0xFFF;
    return (word >> kBits) == checkBits(index) ? index : -1;
}

namespace {

// ---- a hand-made H.264 stream of field pictures -----------------------------------------

class Bits {
public:
    void u(int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; --i)
            bit((v >> i) & 1);
    }
    void ue(uint32_t v)
    {
        const uint32_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1)
            ++len;
        u(len, 0);
        u(len + 1, x);
    }
    void se(int v) { ue(v > 0 ? 2 * v - 1 : -2 * v); }
    void alignZero()
    {
        while (used != 0)
            bit(0);
    }
    void trailing()
    {
        bit(1);
        alignZero();
    }
    void byte(uint8_t b) { u(8, b); }
    const QByteArray& data() const { return bytes; }

private:
    void bit(int b)
    {
        if (used == 0)
            bytes.append('\0');
        if (b)
            bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] | (0x80 >> used));
        used = (used + 1) % 8;
    }
    QByteArray bytes;
    int used = 0;
};

// A NAL unit with its start code, the payload escaped so that no start code appears in it.
QByteArray nal(int refIdc, int type, const QByteArray& rbsp)
{
    QByteArray out("\0\0\0\1", 4);
    out.append(static_cast<char>((refIdc << 5) | type));
    int zeros = 0;
    for (char c : rbsp) {
        const auto b = static_cast<uint8_t>(c);
        if (zeros >= 2 && b <= 3) {
            out.append('\3');
            zeros = 0;
        }
        out.append(c);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

QByteArray sequenceParameters(int width, int height, int fps)
{
    Bits b;
    b.u(8, 77);   // Main profile: Baseline has no interlace
    b.u(8, 0);
    b.u(8, 30);
    b.ue(0);      // seq_parameter_set_id
    b.ue(0);      // log2_max_frame_num - 4
    b.ue(0);      // picture order count type 0
    b.ue(4);      // log2_max_pic_order_cnt_lsb - 4
    b.ue(1);      // max_num_ref_frames
    b.u(1, 0);
    b.ue(width / 16 - 1);
    b.ue(height / 32 - 1);   // in map units: macroblock rows of a field
    b.u(1, 0);    // frame_mbs_only_flag: fields may be coded
    b.u(1, 0);    // mb_adaptive_frame_field_flag
    b.u(1, 1);    // direct_8x8_inference_flag
    b.u(1, 0);    // frame_cropping_flag
    b.u(1, 1);    // vui_parameters_present_flag
    b.u(1, 0);    // aspect ratio
    b.u(1, 0);    // overscan
    b.u(1, 0);    // video signal type
    b.u(1, 0);    // chroma location
    b.u(1, 1);    // timing: a frame is two ticks of the field rate
    b.u(32, 1);
    b.u(32, static_cast<uint32_t>(2 * fps));
    b.u(1, 1);
    b.u(1, 0);    // NAL HRD
    b.u(1, 0);    // VCL HRD
    b.u(1, 0);    // pic_struct_present_flag
    b.u(1, 0);    // bitstream_restriction_flag
    b.trailing();
    return nal(3, 7, b.data());
}

QByteArray pictureParameters()
{
    Bits b;
    b.ue(0);
    b.ue(0);
    b.u(1, 0);    // CAVLC
    b.u(1, 0);
    b.ue(0);
    b.ue(0);
    b.ue(0);
    b.u(1, 0);
    b.u(2, 0);
    b.se(0);
    b.se(0);
    b.se(0);
    b.u(1, 1);    // deblocking_filter_control_present_flag
    b.u(1, 0);
    b.u(1, 0);
    b.trailing();
    return nal(3, 8, b.data());
}

struct Planes {
    int width, height;   // of the luma plane
    std::vector<uint8_t> y, cb, cr;
};

// Rows `parity`, `parity` + 2, ... of the frame as a field, BT.601 limited range, 4:2:0.
// No sample is 0: the oldest decoders take a zero in a PCM macroblock for damage.
Planes field(const QImage& frame, int parity)
{
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    Planes p;
    p.width = rgb.width();
    p.height = rgb.height() / 2;
    p.y.resize(size_t(p.width) * p.height);
    p.cb.resize(size_t(p.width / 2) * (p.height / 2));
    p.cr.resize(p.cb.size());
    auto clip = [](double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 1, 254)); };
    std::vector<double> u(p.y.size()), v(p.y.size());
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(2 * y + parity));
        for (int x = 0; x < p.width; ++x) {
            const double r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            p.y[size_t(y) * p.width + x] = clip(16 + 219 * (0.299 * r + 0.587 * g + 0.114 * b) / 255);
            u[size_t(y) * p.width + x] = 128 + 224 * (-0.168736 * r - 0.331264 * g + 0.5 * b) / 255;
            v[size_t(y) * p.width + x] = 128 + 224 * (0.5 * r - 0.418688 * g - 0.081312 * b) / 255;
        }
    }
    for (int y = 0; y < p.height / 2; ++y)
        for (int x = 0; x < p.width / 2; ++x) {
            double su = 0, sv = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    su += u[size_t(2 * y + dy) * p.width + 2 * x + dx];
                    sv += v[size_t(2 * y + dy) * p.width + 2 * x + dx];
                }
            p.cb[size_t(y) * (p.width / 2) + x] = clip(su / 4);
            p.cr[size_t(y) * (p.width / 2) + x] = clip(sv / 4);
        }
    return p;
}

// One field picture: a single I slice of PCM macroblocks.
QByteArray fieldSlice(const Planes& p, bool idr, bool bottom, int frameNum, int idrId, int poc)
{
    Bits b;
    b.ue(0);      // first_mb_in_slice
    b.ue(7);      // I, as every slice of the picture
    b.ue(0);      // pic_parameter_set_id
    b.u(4, static_cast<uint32_t>(frameNum & 15));
    b.u(1, 1);    // field_pic_flag
    b.u(1, bottom ? 1 : 0);
    if (idr)
        b.ue(static_cast<uint32_t>(idrId));
    b.u(8, static_cast<uint32_t>(poc & 255));
    if (idr) {
        b.u(1, 0);   // no_output_of_prior_pics_flag
        b.u(1, 0);   // long_term_reference_flag
    } else {
        b.u(1, 0);   // adaptive_ref_pic_marking_mode_flag
    }
    b.se(0);      // slice_qp_delta
    b.ue(1);      // deblocking off
    for (int my = 0; my < p.height / 16; ++my)
        for (int mx = 0; mx < p.width / 16; ++mx) {
            b.ue(25);   // I_PCM
            b.alignZero();
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    b.byte(p.y[size_t(my * 16 + y) * p.width + mx * 16 + x]);
            for (const auto* plane : {&p.cb, &p.cr})
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        b.byte((*plane)[size_t(my * 8 + y) * (p.width / 2) + mx * 8 + x]);
        }
    b.trailing();
    return nal(idr ? 3 : 2, idr ? 5 : 1, b.data());
}

// ---- a minimal MPEG transport stream ----------------------------------------------------

uint32_t mpegCrc(const QByteArray& data)
{
    uint32_t crc = 0xFFFFFFFF;
    for (char c : data) {
        crc ^= uint32_t(static_cast<uint8_t>(c)) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

class TransportStream {
public:
    explicit TransportStream(QIODevice* out) : out(out) {}

    void tables()
    {
        // PAT: program 1 in PID 0x1000.
        QByteArray pat = QByteArray::fromHex("00b00d0001c100000001f000");
        section(0x0000, pat);
        // PMT: H.264 in PID 0x100, which also carries the clock.
        QByteArray pmt = QByteArray::fromHex("02b0120001c10000e100f0001be100f000");
        section(0x1000, pmt);
    }

    void pes(const QByteArray& payload, int64_t pts90k)
    {
        QByteArray pes = QByteArray::fromHex("000001e0000084800521");
        pes[9] = static_cast<char>(0x21 | ((pts90k >> 29) & 0x0E));
        pes.append(static_cast<char>((pts90k >> 22) & 0xFF));
        pes.append(static_cast<char>(((pts90k >> 14) & 0xFE) | 1));
        pes.append(static_cast<char>((pts90k >> 7) & 0xFF));
        pes.append(static_cast<char>(((pts90k << 1) & 0xFE) | 1));
        pes.append(payload);
        packets(0x100, pes, pts90k - 9000);
    }

private:
    void section(int pid, QByteArray body)
    {
        const uint32_t crc = mpegCrc(body);
        for (int i = 3; i >= 0; --i)
            body.append(static_cast<char>((crc >> (8 * i)) & 0xFF));
        body.prepend('\0');   // pointer field
        packets(pid, body, -1);
    }

    // Splits `data` into 188-byte packets; the first carries the clock when pcr >= 0, the
    // last is padded by an adaptation field.
    void packets(int pid, const QByteArray& data, int64_t pcr)
    {
        int at = 0;
        bool first = true;
        while (at < static_cast<int>(data.size())) {
            QByteArray adaptation;   // without its length byte
            bool hasAdaptation = false;
            if (first && pcr >= 0) {
                hasAdaptation = true;
                adaptation.append('\x10');   // PCR flag
                adaptation.append(static_cast<char>((pcr >> 25) & 0xFF));
                adaptation.append(static_cast<char>((pcr >> 17) & 0xFF));
                adaptation.append(static_cast<char>((pcr >> 9) & 0xFF));
                adaptation.append(static_cast<char>((pcr >> 1) & 0xFF));
                adaptation.append(static_cast<char>(((pcr & 1) << 7) | 0x7E));
                adaptation.append('\0');
            }
            const int left = static_cast<int>(data.size()) - at;
            const int room = 184 - (hasAdaptation ? 1 + static_cast<int>(adaptation.size()) : 0);
            if (left < room) {
                // Stuffing fills the packet.
                int need = room - left;
                if (!hasAdaptation) {
                    hasAdaptation = true;
                    --need;   // the length byte
                    if (need > 0) {
                        adaptation.append('\0');   // no flags
                        --need;
                    }
                }
                adaptation.append(QByteArray(need, '\xFF'));
            }
            QByteArray pkt;
            pkt.append('\x47');
            pkt.append(static_cast<char>((first ? 0x40 : 0) | ((pid >> 8) & 0x1F)));
            pkt.append(static_cast<char>(pid & 0xFF));
            int& cc = counters[pid];
            pkt.append(static_cast<char>((hasAdaptation ? 0x30 : 0x10) | (cc & 0x0F)));
            cc = (cc + 1) & 0x0F;
            if (hasAdaptation) {
                pkt.append(static_cast<char>(adaptation.size()));
                pkt.append(adaptation);
            }
            const int take = std::min(left, 188 - static_cast<int>(pkt.size()));
            pkt.append(data.mid(at, take));
            at += take;
            first = false;
            out->write(pkt);
        }
    }

    QIODevice* out;
    std::map<int, int> counters;
};

} // namespace

bool makeFieldCodedClip(const QString& path, int fps, int count, const FrameGenerator& frame, int idrEvery,
                        QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QImage first = count > 0 ? frame(0) : QImage();
    if (first.isNull() || first.width() % 16 || first.height() % 32 || fps <= 0)
        return fail(QStringLiteral("field-coded clips need frames a multiple of 16 x 32 and a rate"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(out.errorString());
    TransportStream ts(&out);
    const QByteArray sps = sequenceParameters(first.width(), first.height(), fps);
    const QByteArray pps = pictureParameters();
    const QByteArray delimiter = QByteArray::fromHex("0000000109f0");
    int idrId = 0;
    for (int i = 0; i < count; ++i) {
        const QImage img = i == 0 ? first : frame(i);
        const bool idr = i % std::max(1, idrEvery) == 0;
        const int inGop = i % std::max(1, idrEvery);
        ts.tables();
        for (int parity = 0; parity < 2; ++parity) {
            QByteArray au = delimiter;
            if (idr && parity == 0)
                au += sps + pps;
            // The first field of an IDR frame is the IDR picture; its second field is a
            // plain I field of the same frame.
            au += fieldSlice(field(img, parity), idr && parity == 0, parity == 1, inGop, idrId, 4 * inGop + 2 * parity);
            const int64_t pts = 90000 + (int64_t(2 * i + parity) * 90000) / (2 * fps);
            ts.pes(au, pts);
        }
        if (idr)
            idrId = (idrId + 1) % 16;
    }
    if (!out.flush())
        return fail(out.errorString());
    return true;
}

QImage solid(int width, int height, QRgb colour)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

QString cachedIndexClip(const IndexClip& clip, double fps, int width, int height)
{
    static QTemporaryDir dir;
    static std::map<QString, QString> made;
    const QString key = QStringLiteral("%1_%2x%3_%4").arg(QLatin1String(clip.name)).arg(width).arg(height).arg(fps);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    const QString path = dir.filePath(key + QLatin1Char('.') + QLatin1String(clip.ext));
    MovieWriter::Options options;
    options.gopSize = clip.gop;
    options.maxBFrames = clip.bFrames;
    options.openGop = clip.openGop;
    QString error;
    if (!makeClip(path, clip.codec, fps, clip.frames,
                  [width, height](int i) { return indexPattern(i, width, height); }, &error, options)) {
        ADD_FAILURE() << "cannot make " << clip.name << ": " << error.toStdString();
        return QString();
    }
    made[key] = path;
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace TestClips
