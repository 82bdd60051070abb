// MPEG-4 part 2 pictures of an AVI placed by their own times and their chunks (see
// movie_index_chunks.h).
#include "platform/movie_index_chunks.h"

#include "platform/movie_index_bits.h"

#include <algorithm>
#include <map>

namespace movieindex {

namespace {

// How far past a picture the places its chunk allows are looked for: a gap of more chunks
// than that between two references is not one a camera or a damaged file leaves.
constexpr int kMostChunksAhead = 256;

// A stream whose pictures' times are read where this share of its B-pictures agree with
// their chunks (a few headers damaged by noise disagree).
constexpr int kAgreeingTenths = 9;

int64_t modulo(int64_t a, int64_t m)
{
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

} // namespace

VopTimeReader::VopTimeReader(const uint8_t* extra, int size)
{
    if (extra && size > 0)
        read(extra, size);
}

VopTime VopTimeReader::read(const uint8_t* data, int size)
{
    const VopHeader h = readVopHeader(data, size, &m_layer);
    // A header whose markers or time are off is damaged: its kind may be too.
    if (h.pictures != 1 || h.type < 0 || !h.timeRead || h.increment >= static_cast<uint32_t>(m_layer.resolution))
        return {};
    return {"IPBS"[h.type], static_cast<int>(h.increment)};
}

bool placeChunkPictures(const std::vector<ChunkPicture>& pictures, int resolution, int64_t ticksPerChunk,
                        ChunkPlaces* out)
{
    const int n = static_cast<int>(pictures.size());
    if (n == 0)
        return false;
    for (int i = 1; i < n; ++i)
        if (pictures[i].chunk <= pictures[i - 1].chunk)
            return false;
    const int64_t first = pictures.front().chunk;
    const int64_t last = pictures.back().chunk;
    if (last - first > 4 * static_cast<int64_t>(n) + kMostChunksAhead)
        return false;   // numbers no file of these pictures has

    // Every chunk, the empty and lost ones too (picture -1).
    struct Chunk {
        int64_t number;
        int picture;
        bool b;
        bool unknown;   // empty or lost, or its kind was damaged
    };
    std::vector<Chunk> chunks;
    std::vector<int> slotOf(n);
    std::map<int, int> runs;   // how often each number of B-pictures follows a reference
    int run = -1;
    for (int i = 0; i < n; ++i) {
        const ChunkPicture& p = pictures[i];
        if (!chunks.empty())
            for (int64_t lost = chunks.back().number + 1; lost < p.chunk; ++lost)
                chunks.push_back({lost, -1, false, true});
        slotOf[i] = static_cast<int>(chunks.size());
        chunks.push_back({p.chunk, i, p.kind == 'B', p.kind == '?'});
        if (p.kind == '?')
            continue;
        if (p.kind == 'B' && run >= 0) {
            ++run;
        } else if (p.kind != 'B') {
            if (run >= 0)
                ++runs[run];
            run = 0;
        }
    }
    if (runs.empty())
        return false;

    // The likeliest places where the chunks allow several: an empty chunk, or a picture
    // whose kind was damaged, is taken for a reference where as many B-pictures as the
    // stream mostly puts between two references came before it, for a B-picture otherwise.
    const int usual = std::max_element(runs.begin(), runs.end(), [](const auto& a, const auto& c) {
                          return a.second < c.second;
                      })->first;
    std::vector<char> asB(chunks.size());
    run = 0;
    for (size_t s = 0; s < chunks.size(); ++s) {
        asB[s] = chunks[s].unknown ? run < usual : chunks[s].b;
        run = asB[s] ? run + 1 : 0;
    }
    std::vector<int64_t> likeliest(n);
    int64_t nextReference = last + 1;
    for (size_t s = chunks.size(); s-- > 0;) {
        const int64_t at = (asB[s] ? chunks[s].number : nextReference) - 1 - first;
        if (!asB[s])
            nextReference = chunks[s].number;
        if (chunks[s].picture >= 0) {
            if (at < 0)
                return false;
            likeliest[chunks[s].picture] = at;
        }
    }

    // The places each picture's chunk allows: a B-picture's one; a reference's, one chunk
    // before any chunk up to the next picture known to be a reference that may hold the
    // next reference.
    const auto allowed = [&](int i) {
        std::vector<int64_t> places;
        const char kind = pictures[i].kind;
        const int s = slotOf[i];
        if (kind != 'R')
            places.push_back(chunks[s].number - 1 - first);
        if (kind == 'B')
            return places;
        bool reached = false;
        for (int a = s + 1; a < static_cast<int>(chunks.size()) && a <= s + kMostChunksAhead; ++a) {
            const Chunk& c = chunks[a];
            if (c.picture >= 0 && c.b)
                continue;
            places.push_back(c.number - 1 - first);
            if (c.picture >= 0 && !c.unknown) {
                reached = true;
                break;
            }
        }
        if (!reached && static_cast<int>(chunks.size()) - s <= kMostChunksAhead)
            places.push_back(last - first);   // the last reference: shown last
        return places;
    };

    // Where the times step with the chunks: the tick of place 0 within its second, as most
    // B-pictures' times tell it.
    bool timed = false;
    int64_t zero = 0;
    if (resolution > 0 && ticksPerChunk > 0 && ticksPerChunk < resolution) {
        std::map<int64_t, int> zeros;
        int read = 0;
        for (int i = 0; i < n; ++i)
            if (pictures[i].kind == 'B' && pictures[i].increment >= 0) {
                ++read;
                ++zeros[modulo(pictures[i].increment - (pictures[i].chunk - 1 - first) * ticksPerChunk, resolution)];
            }
        if (!zeros.empty()) {
            const auto most = std::max_element(zeros.begin(), zeros.end(), [](const auto& a, const auto& c) {
                return a.second < c.second;
            });
            zero = most->first;
            timed = most->second >= 2 && most->second * 10 >= read * kAgreeingTenths;
        }
    }

    out->place.assign(n, -1);
    out->unsettled.assign(n, 0);
    std::vector<int64_t> tentative(n);
    std::map<int64_t, int> settledAt;   // how many settled pictures each place has
    for (int i = 0; i < n; ++i) {
        const std::vector<int64_t> places = allowed(i);
        std::vector<int64_t> named;
        if (timed && pictures[i].increment >= 0) {
            for (int64_t p : places)
                if (modulo(zero + p * ticksPerChunk - pictures[i].increment, resolution) == 0
                    && std::find(named.begin(), named.end(), p) == named.end())
                    named.push_back(p);
        } else if (places.size() == 1) {
            named = places;
        }
        if (named.size() == 1) {
            tentative[i] = named.front();
            ++settledAt[tentative[i]];
        } else {
            tentative[i] = likeliest[i];
            out->unsettled[i] = 1;
        }
    }
    // Two pictures the evidence puts at one place: neither is settled.
    for (int i = 0; i < n; ++i)
        if (!out->unsettled[i] && settledAt[tentative[i]] > 1) {
            out->unsettled[i] = 1;
            tentative[i] = likeliest[i];
        }
    std::map<int64_t, int> taken;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i)
            if (out->unsettled[i] == pass && taken.emplace(tentative[i], i).second)
                out->place[i] = static_cast<int>(tentative[i]);
    out->count = static_cast<int>(last - first + 1);
    return true;
}

} // namespace movieindex
