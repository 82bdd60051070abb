#pragma once
// Two readings of one MPEG program or transport stream, paired packet by packet: the
// table's, whose times the demuxer filled in, and one with nothing filled in, which tells
// the times the stream itself gives. The parser cuts both alike from the same bytes, so a
// packet is known in the other reading by where its data begin and how long it is. A plain
// list, so every way two readings may part can be tried on made-up ones.
#include <cstdint>
#include <vector>

namespace movieindex {

// Where a packet's data begin in the file (the demuxer's pos) and how many bytes it holds.
struct PieceAt {
    int64_t pos = -1;
    int size = 0;

    bool operator==(const PieceAt&) const = default;
};

// For each packet of `first`, the index of the packet of `second` that is the same piece of
// the file, or -1 where none is known to be. Both are in the order they were read. A packet
// one reading gives and the other does not (a piece of damage cut otherwise, a packet one
// of them dropped) is paired with nothing, and those around it still pair. Packets alike in
// place and size in a row pair only where both readings hold as many of them: where one
// holds fewer, which is which is not known, and none of them is paired. A packet with no
// position (pos < 0) pairs with nothing: the parser gives a picture the position of the
// container packet it begins in only together with that packet's times, so one without a
// position has no time of its own in either reading, and several of them in one container
// packet would be told apart by their sizes alone.
std::vector<int> pairReadings(const std::vector<PieceAt>& first, const std::vector<PieceAt>& second);

} // namespace movieindex
