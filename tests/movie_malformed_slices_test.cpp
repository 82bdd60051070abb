// H.264 and HEVC packets whose slices hold bytes no encoder writes (00 00 00, 00 00 01 or
// 00 00 02 inside a unit, where an encoder puts an emulation prevention byte), read from
// their bytes: made-up units of both framings, and the slices x264 and x265 write (CAVLC
// and CABAC) as they are and with a run of their bytes zeroed.
#include "damaged_reading.h"
#include "platform/movie_index_units.h"
#include "support/test_clips.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using movieindex::malformedSlices;
using movieindex::UnitCodec;

namespace {

using Bytes = std::vector<uint8_t>;

// The units with a four-byte length before each, as MP4 and Matroska hold them.
Bytes lengthPrefixed(const std::vector<Bytes>& units)
{
    Bytes out;
    for (const Bytes& u : units) {
        const uint32_t n = static_cast<uint32_t>(u.size());
        out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

struct Case {
    const char* what;
    UnitCodec codec;
    int lengthSize;   // 0: start codes
    Bytes packet;
    bool malformed;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

// An H.264 P-slice (nal_ref_idc 2) and an access unit delimiter; an HEVC TRAIL_R slice and
// its prefix SEI.
const Bytes kSlice{0x41, 0x9a, 0x21, 0x4c, 0x00, 0x00, 0x03, 0x01, 0x7f, 0x80};
const Bytes kZeroedSlice{0x41, 0x9a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7f, 0x80};
const Bytes kSliceWith0002{0x41, 0x9a, 0x21, 0x00, 0x00, 0x02, 0x7f, 0x80};
const Bytes kDelimiter{0x09, 0xf0};
const Bytes kHevcSlice{0x02, 0x01, 0xd0, 0x2b, 0x00, 0x00, 0x03, 0x00, 0x11, 0x80};
const Bytes kHevcZeroed{0x02, 0x01, 0xd0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x80};
const Bytes kHevcSei{0x4e, 0x01, 0x05, 0x00, 0x00, 0x00, 0x10, 0x80};

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kStart{0x00, 0x00, 0x01};
const Bytes kLongStart{0x00, 0x00, 0x00, 0x01};

class MalformedSlices : public ::testing::TestWithParam<Case> {};

TEST_P(MalformedSlices, ZerosNoEncoderWritesAreFoundAndNoOthers)
{
    const Case& c = GetParam();
    EXPECT_EQ(malformedSlices(c.packet.data(), static_cast<int>(c.packet.size()), c.codec, c.lengthSize), c.malformed);
}

INSTANTIATE_TEST_SUITE_P(
    Units, MalformedSlices,
    ::testing::Values(
        Case{"intact units by length", UnitCodec::H264, 4, lengthPrefixed({kDelimiter, kSlice}), false},
        Case{"zeros inside a slice by length", UnitCodec::H264, 4, lengthPrefixed({kDelimiter, kZeroedSlice}), true},
        Case{"00 00 02 inside a slice", UnitCodec::H264, 4, lengthPrefixed({kSliceWith0002}), true},
        // Some muxers keep the zeros an Annex B stream had after a unit.
        Case{"zeros at a slice's end", UnitCodec::H264, 4, lengthPrefixed({cat({kSlice, Bytes(5, 0)})}), false},
        // Not a slice: damage there is not this check's to find.
        Case{"zeros inside a non-slice unit", UnitCodec::H264, 4,
             lengthPrefixed({cat({kDelimiter, Bytes(4, 0), Bytes{0x80}}), kSlice}), false},
        Case{"lengths that run past the packet", UnitCodec::H264, 4,
             cat({lengthPrefixed({kZeroedSlice}), Bytes{0x00, 0x00, 0x00, 0x09, 0x41}}), false},
        Case{"lengths that fall short of the packet's end", UnitCodec::H264, 4,
             cat({lengthPrefixed({kZeroedSlice}), Bytes{0x00, 0x00}}), false},
        Case{"start codes in a length-prefixed sample", UnitCodec::H264, 4, cat({kLongStart, kZeroedSlice}), false},
        Case{"two-byte lengths", UnitCodec::H264, 2,
             Bytes{0x00, 0x0a, 0x41, 0x9a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7f, 0x80}, true},
        Case{"intact units by start codes", UnitCodec::H264, 0, cat({kLongStart, kDelimiter, kStart, kSlice}), false},
        Case{"zeros inside a slice by start codes", UnitCodec::H264, 0,
             cat({kLongStart, kDelimiter, kStart, kZeroedSlice}), true},
        // trailing_zero_8bits, then the next unit's start code with its zero_byte.
        Case{"zeros that end in a start code", UnitCodec::H264, 0,
             cat({kStart, kSlice, Bytes(6, 0), Bytes{0x01}, kSlice}), false},
        Case{"zeros to the packet's end", UnitCodec::H264, 0, cat({kStart, kSlice, Bytes(7, 0)}), false},
        Case{"00 00 02 by start codes", UnitCodec::H264, 0, cat({kStart, kSliceWith0002}), true},
        Case{"zeros before the first start code", UnitCodec::H264, 0, cat({Bytes(5, 0), Bytes{0x07}, kStart, kSlice}),
             false},
        Case{"HEVC intact", UnitCodec::Hevc, 4, lengthPrefixed({kHevcSei, kHevcSlice}), false},
        Case{"HEVC zeros inside a slice", UnitCodec::Hevc, 4, lengthPrefixed({kHevcSei, kHevcZeroed}), true},
        Case{"HEVC zeros inside its SEI", UnitCodec::Hevc, 0, cat({kStart, kHevcSei, kStart, kHevcSlice}), false},
        Case{"HEVC zeros inside a slice by start codes", UnitCodec::Hevc, 0, cat({kLongStart, kHevcZeroed}), true}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// An encoder's own stream, start codes before its units (a raw stream), and the same units
// each with a four-byte length before it.
struct Encoded {
    Bytes annexB;
    Bytes prefixed;
    std::vector<std::pair<size_t, size_t>> slices;   // each slice unit's bytes in annexB
};

Encoded encode(const QString& path, const char* encoder, const std::vector<std::string>& options, UnitCodec codec)
{
    Encoded e;
    if (!makeTestClip(path, QStringLiteral("160x120"), 1, encoder, options))
        return e;
    const QByteArray data = TestClips::readAll(path);
    e.annexB.assign(data.begin(), data.end());
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < e.annexB.size(); ++i)
        if (e.annexB[i] == 0 && e.annexB[i + 1] == 0 && e.annexB[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    for (size_t s = 0; s < starts.size(); ++s) {
        size_t end = s + 1 < starts.size() ? starts[s + 1] - 3 : e.annexB.size();
        while (end > starts[s] && e.annexB[end - 1] == 0)
            --end;
        const Bytes unit(e.annexB.begin() + long(starts[s]), e.annexB.begin() + long(end));
        e.prefixed = cat({e.prefixed, lengthPrefixed({unit})});
        const bool slice = codec == UnitCodec::H264 ? ((unit[0] & 0x1f) >= 1 && (unit[0] & 0x1f) <= 5)
                                                    : ((unit[0] >> 1) & 0x3f) < 32;
        if (slice)
            e.slices.emplace_back(starts[s], end);
    }
    return e;
}

struct EncoderCase {
    const char* name;
    const char* encoder;
    std::vector<std::string> options;
    const char* extension;
    UnitCodec codec;
};

void PrintTo(const EncoderCase& c, std::ostream* os)
{
    *os << c.name;
}

class EncodedSlices : public ::testing::TestWithParam<EncoderCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(EncodedSlices, IntactAreNotMalformedAndZeroedAre)
{
    const EncoderCase& c = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const Encoded e = encode(dir.filePath(QLatin1String(c.extension)), c.encoder, c.options, c.codec);
    if (e.annexB.empty())
        GTEST_SKIP() << "no " << c.encoder << " encoder";
    ASSERT_GE(e.slices.size(), 10u);
    EXPECT_FALSE(malformedSlices(e.annexB.data(), int(e.annexB.size()), c.codec, 0));
    EXPECT_FALSE(malformedSlices(e.prefixed.data(), int(e.prefixed.size()), c.codec, 4));
    // Twelve bytes zeroed from the middle of each slice (or from past its header where it
    // is short), the slice a packet of its own in either framing. Not where the byte after
    // them is 01: with start codes, that is one, and the zeros a unit's end.
    int zeroed = 0;
    for (const auto& [from, to] : e.slices) {
        size_t at = std::max(from + 2, from + (to - from) / 2 - 6);
        while (at + 13 <= to && e.annexB[at + 12] <= 1)
            ++at;
        if (at + 13 > to)
            continue;
        Bytes unit(e.annexB.begin() + long(from), e.annexB.begin() + long(to));
        std::fill(unit.begin() + long(at - from), unit.begin() + long(at - from + 12), 0);
        const Bytes started = cat({kLongStart, unit});
        const Bytes prefixed = lengthPrefixed({unit});
        EXPECT_TRUE(malformedSlices(started.data(), int(started.size()), c.codec, 0)) << "slice at " << from;
        EXPECT_TRUE(malformedSlices(prefixed.data(), int(prefixed.size()), c.codec, 4)) << "slice at " << from;
        ++zeroed;
    }
    EXPECT_GE(zeroed, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, EncodedSlices,
    ::testing::Values(
        EncoderCase{"x264_cavlc", "libx264", {"-x264-params", "cabac=0:keyint=10:bframes=2"}, "cavlc.h264", UnitCodec::H264},
        EncoderCase{"x264_cabac", "libx264", {"-x264-params", "cabac=1:keyint=10:bframes=2", "-slices", "2"}, "cabac.h264",
                    UnitCodec::H264},
        EncoderCase{"x264_intra_refresh", "libx264", {"-x264-params", "intra-refresh=1:keyint=10:bframes=0"},
                    "refresh.h264", UnitCodec::H264},
        EncoderCase{"x265", "libx265", {"-x265-params", "keyint=10:log-level=error"}, "x265.hevc", UnitCodec::Hevc}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
