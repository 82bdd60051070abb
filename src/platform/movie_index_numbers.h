#pragma once
// MPEG-1/2 pictures' own numbers, read from their headers with no decoding: each picture
// carries its place in display order within its group of pictures (temporal_reference),
// numbered by the encoder over the pictures it encoded. A camera's dropped frame, which
// the encoder never saw, leaves no number out; a picture lost from the file does. Where
// the timestamps step over a frame, the numbers tell which it was, and whether the lost
// picture was one the pictures after it are predicted from. Plain lists, so every rule can
// be tried on a made-up stream.
#include <cstdint>
#include <set>
#include <vector>

namespace movieindex {

// What a packet's picture header says.
struct PictureNumber {
    int number = -1;         // temporal_reference; -1: no single picture read in the packet
    bool reference = true;   // an I- or P-picture
    bool intra = false;      // an I-picture
    bool groupStart = false; // led by a group of pictures header
};

// The picture header of an MPEG-1/2 packet (and the group header before it). A packet of
// two field pictures gives their frame's number; one of pictures of several numbers, or of
// a kind other than I, P or B, gives none.
PictureNumber mpegPictureNumber(const uint8_t* data, int size);

// Packets, in decode order, decoded right after a reference picture lost from the file,
// where the pictures' numbers tell it: `pictures` for every packet of the table, `gaps`
// the packets after a step in the timestamps (PacketIndex::lostBefore). A loss the
// numbers do not tell (no number left out, a group whose numbers make no sense, a step
// the timestamps do not show) is left as the timestamps tell it.
std::set<int> referencesLostByNumbers(const std::vector<PictureNumber>& pictures, const std::set<int>& gaps);

} // namespace movieindex
