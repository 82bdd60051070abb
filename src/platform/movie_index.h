#pragma once
// The table of a video stream's packets, built once at open from what the demuxer says of
// each packet, with no decoding: which packet is frame k (presentation order on the
// stream's frame grid, holes where frames were lost), the rate of that grid, which packets
// are the second field of a frame, which a seek may start from, and which the container
// found damaged. Everything here works on plain lists, so every rule can be tried on a
// made-up list of packets.
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace movieindex {

// A timestamp the stream does not give (FFmpeg's AV_NOPTS_VALUE).
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

struct Ratio {
    int num = 0;
    int den = 1;
};

double toDouble(Ratio q);
bool usableRate(Ratio q);

// How a packet's picture is coded, as the codec's parser tells (FFmpeg's
// AV_PICTURE_STRUCTURE_* values).
enum Structure : uint8_t { kUnknownStructure = 0, kTopField = 1, kBottomField = 2, kFramePicture = 3 };

struct Packet {
    int64_t pts = kNoTime;
    int64_t dts = kNoTime;
    int64_t pos = -1;
    int size = 0;
    int frame = -1;       // presentation index; -1: decoded but never shown (edit lists)
    bool key = false;
    bool foreign = false; // not a frame of the stream (a damaged stretch read as a packet)
    bool corrupt = false; // the demuxer found its data damaged or cut short
    // Its slices hold bytes no encoder writes (zeros where an emulation prevention byte
    // belongs; see malformedSlices), or it holds an access unit without a slice (see
    // ReferenceFinder::pictureMerged). Apart from `corrupt`, which a transport stream's
    // pieces rewrite (see flagDamagedPieces).
    bool malformed = false;
    // It carries the MD5 of its own picture (HEVC's decoded picture hash): a picture of it
    // that comes out unchecked was not decoded whole (see MovieDecoder::hashUnchecked).
    bool pictureHash = false;
    // Other frames may be predicted from it; false only where its data say it is not a
    // reference (an H.264 picture with nal_ref_idc 0, an MPEG B-picture).
    bool reference = true;
    // Decoding may start here as from the start of the file: not an H.264 I-picture of an
    // open GOP (only an IDR picture is), nor an HEVC key picture other than an IDR one.
    bool cleanStart = true;
    int frameNum = -1;    // H.264's frame number (see FrameNumbers); -1: not known
    int orderCount = -1;  // H.264's order count of a frame (pic_order_cnt_lsb); -1: not known
    // A recovery point of a stream refreshed bit by bit (H.264's intra refresh), or decoded
    // after one and before its refresh has completed: its picture is predicted from those
    // before the recovery point, and a decoder started there gives no true picture of it,
    // as it gives none of an open group's leading pictures.
    bool refreshing = false;
    // A key packet that is a recovery point of such a stream (not an IDR picture): what its
    // refresh has not yet reached is predicted from the pictures before it, so damage there
    // can reach the pictures after the refresh completes.
    bool recoveryPoint = false;
    // A recovery point no decode can begin at. H.264's decoder, made anew or flushed, fills
    // a gap in the frame numbers before the first picture with stand-ins for the pictures
    // it refers to; with frame number 0 there is no gap, so it has no reference for the
    // picture, drops its slices, and the refresh never completes (every eighth recovery
    // point of x264's intra refresh at keyint 10: its group and the next refresh's told ok
    // with the wrong pictures). Its group is decoded on from the group before.
    bool noFreshStart = false;
    // A recovery point whose refresh no picture completes before the clip ends (or before an
    // IDR picture starts afresh): a decoder started there counts none of its pictures as
    // recovered, and gives none. Where its group is damaged, it is decoded on from the
    // group before, as one no decode can begin at.
    bool refreshUnfinished = false;
};

// A piece of the stream as the container holds it (an MPEG transport stream's PES packet),
// read without the parser that cuts the stream into pictures: where it starts in the file,
// and whether the demuxer found its data damaged or cut short.
struct Piece {
    int64_t pos = -1;
    bool corrupt = false;
};

// An entry of the file's own index of the stream.
struct IndexEntry {
    int64_t pos = -1;
    int64_t ts = kNoTime;
    int size = 0;
};

// What the stream says of its timing.
struct StreamTiming {
    Ratio timeBase{1, 1};
    Ratio realRate;            // the demuxer's guess of the lowest rate all timestamps fit
    Ratio avgRate;             // frames over duration
    bool intraOnly = false;    // the codec has no references between frames
    // The container gives no decode times (Matroska): the demuxer makes them up from the
    // presentation times.
    bool guessedDecodeTimes = false;
};

struct PacketIndex {
    std::vector<Packet> packets;   // decode order
    std::vector<int> decodeOf;     // presentation index -> decode index; -1: a missing frame
    std::vector<int> keys;         // decode indices of key packets, ascending
    bool orderUnknown = false;     // no timestamps to give the presentation order
    bool intraOnly = false;        // every frame a picture of its own (no references)
    std::vector<int> secondFields; // packets that are the second field of a frame
    std::vector<bool> secondFieldKeys;
    double rate = 0;               // of the frame grid
    double streamRate = 0;         // as the stream gives it, before fields were paired
    bool variableRate = false;     // timestamps off the grid of any constant rate
    // Packets that follow a packet lost from the file in decode order (see findLosses).
    std::set<int> lostBefore;
    // How many packets before the one noted in lostBefore the lost packet may truly have
    // been decoded: none where the container gives decode times.
    int lossesLateBy = 0;
    // Of lostBefore, the packets decoded right after a lost reference picture, where the
    // stream's own numbering tells it (see referencesLostByNumbers and
    // referencesLostByFrameNumbers); a step the numbering does not tell is a camera's
    // dropped frame unless the decoder says otherwise.
    std::set<int> lostReferences;
    // Where H.264's frame numbers wrap; 0 where they are not known.
    int frameNumWrap = 0;
    // How many reference frames H.264's decoder holds; 0 where not known.
    int referenceFrames = 0;
    // Where H.264's order counts wrap; 0 where they are not known.
    int orderCountWrap = 0;
    // An H.264 stream some of whose pictures are coded without CABAC (see
    // MovieDecoder::sendNow).
    bool withoutCabac = false;
    // First and last timestamp of a file index that lists every frame; kNoTime without.
    int64_t indexFirst = kNoTime;
    int64_t indexLast = kNoTime;
    // The frames that index lists where packets past the last one read were lost; 0 where
    // none were, or where there is no such index.
    int indexFrames = 0;
    // Where the container's header says the stream ends (the end of its last frame), in its
    // time base; kNoTime where it tells none. Frames it claims past the last one read were
    // lost at the end: holes on the grid where the grid places them.
    int64_t claimedEnd = kNoTime;
    // The frames the header claims where they are more than the table holds and could not
    // be placed (a variable rate, or a claim too far past what the file holds to be taken
    // frame by frame); 0 otherwise.
    int framesClaimed = 0;

    // Marks as second fields the field pictures that complete a frame; `structures` has
    // one entry for each packet.
    void pairFields(const std::vector<uint8_t>& structures);
    // Marks the packets each recovery point's refresh takes (see Packet::refreshing);
    // `recovery` has one entry for each packet: the number of frames its recovery point
    // says the refresh takes, -1 where it is none. Needs the frame numbers. A recovery point
    // met before the refresh from the one before has completed is taken for no key frame.
    void markRefreshes(const std::vector<int>& recovery);
    // The frame number a reference picture at packet t takes, one past the last reference
    // picture's before it whose number is known; -1 where there is none.
    int numberAfterReferenceBefore(int t) const;
    // The decoder shows each field as a picture of its own: so does the table.
    void unpairFields(const StreamTiming& timing);

    // Numbers the packets by the file's index where it lists every frame (see the .cpp).
    void renumberByIndex(std::vector<IndexEntry> entries);

    // Puts the shown packets in presentation order on the frame grid; false when no packet
    // is shown.
    bool orderPackets(const StreamTiming& timing);

    // Frame k is shown[k], or with `place` (one more entry than shown: the frame count)
    // shown[i] is frame place[i] and the frames between are holes.
    void setOrder(const std::vector<int>& shown, const std::vector<int>& place = {});

    // The packets are known by what the demuxer says when it reads them again.
    void buildLookup();
    // Decode index of the packet the demuxer gave, or -1 when it cannot be told: by its
    // byte position where positions are known and unique, else by its timestamps.
    // Position first, because some demuxers compute missing timestamps from what they
    // read before, which differs after a seek.
    int lookup(int64_t pos, int64_t dts, int64_t pts) const;

    // Packets the demuxer flagged, whose slices are malformed, or whose data `intact`
    // (given a byte position) finds damaged, in decode order.
    std::vector<int> failedChecks(const std::function<bool(int64_t)>& intact) const;

    // Puts the demuxer's damage flags on the packets whose data lie in the damaged pieces
    // of `pieces` (all of the stream's, in file order; see the .cpp). False, and nothing
    // changed, where the positions do not tell which packets those are.
    bool flagDamagedPieces(const std::vector<Piece>& pieces);

    // The place in `keys` of the key packet that opens packet t's group in decode order
    // (the last key packet at or before t); -1 for a packet before the first key packet.
    int groupSlotOf(int t) const;
    // The packet after the last of group `slot`: the next key frame, or the table's end.
    int groupEnd(int slot) const
    {
        return slot + 1 < static_cast<int>(keys.size()) ? keys[slot + 1] : static_cast<int>(packets.size());
    }

    // Whether a picture from packet t is damaged, given the damaged packets decoded: t
    // itself, or a reference frame decoded before it since the key frame its damage can
    // come from (see damageFromKey).
    bool tainted(int t, const std::set<int>& damaged) const;
    // Packet d is one of an open group's leading pictures (shown before its key frame,
    // decoded after it) and t's picture is shown from that key frame on: d cannot reach it.
    bool leadsPast(int d, int t) const;
    // The key packet from which damage decoded before packet t can reach t's picture: the
    // last key frame from which t is shown on, or where that is a recovery point of an intra
    // refresh, the key frame before it (a refresh cleans only what it reaches, and a damaged
    // refresh or one read from damaged pictures is not told apart by the decoder); -1 for
    // none.
    int damageFromKey(int t) const;

    // The first packet in (from, to] before which H.264's frame numbers skip: reference
    // pictures were lost right before it in decode order. -1 where none does, or where the
    // numbers are not known.
    int referencesLostBefore(int from, int to) const;
    // Of the losses the timestamps show (lostBefore), those of reference pictures, where
    // H.264's frame numbers skip right there: the packet decoded after each such loss.
    // Empty where the numbers are not known.
    std::set<int> referencesLostByFrameNumbers() const;
    // Two pictures of group `slot` decoded one after the other are counted in another order
    // than they are shown: a damaged slice header gave one another order count. False where
    // the counts are not known.
    bool orderCountsOutOfTurn(int slot) const;
    // Packets a < b, both shown, are counted in the other order than they are shown.
    bool countedOutOfOrder(int a, int b) const;
    // How many of the packets decoded around t in its group, `except` aside, are counted in
    // the other order against t than they are shown.
    int countedOutOfOrderWith(int t, int except) const;
    // The H.264 packets whose order count is out of turn with the pictures shown around them.
    std::set<int> countsOutOfTurn() const;
    // The step by which the order counts of the packets `around` (`except` aside) follow the
    // frames they show, where each of them keeps it and enough of them are there to tell it;
    // 0 otherwise.
    int countStep(const std::vector<int>& around, int except) const;
    // Packet t's order count is off the step the pictures decoded around it keep, and it alone
    // (see the .cpp).
    bool aloneOffTheStep(int t) const;
    // Reference packet t is numbered out of turn where the references around it count on
    // as though it were not (see the .cpp): its own header was damaged, no picture lost.
    bool numberedOutOfTurn(int t) const;

    // The last key packet at or before t from which t is shown on (an open group's
    // leading pictures are shown from the key frame before their own); -1 for none.
    int shownFromKey(int t) const;

private:
    // Packets without a time of their own, taken off the grid or put in its holes (see
    // movie_index_strays.cpp).
    std::vector<int> strays(const std::vector<int>& shown) const;
    bool setStraysAside(std::vector<int>* shown, std::vector<int>* aside);
    void placeStrays(const std::vector<int>& aside, std::vector<int>* shown, std::vector<int>* place);
    void fitGrid(const std::vector<int>& shown, const StreamTiming& timing);
    static double rounding(const StreamTiming& timing);
    static double claimBound(size_t shown);
    bool decodedOnGrid(double perFrame) const;
    void findLosses(const StreamTiming& timing);
    double gridError(const std::vector<int>& shown, const StreamTiming& timing, double r) const;
    bool steadyRate(const std::vector<int>& shown, const StreamTiming& timing) const;
    void useMeanRate(const std::vector<int>& shown, const StreamTiming& timing);
    std::vector<int> gridSlots(const std::vector<int>& shown, const StreamTiming& timing, bool* onGrid,
                               double* offGrid) const;

    std::unordered_map<int64_t, int> byPos;
    std::map<std::pair<int64_t, int64_t>, int> byTimes;   // (dts, pts)
};

// Matroska files may carry a CRC-32 of each cluster (FFmpeg and other muxers write one),
// which the demuxer does not check. Flipped bits in a frame of a codec with arithmetic
// coding decode without a word from the decoder into a wrong picture; the checksum tells.
// The clusters are found by walking the file's top-level elements once; each cluster's
// checksum is computed the first time one of its frames is asked about.
class ClusterChecks {
public:
    void scan(const QString& path);
    // False for a position inside a cluster whose checksum fails.
    bool intact(int64_t pos);

private:
    struct Cluster {
        enum State { Unknown, Good, Bad };
        int64_t start = 0, checked = 0, end = 0;
        uint32_t crc = 0;
        State state = Unknown;
    };

    static bool topLevel(uint32_t id);
    bool element(int64_t at, uint32_t* id, int64_t* length, int64_t* body);
    uint32_t sum(int64_t from, int64_t to);

    QFile file;
    std::vector<Cluster> clusters;
};

} // namespace movieindex
