#pragma once
// What the decoder did for a damaged group decoded at opening, kept for the reading that
// comes to the group (see movie_decoder_tape.cpp): for movie_decoder_tape.cpp and the
// opening that holds the tapes, and no other.
#include "platform/movie_decoder.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct MovieDecoder::Tape {
    // One call into the decoder: a packet sent (its table index), the drain, or a picture
    // asked for; what it returned, the picture it gave, what the decoder said during it,
    // the buffers it marked (see marksUnwritten) and its reorder depth after it.
    static constexpr int kDrain = -1;
    static constexpr int kReceive = -2;
    struct Call {
        int packet = kReceive;
        int skip = 0;
        int ret = 0;
        movieav::FramePtr picture;
        std::vector<std::pair<int64_t, Heard>> heard;
        std::vector<std::pair<int64_t, movieav::FramePtr>> marked;
        int reorder = 0;
    };
    int key = -1;
    bool clearBuffers = false;
    int64_t bytes = 0;
    std::vector<Call> calls;
};

// The tapes of an opening, by the key packet of their group, within a budget of bytes;
// each is taken by the first session whose reading comes to its group.
struct MovieDecoder::Tapes {
    std::mutex lock;
    std::map<int, std::unique_ptr<Tape>> byKey;
    int64_t bytes = 0;

    int64_t kept()
    {
        std::lock_guard<std::mutex> guard(lock);
        return bytes;
    }
};
