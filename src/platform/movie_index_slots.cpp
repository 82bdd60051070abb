// The reference slots of an AV1 stream (see movie_index_slots.h): its sequence and frame
// headers read as far as the slots each frame refers to and fills, and which frames a loss
// or a damaged packet reaches through them.
#include "platform/movie_index_slots.h"

#include "platform/movie_index_bits.h"

#include <algorithm>
#include <iterator>

namespace movieslots {

namespace {

// Only these OBU types are acted on: a frame OBU carries its frame header first, so readObus reads
// it exactly as a bare frame header.
enum ObuType { kSequenceHeader = 1, kFrameHeader = 3, kFrame = 6 };
enum FrameType { kKeyFrame = 0, kInterFrame = 1, kIntraOnlyFrame = 2, kSwitchFrame = 3 };
// The count of 3-bit slot indices read when short signalling is off.
constexpr int kRefsPerFrame = 7;

using movieindex::Bits;

} // namespace

// Fields that are not needed are still read, so that the bit position stays right. The result goes
// to *seq only when nothing ran short, so a truncated header leaves the earlier sequence in place.
bool readSequence(const uint8_t* data, int size, Sequence* seq)
{
    Bits b{data, size};
    Sequence s;
    b.f(3);   // seq_profile
    b.f(1);   // still_picture
    s.reducedStill = b.flag();
    int bufferDelayBits = 0;
    // A reduced still picture has one operating point with idc 0 and no decoder model, so
    // frameHeader's removal-time loop visits it and reads nothing.
    if (s.reducedStill) {
        b.f(5);   // seq_level_idx[0]
        s.operatingPointIdc = {0};
        s.modelForPoint = {false};
    } else {
        if (b.flag()) {   // timing_info_present_flag
            b.f(32);      // num_units_in_display_tick
            b.f(32);      // time_scale
            s.equalPictureInterval = b.flag();
            if (s.equalPictureInterval)
                b.uvlc();
            s.decoderModel = b.flag();
            if (s.decoderModel) {
                bufferDelayBits = int(b.f(5)) + 1;
                b.f(32);   // num_units_in_decoding_tick
                s.removalTimeBits = int(b.f(5)) + 1;
                s.presentationTimeBits = int(b.f(5)) + 1;
            }
        }
        const bool initialDelay = b.flag();
        const int points = int(b.f(5)) + 1;
        // The loop stops once the bits run out. operatingPointIdc and modelForPoint always grow
        // together, because frameHeader indexes them by the same op.
        for (int i = 0; i < points && !b.over; ++i) {
            s.operatingPointIdc.push_back(int(b.f(12)));
            if (b.f(5) > 7)   // seq_level_idx
                b.f(1);       // seq_tier
            bool model = false;
            // `model` is set only when the sequence has a decoder model; otherwise it stays false.
            if (s.decoderModel && (model = b.flag())) {
                b.f(bufferDelayBits);   // decoder_buffer_delay
                b.f(bufferDelayBits);   // encoder_buffer_delay
                b.f(1);                 // low_delay_mode_flag
            }
            s.modelForPoint.push_back(model);
            if (initialDelay && b.flag())
                b.f(4);
        }
    }
    const int widthBits = int(b.f(4)) + 1;
    const int heightBits = int(b.f(4)) + 1;
    b.f(widthBits);
    b.f(heightBits);
    s.frameIds = !s.reducedStill && b.flag();
    if (s.frameIds) {
        // Example: fields 5 and 2 give deltaFrameIdBits 7 and frameIdBits 2+1+7 = 10.
        s.deltaFrameIdBits = int(b.f(4)) + 2;
        s.frameIdBits = int(b.f(3)) + 1 + s.deltaFrameIdBits;
    }
    b.f(3);   // use_128x128_superblock, enable_filter_intra, enable_intra_edge_filter
    if (!s.reducedStill) {
        b.f(4);   // interintra, masked compound, warped motion, dual filter
        s.orderHints = b.flag();
        if (s.orderHints)
            b.f(2);   // enable_jnt_comp, enable_ref_frame_mvs
        // 2 means the frame header carries its own flag; otherwise the sequence fixes it at 0 or
        // 1. forceIntegerMv is read only when screen content can be on, and frameHeader uses it
        // only then.
        s.forceScreenContent = b.flag() ? 2 : int(b.f(1));
        if (s.forceScreenContent > 0)
            s.forceIntegerMv = b.flag() ? 2 : int(b.f(1));
        if (s.orderHints)
            s.orderHintBits = int(b.f(3)) + 1;
    }
    if (b.over)
        return false;
    s.known = true;
    *seq = s;
    return true;
}

// With no configuration the sequence stays unknown, and every frame header reads as unparsed until
// a packet brings a sequence header.
HeaderReader::HeaderReader(const uint8_t* extra, int size)
{
    if (!extra || size <= 0)
        return;
    // An av1C record: a marker bit and version, three bytes more, then the OBUs.
    if ((extra[0] & 0x80) && size >= 4) {
        // An av1C record sets the top bit of its first byte, where a bare OBU header has its
        // forbidden bit clear, so that bit tells the two apart.
        extra += 4;
        size -= 4;
    }
    // Only the sequence header matters here; any frames in the configuration are dropped.
    Unit ignored;
    readObus(extra, size, &ignored);
}

Unit HeaderReader::read(const uint8_t* data, int size)
{
    Unit unit;
    readObus(data, size, &unit);
    if (unit.frames.empty()) {
        // Nothing read: a packet that may have filled any slot with anything.
        unit.frames.push_back(FrameHeader{});
        std::fill(std::begin(m_slotHint), std::end(m_slotHint), -1);
        std::fill(std::begin(m_slotKey), std::end(m_slotKey), false);
    }
    // The last shown or unparsed frame decides. An unparsed one gives -1, which keeps Slots::set
    // from checking hints across it.
    for (const FrameHeader& f : unit.frames)
        if (f.shown || !f.parsed)
            unit.shownHint = f.parsed ? f.orderHint : -1;
    return unit;
}

void HeaderReader::readObus(const uint8_t* data, int size, Unit* unit)
{
    int at = 0;
    // Each OBU is a header byte, an extension byte when bit 2 is set, then a LEB128 size when bit
    // 1 is set. A header that runs out ends the walk.
    while (at < size) {
        const uint8_t h = data[at++];
        if (h & 0x80)
            return;   // forbidden bit: not an OBU
        const int type = (h >> 3) & 15;
        int temporalId = 0, spatialId = 0;
        if (h & 4) {
            if (at >= size)
                return;
            temporalId = data[at] >> 5;
            spatialId = (data[at] >> 3) & 3;
            ++at;
        }
        // With no size field, the OBU takes the rest of the packet.
        int64_t length = size - at;
        if (h & 2) {
            length = 0;
            for (int i = 0;; ++i) {
                if (at >= size || i == 8)
                    return;
                const uint8_t byte = data[at++];
                // Seven bits per byte, least significant first, at most eight bytes; for example
                // 0x96 0x01 gives 0x16 + (1 << 7) = 150.
                length |= int64_t(byte & 0x7F) << (7 * i);
                if (!(byte & 0x80))
                    break;
            }
        }
        // A size past the end is cut to the bytes present, so a truncated last OBU is still read
        // as far as it goes.
        const int n = static_cast<int>(std::min<int64_t>(length, size - at));
        if (type == kSequenceHeader) {
            readSequence(data + at, n, &m_seq);
        } else if (type == kFrameHeader || type == kFrame) {
            const FrameHeader f = frameHeader(data + at, n, temporalId, spatialId);
            // After an unreadable frame header, what any slot holds is unknown.
            if (!f.parsed) {
                std::fill(std::begin(m_slotHint), std::end(m_slotHint), -1);
                std::fill(std::begin(m_slotKey), std::end(m_slotKey), false);
            }
            unit->frames.push_back(f);
        }
        at += n;
    }
}

// The uncompressed header up to ref_frame_idx; the slots' order hints and kinds kept as it
// fills them, for the frames shown again from them.
FrameHeader HeaderReader::frameHeader(const uint8_t* data, int size, int temporalId, int spatialId)
{
    FrameHeader f;
    // Without a sequence header, nothing can be read: the frame is returned unparsed.
    if (!m_seq.known)
        return f;
    Bits b{data, size};
    int type = kKeyFrame;
    bool errorResilient = true;
    // A reduced still picture is always a shown key frame with error resilience, so it falls
    // through with those defaults.
    if (m_seq.reducedStill) {
        f.shown = true;
    } else {
        f.showExisting = b.flag();
        if (f.showExisting) {
            f.shownSlot = static_cast<uint8_t>(b.f(3));
            if (b.over)
                return FrameHeader{};
            f.parsed = true;
            f.shown = true;
            // shownSlot is three bits, so it is always a valid slot; its hint is -1 when the slot
            // was forgotten.
            f.orderHint = m_slotHint[f.shownSlot];
            // A key frame shown again fills every slot with itself.
            if (m_slotKey[f.shownSlot]) {
                f.key = true;
                std::fill(std::begin(m_slotHint), std::end(m_slotHint), f.orderHint);
                std::fill(std::begin(m_slotKey), std::end(m_slotKey), true);
            }
            return f;
        }
        type = int(b.f(2));
        f.shown = b.flag();
        if (f.shown && m_seq.decoderModel && !m_seq.equalPictureInterval)
            b.f(m_seq.presentationTimeBits);
        if (!f.shown)
            b.f(1);   // showable_frame
        // Error resilience is implied for switch frames and shown key frames. Only otherwise does
        // the short-circuit read the flag.
        errorResilient = type == kSwitchFrame || (type == kKeyFrame && f.shown) || b.flag();
    }
    f.key = type == kKeyFrame;
    f.intra = type == kKeyFrame || type == kIntraOnlyFrame;
    b.f(1);   // disable_cdf_update
    const bool screenContent = m_seq.forceScreenContent == 2 ? b.flag() : m_seq.forceScreenContent != 0;
    if (screenContent && m_seq.forceIntegerMv == 2)
        b.f(1);   // force_integer_mv
    if (m_seq.frameIds)
        b.f(m_seq.frameIdBits);   // current_frame_id
    if (type != kSwitchFrame && !m_seq.reducedStill)
        b.f(1);   // frame_size_override_flag
    const int hintBits = m_seq.orderHints ? m_seq.orderHintBits : 0;
    // -1 when the sequence has no order hints; Slots::set then cannot check hints at all.
    f.orderHint = hintBits ? int(b.f(hintBits)) : -1;
    if (!f.intra && !errorResilient)
        b.f(3);   // primary_ref_frame
    if (m_seq.decoderModel && b.flag()) {   // buffer_removal_time_present_flag
        for (size_t op = 0; op < m_seq.operatingPointIdc.size(); ++op) {
            if (!m_seq.modelForPoint[op])
                continue;
            const int idc = m_seq.operatingPointIdc[op];
            // A removal time is present for a point with idc 0, or one whose idc holds this layer.
            // For example, idc 0x103 with temporalId 1 and spatialId 0 has bits 1 and 8 set, so it
            // is read.
            if (idc == 0 || (((idc >> temporalId) & 1) && ((idc >> (spatialId + 8)) & 1)))
                b.f(m_seq.removalTimeBits);
        }
    }
    // Switch frames and shown key frames fill every slot without signalling it. Other frames carry
    // eight refresh bits.
    f.refresh = type == kSwitchFrame || (type == kKeyFrame && f.shown) ? kAllSlots : static_cast<uint8_t>(b.f(8));
    if ((!f.intra || f.refresh != kAllSlots) && errorResilient && hintBits)
        for (int i = 0; i < kSlots; ++i)
            b.f(hintBits);   // ref_order_hint
    if (!f.intra) {
        // Short signalling makes the other references up from the slots' order hints:
        // any slot may be one.
        const bool shortSignalling = hintBits && b.flag();
        if (shortSignalling) {
            f.refers = kAllSlots;
        } else {
            for (int i = 0; i < kRefsPerFrame; ++i) {
                // Repeated indices set the same bit, so `refers` may have fewer than seven slots.
                f.refers |= static_cast<uint8_t>(1u << b.f(3));
                if (m_seq.frameIds)
                    b.f(m_seq.deltaFrameIdBits);   // delta_frame_id_minus_1
            }
        }
    }
    // Any overrun makes the whole header unparsed, and its refresh is not applied; readObus then
    // forgets every slot.
    if (b.over)
        return FrameHeader{};
    f.parsed = true;
    for (int s = 0; s < kSlots; ++s)
        if (f.refresh & (1u << s)) {
            m_slotHint[s] = f.orderHint;
            m_slotKey[s] = f.key;
        }
    return f;
}

// Rebuilds every member from `units`. A reset is a parsed intra frame, not shown again from a
// slot, that fills every slot; the last one in a packet decides.
void Slots::set(std::vector<Unit> units, int orderHintBits, const std::vector<int>& shownAt, const std::set<int>& gaps)
{
    m_units = std::move(units);
    m_losses.clear();
    m_resetAt.assign(m_units.size(), 0);
    int reset = 0;
    int previous = -1;
    // Example: 7 hint bits give wrap 128. With 0 there are no hints, and only `gaps` marks losses.
    const int wrap = orderHintBits > 0 ? 1 << orderHintBits : 0;
    for (int p = 0; p < static_cast<int>(m_units.size()); ++p) {
        const Unit& u = m_units[p];
        for (const FrameHeader& f : u.frames)
            if (f.parsed && f.intra && !f.showExisting && f.refresh == kAllSlots)
                reset = p;
        m_resetAt[p] = reset;
        if (previous >= 0) {
            const int before = m_units[previous].shownHint;
            bool lost = gaps.count(p) > 0;
            if (wrap && u.shownHint >= 0 && before >= 0) {
                // Each packet shows one frame, in order: a skipped hint is a lost packet.
                // A step in the timestamps over frames the hints do not skip is a camera's
                // dropped frame, which the encoder never saw; unless it spans a whole wrap
                // of the hints.
                const bool held = p < static_cast<int>(shownAt.size()) && shownAt[p] >= 0 && shownAt[previous] >= 0
                                  && shownAt[p] - shownAt[previous] - 1 >= wrap - 1;
                // With wrap 128, hints 127 then 0 pass. Shown frames 10 then 140 give 140-10-1 =
                // 129 >= 127, so the packet counts as lost even though its hint steps by one.
                lost = u.shownHint != (before + 1) % wrap || held;
            }
            if (lost)
                m_losses.insert(p);
        }
        // The first packet has no previous one and is never a loss.
        previous = p;
    }
}

bool Slots::reached(int t, const std::set<int>& bad) const
{
    if (t < 0 || t >= static_cast<int>(m_units.size()))
        return false;
    const int from = m_resetAt[t];
    // upper_bound skips a loss at the reset packet itself, since the reset refills every slot.
    const auto lossAfter = m_losses.upper_bound(from);
    const bool lostSince = lossAfter != m_losses.end() && *lossAfter <= t;
    const auto badFrom = bad.lower_bound(from);
    // With no loss and no bad packet from the reset through t, nothing can reach t, so the walk is
    // skipped.
    if (!lostSince && (badFrom == bad.end() || *badFrom > t))
        return false;
    uint8_t damaged = 0;   // slots whose pictures hold damage
    uint8_t keys = 0;      // slots holding a key frame
    bool shownDamaged = false;
    for (int p = from; p <= t; ++p) {
        // A loss at `from` is not counted, because the reset there fills every slot.
        if (p > from && m_losses.count(p))
            damaged = kAllSlots;   // what the lost packets filled, nobody knows
        const bool badPacket = bad.count(p) > 0;
        // Reset for each packet, so only packet t's frames decide the result; a bad packet is
        // damaged whatever its frames refer to.
        shownDamaged = badPacket;
        for (const FrameHeader& f : m_units[p].frames) {
            bool hit = badPacket;
            // An unparsed frame is taken to refer to and fill every slot: all slots become damaged
            // or all become clean, and no slot is known to hold a key.
            if (!f.parsed) {
                hit = hit || damaged;
                damaged = hit ? kAllSlots : 0;
                keys = 0;
            } else if (f.showExisting) {
                // A key frame shown again refills every slot with itself, so its damage, or its
                // lack of it, spreads to all eight.
                hit = hit || (damaged & (1u << f.shownSlot));
                if (keys & (1u << f.shownSlot)) {
                    damaged = hit ? kAllSlots : 0;
                    keys = kAllSlots;
                }
            } else {
                // Example: damaged 0b0010, refers 0b0011, refresh 0b0100 gives a hit and damaged
                // 0b0110. An intra frame refers to nothing, so only a bad packet hits it.
                hit = hit || (damaged & f.refers);
                damaged = static_cast<uint8_t>(hit ? damaged | f.refresh : damaged & ~f.refresh);
                keys = static_cast<uint8_t>(f.key ? keys | f.refresh : keys & ~f.refresh);
            }
            // A hidden frame marks only its slots; the result follows the shown frames and the
            // unparsed ones.
            if (f.shown || !f.parsed)
                shownDamaged = shownDamaged || hit;
        }
    }
    return shownDamaged;
}

} // namespace movieslots
