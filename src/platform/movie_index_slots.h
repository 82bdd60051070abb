#pragma once
// The reference slots of an AV1 stream, read from its frame headers with no decoding. An
// AV1 frame refers to pictures kept in eight slots and may show a slot's picture again
// (show_existing_frame) instead of a picture of its own: SVT-AV1 decodes a frame early,
// hidden, and shows it from its slot some packets later. Where the packet that should have
// filled that slot was lost from the file, the decoder shows whatever the slot held before
// (another frame's picture, without a word), and so with every frame predicted from it.
// Which frames a loss or a damaged packet reaches is told by following the slots: what
// each frame refers to and which slots it fills. Plain lists, so every rule can be tried
// on a made-up stream.
#include <cstdint>
#include <set>
#include <vector>

namespace movieslots {

constexpr int kSlots = 8;
constexpr uint8_t kAllSlots = 0xFF;

// One frame header of a packet (an AV1 temporal unit may hold several: hidden frames
// decoded for later, then the frame it shows).
struct FrameHeader {
    // Read up to the slots it refers to; an unread one is taken to refer to and fill every
    // slot.
    bool parsed = false;
    bool showExisting = false;
    uint8_t shownSlot = 0;   // the slot shown again
    bool key = false;        // KEY_FRAME
    bool intra = false;      // refers to no slot (key or intra-only frame)
    bool shown = false;      // show_frame, or shown again from a slot
    uint8_t refresh = 0;     // the slots it fills
    uint8_t refers = 0;      // the slots it is predicted from
    int orderHint = -1;      // -1: not known
};

// What one packet holds, and the order hint of the frame it shows (-1: not known).
struct Unit {
    std::vector<FrameHeader> frames;
    int shownHint = -1;
};

// The sequence header fields the frame headers are read by.
struct Sequence {
    bool known = false;
    bool reducedStill = false;
    bool decoderModel = false;
    bool equalPictureInterval = false;
    int presentationTimeBits = 0;
    int removalTimeBits = 0;
    std::vector<int> operatingPointIdc;
    std::vector<bool> modelForPoint;
    bool frameIds = false;
    int frameIdBits = 0;
    int deltaFrameIdBits = 0;
    int forceScreenContent = 2;   // 2: chosen per frame
    int forceIntegerMv = 2;
    bool orderHints = false;
    int orderHintBits = 0;
};

// Reads the packets of an AV1 stream in decode order into Units. `extra` is the stream's
// codec configuration (an av1C record or bare OBUs), which carries the sequence header.
class HeaderReader {
public:
    HeaderReader(const uint8_t* extra, int size);
    Unit read(const uint8_t* data, int size);
    int orderHintBits() const { return m_seq.orderHints ? m_seq.orderHintBits : 0; }

private:
    void readObus(const uint8_t* data, int size, Unit* unit);
    FrameHeader frameHeader(const uint8_t* data, int size, int temporalId, int spatialId);

    Sequence m_seq;
    int m_slotHint[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool m_slotKey[kSlots] = {};
};

// The sequence header OBU's payload read into `seq`; false where it runs short.
bool readSequence(const uint8_t* data, int size, Sequence* seq);

// The slots of a whole stream: one Unit per packet of the table, in decode order.
class Slots {
public:
    bool empty() const { return m_units.empty(); }
    // `units` for every packet; `shownAt` each packet's frame on the grid (-1: none);
    // `gaps` the packets after a step in the timestamps (see PacketIndex::lostBefore),
    // taken as losses only where the order hints cannot tell.
    void set(std::vector<Unit> units, int orderHintBits, const std::vector<int>& shownAt, const std::set<int>& gaps);
    // Packets right after one lost from the file: where the order hints of the frames
    // shown skip one (each packet shows one frame, in order), or where a step in the
    // timestamps lies and the hints do not tell.
    const std::set<int>& losses() const { return m_losses; }
    // Whether the picture packet t shows may hold damage from a loss or from a packet of
    // `bad`: it comes from a slot filled, or from references filled, by a frame decoded
    // after a loss or from a bad packet since the last frame that refers to nothing and
    // fills every slot.
    bool reached(int t, const std::set<int>& bad) const;

private:
    std::vector<Unit> m_units;
    std::vector<int> m_resetAt;   // per packet: the last packet at or before it that resets every slot
    std::set<int> m_losses;
};

} // namespace movieslots
