#pragma once
// Pictures' own numbers, read from their headers with no decoding, that tell a picture lost
// from the file from a camera's dropped frame, which the encoder never saw and so left no
// mark of. An MPEG-1/2 picture carries its place in display order within its group of
// pictures (temporal_reference), numbered over the pictures encoded; an MPEG-4 part 2
// P-picture is rounded the other way from the one before by encoders that turn it. Where
// the timestamps step over a frame, these tell whether a picture was lost there, and
// whether the pictures after it are predicted from it. Plain lists, so every rule can be
// tried on a made-up stream.
#include "platform/movie_index_bits.h"

#include <cstdint>
#include <optional>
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
// the timestamps do not show) is left as the timestamps tell it. `groupPictures`: the
// pictures every group holds (see picturesPerGroup), by which a group that lost its last
// pictures leaves the numbers past its largest out; 0 where not known.
std::set<int> referencesLostByNumbers(const std::vector<PictureNumber>& pictures, const std::set<int>& gaps,
                                      int groupPictures = 0);

// The presentation time of packet `i`, a picture whose container gave it none, by its
// number within its group of pictures: `times` the presentation time of every packet
// (nullopt where none), `step` a frame's. The pictures of its group shown nearest before
// and after it that have times place it where their times step as their numbers do (no
// frame dropped between them); after its group's last picture, the next group's first.
// Where the times step further, a frame was dropped there, and the picture may lie in any
// of the slots between them: nothing is told. In a group that ends the stream with no
// picture shown after it, it follows the one before.
std::optional<int64_t> timeByNumber(const std::vector<PictureNumber>& pictures,
                                    const std::vector<std::optional<int64_t>>& times, int i, int64_t step);

// The presentation times of a stream's pictures by their places in display order, which
// their groups and numbers give (a group's pictures are shown after the group before it's,
// in the order of their numbers, the numbers counting every picture encoded): a program
// stream times only the pictures that start a packet of its own, and a demuxer that counts
// the pictures after the last time given makes up a time one frame a picture, which a
// camera's dropped frame among them turns into another frame's. `times` and `decodeTimes`:
// each packet's presentation and decode time as the container gives it (nullopt where it
// gives none, none made up), `step` a frame's. A picture is placed between the nearest
// pictures before and after it in display order that have times, where their times step as
// their places do: no frame was dropped between them. Where they step further, the drop
// may lie on either side of the picture, and nothing is told. Besides its own time, a
// reference picture is shown at the decode time of the reference decoded after it, where
// the pictures between them in decode order are those shown between them. The pictures of
// the stream's last group (or the group before it) shown after the last time given follow
// it. Where a number comes again within a group, a group header was lost with its key
// picture: the places after it are not compared with those before. The result has one
// entry for each packet (a frame's second field takes its first field's; a packet before
// the first group header, or without a number, its own time).
std::vector<std::optional<int64_t>> timesByNumbers(const std::vector<PictureNumber>& pictures,
                                                   const std::vector<std::optional<int64_t>>& times,
                                                   const std::vector<std::optional<int64_t>>& decodeTimes,
                                                   int64_t step);

// What an MPEG-4 part 2 packet's picture header says of how its picture was rounded.
struct Rounding {
    char kind = 0;       // 'I', 'P' or 'B'; 0: another kind, not coded, several pictures or none read
    int rounding = -1;   // a P-picture's vop_rounding_type
};

// Reads the pictures of an MPEG-4 part 2 stream: the video object layer header, in the
// codec's configuration or in a packet, gives the length of the time each picture's header
// holds before its rounding.
class RoundingReader {
public:
    RoundingReader(const uint8_t* extra, int size);
    Rounding read(const uint8_t* data, int size);

private:
    VopLayer m_layer;   // its bits 0: no layer header read
};

// Packets, in decode order, decoded right after a lost P-picture where the pictures'
// rounding tells it. An encoder that turns the rounding of each P-picture the other way
// from the one before (FFmpeg's does, so that rounding does not drift one way) leaves two
// P-pictures in a row rounded alike only where an odd number of P-pictures between them
// was lost; a camera's dropped frame, never encoded, leaves the turns whole. Only a stream
// whose P-pictures all turn, where nothing was lost between them, is read so.
std::set<int> referencesLostByRounding(const std::vector<Rounding>& pictures, const std::set<int>& gaps);

} // namespace movieindex
