#pragma once
// What the decoder session's opening holds (see MovieDecoder::Opening): for the parts of
// the session that build it (movie_decoder_open.cpp, movie_decoder_table.cpp) and no other.
#include "platform/movie_decoder.h"
#include "platform/movie_decoder_tape.h"
#include "platform/movie_index_chunks.h"
#include "platform/movie_index_numbers.h"

#include <QString>

#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

struct AVCodecParameters;

inline auto MovieDecoder::learntAtOpening()
{
    return std::tie(m_stream, m_timeBaseNum, m_timeBaseDen, m_codec, m_width, m_height, m_scaledWidth, m_scaledHeight,
                    m_aspectNum, m_aspectDen, m_turn, m_sourceWidth, m_sourceHeight, m_seekByDts, m_conceals,
                    m_slicedPictures, m_solo,
                    m_threads, m_startOver, m_brokenPackets, m_checksumFailed, m_complained, m_badPackets,
                    m_lostReferences, m_damagedGroups, m_settledGroups, m_toldBefore, m_continuedGroups,
                    m_sentBefore, m_missing, m_damaged, m_damagedInFile, m_checksumOnly,
                    m_counters);
}

namespace moviedecoderopening {

// The values of a tuple of references, as a type.
template <typename... T>
std::tuple<std::decay_t<T>...> valuesOf(const std::tuple<T&...>&);

} // namespace moviedecoderopening

struct MovieDecoder::Opening {
    movieindex::PacketIndex table;
    movieindex::StreamTiming timing;
    movieslots::Slots av1Slots;
    QString path;
    decltype(moviedecoderopening::valuesOf(std::declval<MovieDecoder&>().learntAtOpening())) learnt;
    bool clearBuffers = false;
    // The stream's parameters as the opening's probe found them.
    std::shared_ptr<const AVCodecParameters> params;
    // What each packet's picture header tells of pictures lost before it (MPEG-1/2 numbers,
    // MPEG-4 part 2 rounding), kept from reading the table until the steps in its decode
    // times are known (see findNumberedLosses).
    std::vector<movieindex::PictureNumber> numbers;
    std::vector<movieindex::Rounding> roundings;
    // What each MPEG-4 part 2 packet's picture header says of its time, and the ticks of a
    // second its clock counts (0: not known), for placing the pictures of an AVI (see
    // learnOrder).
    std::vector<movieindex::VopTime> vopTimes;
    int vopResolution = 0;
    // Each packet's presentation and decode time as an MPEG program or transport stream
    // gives it, kNoTime where it gives none and none made up, nullopt where the reading
    // that tells them gave no packet alike (see readOwnTimes); empty where not read.
    std::vector<std::optional<std::pair<int64_t, int64_t>>> ownTimes;
    // The damaged groups' decodes at opening, for the reading (see movie_decoder_tape.cpp):
    // taken by the sessions, which is why they are not fixed with the rest.
    std::shared_ptr<Tapes> tapes = std::make_shared<Tapes>();
};
