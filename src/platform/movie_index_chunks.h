#pragma once
// Where MPEG-4 part 2 pictures with B-pictures are shown, in an AVI that keeps no
// presentation times: each picture placed by the time its own header gives, checked
// against the places its chunk allows. The AVI muxer leaves an empty chunk for each frame
// the camera dropped before encoding, and a packet lost from the file leaves the same gap:
// a reference picture before such a gap is shown at one chunk before the next reference's,
// and which chunk of the gap that is the chunks cannot tell. Plain lists, so every rule
// can be tried on a made-up stream.
#include "platform/movie_index_bits.h"

#include <cstdint>
#include <vector>

namespace movieindex {

// What an MPEG-4 part 2 packet's picture header says of its time.
struct VopTime {
    char kind = 0;        // 'I', 'P', 'B' or 'S'; 0: none read, or several pictures in it
    int increment = -1;   // vop_time_increment: the time within its second; -1: not read
};

// Reads the pictures' times of an MPEG-4 part 2 stream; the video object layer header, in
// the codec's configuration or in a packet, gives the ticks of a second and the length of
// each picture's time.
class VopTimeReader {
public:
    VopTimeReader(const uint8_t* extra, int size);
    VopTime read(const uint8_t* data, int size);
    int resolution() const { return m_layer.resolution; }   // ticks of a second; 0: not known

private:
    VopLayer m_layer;
};

// A picture in decode order, by the chunk that holds it.
struct ChunkPicture {
    int64_t chunk;        // the chunk's number (its decode time), counting empty and lost ones
    char kind;            // 'B', 'R' (a reference) or '?' (its kind was damaged)
    int increment = -1;   // as VopTime
};

struct ChunkPlaces {
    std::vector<int> place;        // of each picture, from 0; -1: shown nowhere
    std::vector<char> unsettled;   // its place is not told by the evidence, or the evidence disagrees
    int count = 0;                 // frames, holes included
};

// Places the pictures: a B-picture one chunk before its own, a reference one chunk before
// the next reference's, which is any empty chunk before the next picture known to be a
// reference. Where the headers' times step with the chunks (`ticksPerChunk` ticks of the
// `resolution`, as most B-pictures' times agree with their places), a picture goes to the
// one place its chunk allows that its time names; a picture whose time names none of them,
// or that is not read where its chunk allows several, is unsettled, shown at the place the
// kinds of pictures around the gaps make likeliest, or nowhere where another picture is
// there. False where the chunk numbers do not rise.
bool placeChunkPictures(const std::vector<ChunkPicture>& pictures, int resolution, int64_t ticksPerChunk,
                        ChunkPlaces* out);

} // namespace movieindex
