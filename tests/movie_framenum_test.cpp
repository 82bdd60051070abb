// H.264's frame numbers read from made-up slice headers: an intact header gives its number,
// a damaged one that FFmpeg's decoder refuses gives none, and a packet whose first slice
// header is refused gives the number of the next slice, from which the decoder makes the
// picture. And the picture parameter sets tell a stream coded without CABAC.
#include "platform/movie_framenum.h"
#include "platform/movie_packet_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

// A NAL unit written bit by bit: the header byte, then Exp-Golomb codes and fixed fields,
// closed by the stop bit and a byte of ones, so that no run of zeros a start code would
// end it on comes after the fields.
class Unit {
public:
    explicit Unit(uint8_t header) : bytes{header} {}

    Unit& bits(uint32_t v, int n)
    {
        while (n-- > 0)
            bit((v >> n) & 1);
        return *this;
    }

    Unit& ue(uint32_t v)
    {
        int length = 0;
        while ((v + 1) >> (length + 1))
            ++length;
        bits(0, length);
        return bits(v + 1, length + 1);
    }

    Bytes done()
    {
        bit(1);
        while (used != 0)
            bit(0);
        bytes.push_back(0xff);
        return bytes;
    }

private:
    void bit(unsigned b)
    {
        if (used == 0)
            bytes.push_back(0);
        bytes.back() |= uint8_t(b << (7 - used));
        used = (used + 1) % 8;
    }

    Bytes bytes;
    int used = 0;
};

// Baseline, frame numbers of four bits, picture order by decode order, one reference frame.
Bytes sequenceSet()
{
    return Unit(0x67).bits(66, 8).bits(0, 8).bits(30, 8).ue(0).ue(0).ue(2).ue(1).bits(0, 1).ue(9).ue(7).done();
}

Bytes pSlice(uint32_t type, uint32_t parameterSet, uint32_t frameNum)
{
    return Unit(0x41).ue(0).ue(type).ue(parameterSet).bits(frameNum, 4).ue(0).done();
}

// A P-slice whose first twelve bytes past the unit's header byte were zeroed, its macroblocks'
// data after them: past the zeros the bytes read on as the rest of a header would.
Bytes zeroedSlice()
{
    Bytes u(13, 0);
    u[0] = 0x41;
    u.insert(u.end(), {0x9a, 0x21, 0x4c, 0x5b, 0x6d, 0x7e, 0x8f, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7});
    return u;
}

TEST(FrameNumbers, ASliceHeaderNoEncoderWritesGivesNoNumber)
{
    struct Case {
        const char* what;
        Bytes slice;
        int frameNum;
    };
    const std::vector<Case> cases{
        {"an intact P-slice", pSlice(5, 0, 7), 7},
        {"slice type 32, which FFmpeg refuses as too large", pSlice(32, 0, 7), -1},
        {"picture parameter set 300, past the 255 there are", pSlice(5, 300, 7), -1},
        {"the header's first twelve bytes zeroed", zeroedSlice(), -1},
    };
    movieindex::FrameNumbers numbers;
    const Bytes sps = sequenceSet();
    numbers.sequence(sps.data(), int(sps.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(numbers.frameNum(c.slice.data(), int(c.slice.size())), c.frameNum);
    }
}

// A picture of two slices, the first one's header refused: the decoder makes the picture
// from the second, and its number is the picture's.
TEST(FrameNumbers, APictureWhoseFirstSliceHeaderIsRefusedIsNumberedByTheNext)
{
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> par(avcodec_parameters_alloc(),
                                                                          [](AVCodecParameters* p) {
                                                                              avcodec_parameters_free(&p);
                                                                          });
    ASSERT_TRUE(par);
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;   // no extradata: units between start codes
    moviepackets::ReferenceFinder finder(par.get());
    Bytes packet;
    for (const Bytes& u : {sequenceSet(), zeroedSlice(), pSlice(5, 0, 7)}) {
        packet.insert(packet.end(), {0x00, 0x00, 0x00, 0x01});
        packet.insert(packet.end(), u.begin(), u.end());
    }
    EXPECT_EQ(finder.frameNum(packet.data(), int(packet.size())), 7);
}

// Which entropy coding a stream's pictures use is read from its picture parameter sets, in
// MP4's and Matroska's avcC or among the packets: one set without CABAC is enough.
TEST(FrameNumbers, PictureParameterSetsTellAStreamCodedWithoutCabac)
{
    const auto pictureSet = [](uint32_t id, uint32_t cabac) { return Unit(0x68).ue(id).ue(0).bits(cabac, 1).done(); };
    struct Case {
        const char* what;
        std::vector<Bytes> inAvcC, inPackets;
        bool withoutCabac;
    };
    const std::vector<Case> cases{
        {"avcC's one set, without CABAC", {pictureSet(0, 0)}, {}, true},
        {"avcC's one set, with CABAC", {pictureSet(0, 1)}, {}, false},
        {"avcC's second set without CABAC", {pictureSet(0, 1), pictureSet(1, 0)}, {}, true},
        {"a packet's set, without CABAC", {}, {pictureSet(0, 0)}, true},
        {"a packet's set, with CABAC", {}, {pictureSet(0, 1)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> par(avcodec_parameters_alloc(),
                                                                              [](AVCodecParameters* p) {
                                                                                  avcodec_parameters_free(&p);
                                                                              });
        ASSERT_TRUE(par);
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_H264;
        const Bytes sps = sequenceSet();
        Bytes avcC;
        if (!c.inAvcC.empty()) {
            // Lengths of four bytes before each unit; one sequence parameter set.
            avcC = {1, sps[1], sps[2], sps[3], 0xff, 0xe1, 0, uint8_t(sps.size())};
            avcC.insert(avcC.end(), sps.begin(), sps.end());
            avcC.push_back(uint8_t(c.inAvcC.size()));
            for (const Bytes& pps : c.inAvcC) {
                avcC.insert(avcC.end(), {0, uint8_t(pps.size())});
                avcC.insert(avcC.end(), pps.begin(), pps.end());
            }
            par->extradata = static_cast<uint8_t*>(av_mallocz(avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            ASSERT_TRUE(par->extradata);
            std::copy(avcC.begin(), avcC.end(), par->extradata);
            par->extradata_size = int(avcC.size());
        }
        moviepackets::ReferenceFinder finder(par.get());
        // Each unit after a length of four bytes where avcC says so, else after a start code.
        Bytes packet;
        std::vector<Bytes> units = c.inPackets;
        if (avcC.empty())
            units.insert(units.begin(), sps);
        units.push_back(pSlice(5, 0, 7));
        for (const Bytes& u : units) {
            packet.insert(packet.end(), {0, 0, 0, uint8_t(avcC.empty() ? 1 : u.size())});
            packet.insert(packet.end(), u.begin(), u.end());
        }
        EXPECT_EQ(finder.frameNum(packet.data(), int(packet.size())), 7);
        EXPECT_EQ(finder.withoutCabac(), c.withoutCabac);
    }
}

} // namespace
