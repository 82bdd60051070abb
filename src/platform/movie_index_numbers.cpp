// Pictures' own numbers (see movie_index_numbers.h): MPEG-1/2 temporal references and
// MPEG-4 part 2 rounding, read from the picture headers, and the losses they tell where the
// timestamps step.
#include "platform/movie_index_numbers.h"

#include "platform/movie_index_bits.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace movieindex {

namespace {

enum StartCode : uint8_t { kPicture = 0x00, kExtension = 0xB5, kGroup = 0xB8 };
enum CodingType { kI = 1, kP = 2, kB = 3 };
// The most pictures a group can number (ten bits), each of two fields.
constexpr int kMostPictures = 2 * 1024;
constexpr int kPictureCodingExtension = 8;
constexpr int kFramePicture = 3;

// The first packet of `gaps` in (from, to]; -1 where none is.
int firstGapIn(const std::set<int>& gaps, int from, int to)
{
    const auto it = gaps.upper_bound(from);
    return it != gaps.end() && *it <= to ? *it : -1;
}

struct Group {
    int start;
    int end;            // one past its last packet
    bool headerLost;    // its group header was lost, with the I-picture it led, right before start
    bool sound;
};

// A second field: the number of the picture before it in the same group, with no step
// in the timestamps between them.
bool secondField(const std::vector<PictureNumber>& pictures, const std::set<int>& gaps, const Group& g, int i)
{
    return i > g.start && pictures[i].number == pictures[i - 1].number && !gaps.count(i);
}

// The groups of pictures, each from a group header to the next; where a number comes
// again within a group, its group header was lost at the last step in the timestamps
// before it (with the I-picture that follows a group header, and any others lost there),
// and a group begins there.
std::vector<Group> groupsOf(const std::vector<PictureNumber>& pictures, const std::set<int>& gaps)
{
    std::vector<Group> groups;
    std::set<int> seen;
    Group current{-1, -1, false, true};
    const int n = static_cast<int>(pictures.size());
    for (int i = 0; i < n; ++i) {
        const PictureNumber& p = pictures[i];
        if (p.groupStart) {
            if (current.start >= 0)
                groups.push_back({current.start, i, current.headerLost, current.sound});
            current = {i, -1, false, p.number >= 0};
            seen = {p.number};
            continue;
        }
        if (current.start < 0)
            continue;   // before the first group header: nothing to count from
        if (p.number < 0) {
            current.sound = false;
            continue;
        }
        if (secondField(pictures, gaps, current, i) || seen.insert(p.number).second)
            continue;
        const auto after = gaps.upper_bound(i);
        const int q = after == gaps.begin() ? -1 : *std::prev(after);
        if (q <= current.start) {
            current.sound = false;   // a number twice with no loss to explain it: damaged data
            continue;
        }
        groups.push_back({current.start, q, current.headerLost, current.sound});
        current = {q, -1, true, i - q < kMostPictures};
        seen.clear();
        for (int j = q; j <= i && current.sound; ++j)
            if (!secondField(pictures, gaps, current, j)
                && (pictures[j].number < 0 || !seen.insert(pictures[j].number).second))
                current.sound = false;
    }
    if (current.start >= 0)
        groups.push_back({current.start, n, current.headerLost, current.sound});
    return groups;
}

// The losses one group's numbers tell, into `lost`; false where its numbers make no sense
// (damaged headers), and then nothing is told of it.
bool lossesIn(const std::vector<PictureNumber>& pictures, const std::set<int>& gaps, const Group& g, int numbered,
              std::set<int>* lost)
{
    std::set<int> found;
    if (g.headerLost)
        found.insert(g.start);   // an I-picture
    // References are decoded in the order they are shown; a B-picture right after the
    // reference shown after it.
    std::vector<std::pair<int, int>> references;   // (packet, number), in decode order
    std::set<int> present;
    int maxReference = -1;
    for (int i = g.start; i < g.end; ++i) {
        const PictureNumber& p = pictures[i];
        if (secondField(pictures, gaps, g, i))
            continue;
        present.insert(p.number);
        if (i == g.start && !g.headerLost && !p.intra)
            return false;   // a group begins with an I-picture
        if (p.reference) {
            if (p.number <= maxReference)
                return false;
            maxReference = p.number;
            references.emplace_back(i, p.number);
        } else if (p.number > maxReference) {
            // A B-picture shown after every reference decoded before it: the one shown
            // after it was lost, after the last reference there is.
            const int after = references.empty() ? g.start - 1 : references.back().first;
            const int q = firstGapIn(gaps, after, i);
            if (q < 0)
                return false;
            found.insert(q);
        }
    }
    // The last step in the timestamps within the group or right after it, and the largest
    // number of the references decoded before it (they are decoded in the order of their
    // numbers).
    const auto step = gaps.upper_bound(g.end);
    const int lastStep = step != gaps.begin() && *std::prev(step) > g.start ? *std::prev(step) : -1;
    int shownBeforeLastStep = -1;
    for (const auto& [packet, number] : references)
        if (packet < lastStep)
            shownBeforeLastStep = number;
    const int largest = present.empty() ? -1 : *present.rbegin();
    for (int r = 0; r < largest; ++r) {
        if (present.count(r))
            continue;
        // A B-picture is decoded after the reference shown after it: lost at a step after
        // such a reference, it harmed no other picture.
        if (shownBeforeLastStep > r)
            continue;
        // Else a reference was lost (this one, or the one shown after this B-picture, lost
        // with it), decoded after the references shown before it.
        const auto above = std::lower_bound(references.begin(), references.end(), r,
                                            [](const std::pair<int, int>& ref, int n) { return ref.second < n; });
        const int after = above == references.begin() ? g.start - 1 : std::prev(above)->first;
        const int q = firstGapIn(gaps, after, g.end);
        if (q < 0)
            return false;
        found.insert(q);
    }
    // A group numbers every picture of its count: where its largest number falls short, its
    // last pictures were lost at a step after the last reference there is, the last
    // reference shown among them (a B-picture is shown before the reference decoded before
    // it, so a group's last picture is a reference).
    if (largest >= 0 && largest + 1 < numbered && !references.empty()) {
        const int q = firstGapIn(gaps, references.back().first, g.end);
        if (q >= 0)
            found.insert(q);
    }
    lost->insert(found.begin(), found.end());
    return true;
}

} // namespace

PictureNumber mpegPictureNumber(const uint8_t* data, int size)
{
    PictureNumber none;
    if (!data || size <= 0)
        return none;
    PictureNumber p;
    int pictures = 0;
    bool frame = true;   // MPEG-1 knows no field pictures
    for (int at = nextStartCode(data, size, 0); at >= 0; at = nextStartCode(data, size, at + 1)) {
        const uint8_t code = data[at];
        if (code == kGroup && pictures == 0) {
            p.groupStart = true;
        } else if (code == kPicture) {
            if (at + 2 >= size)
                return none;
            const int number = data[at + 1] << 2 | data[at + 2] >> 6;
            const int type = (data[at + 2] >> 3) & 7;
            if (type != kI && type != kP && type != kB)
                return none;
            if (pictures == 0) {
                p.number = number;
                p.intra = type == kI;
                p.reference = type != kB;
            } else if (number != p.number || (type == kB) == p.reference || pictures > 1) {
                return none;
            }
            ++pictures;
        } else if (code == kExtension && pictures > 0 && at + 3 < size && data[at + 1] >> 4 == kPictureCodingExtension) {
            frame = (data[at + 3] & 3) == kFramePicture;
        } else if (code >= 0x01 && code <= 0xAF && pictures > 0 && frame) {
            break;   // the slices of a frame picture: no other picture follows
        }
    }
    return pictures > 0 ? p : none;
}

std::set<int> referencesLostByNumbers(const std::vector<PictureNumber>& pictures, const std::set<int>& gaps,
                                      int groupPictures)
{
    std::set<int> lost;
    if (gaps.empty())
        return lost;
    const std::vector<Group> groups = groupsOf(pictures, gaps);
    // The count is of pictures: where a frame's fields are pictures of their own, a group
    // numbers half as many.
    for (const Group& g : groups)
        for (int i = g.start; i < g.end && groupPictures > 0; ++i)
            if (secondField(pictures, gaps, g, i))
                groupPictures = 0;
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].sound) {
            // The first group may hold another count, and the last one ends anywhere.
            const bool between = i > 0 && i + 1 < groups.size();
            lossesIn(pictures, gaps, groups[i], between ? groupPictures : 0, &lost);
        }
    return lost;
}

std::optional<int64_t> timeByNumber(const std::vector<PictureNumber>& pictures,
                                    const std::vector<std::optional<int64_t>>& times, int i, int64_t step)
{
    const int n = static_cast<int>(pictures.size());
    if (i < 0 || i >= n || times.size() != pictures.size() || step <= 0 || pictures[i].number < 0)
        return std::nullopt;
    int start = i;
    while (start >= 0 && !pictures[start].groupStart)
        --start;
    if (start < 0)
        return std::nullopt;   // before the first group header: nothing to count from
    int end = i + 1;
    while (end < n && !pictures[end].groupStart)
        ++end;
    const int own = pictures[i].number;
    int before = -1, after = -1;
    bool shownAfter = false;
    for (int j = start; j < end; ++j) {
        const int number = pictures[j].number;
        if (j == i || number < 0 || number == own)
            continue;   // a second field shares its frame's number
        shownAfter = shownAfter || number > own;
        if (!times[j])
            continue;
        if (number < own && (before < 0 || number > pictures[before].number))
            before = j;
        if (number > own && (after < 0 || number < pictures[after].number))
            after = j;
    }
    if (before < 0)
        return std::nullopt;
    const int64_t placed = *times[before] + (own - pictures[before].number) * step;
    int afterNumber = after >= 0 ? pictures[after].number : -1;
    if (after < 0 && !shownAfter && end < n) {
        // Its group's last picture shown: the next group's first one, numbered 0, is shown
        // right after it.
        for (int j = end; j < n && (j == end || !pictures[j].groupStart); ++j)
            if (pictures[j].number == 0 && times[j]) {
                after = j;
                afterNumber = own + 1;
                break;
            }
    }
    if (after >= 0)
        return *times[after] - *times[before] == (afterNumber - pictures[before].number) * step
                   ? std::optional<int64_t>(placed)
                   : std::nullopt;
    return !shownAfter && end == n ? std::optional<int64_t>(placed) : std::nullopt;
}

std::vector<std::optional<int64_t>> timesByNumbers(const std::vector<PictureNumber>& pictures,
                                                   const std::vector<std::optional<int64_t>>& times,
                                                   const std::vector<std::optional<int64_t>>& decodeTimes,
                                                   int64_t step)
{
    const int n = static_cast<int>(pictures.size());
    std::vector<std::optional<int64_t>> placed(n);
    if (times.size() != pictures.size() || decodeTimes.size() != pictures.size() || step <= 0)
        return placed;
    // Each picture's place in display order. Where a number comes again within a group (not
    // a frame's second field), the next group's header was lost before it with the picture
    // it led: a group begins there, whose places do not compare with those before (another
    // stretch), since pictures may have been lost with it. A group numbers up to its largest
    // number; one whose last pictures were lost numbers fewer, and the pictures after it
    // then seem nearer than their times say, which settles nothing.
    constexpr int64_t kNoPlace = -1;
    std::vector<int64_t> place(n, kNoPlace);
    std::vector<int> stretchOf(n, -1), groupOf(n, -1);
    std::vector<bool> second(n, false);
    int groups = 0, stretch = 0;
    int64_t offset = 0;
    int start = 0;
    while (start < n && !pictures[start].groupStart)
        ++start;
    while (start < n) {
        int end = start + 1;
        std::set<int> numbers;
        bool split = false;
        for (; end < n && !pictures[end].groupStart; ++end) {
            const int number = pictures[end].number;
            if (number < 0 || number == pictures[end - 1].number)
                continue;
            if (numbers.empty())
                numbers.insert(pictures[start].number);
            if (!numbers.insert(number).second) {
                split = true;
                break;
            }
        }
        numbers.clear();
        for (int i = start; i < end; ++i) {
            const int number = pictures[i].number;
            if (number < 0)
                continue;
            second[i] = i > start && number == pictures[i - 1].number;
            if (second[i] || number >= kMostPictures)
                continue;
            numbers.insert(number);
            place[i] = offset + number;
            stretchOf[i] = stretch;
            groupOf[i] = groups;
        }
        offset += numbers.empty() ? 0 : *numbers.rbegin() + 1;
        if (split) {
            ++stretch;
            offset = 0;
        }
        ++groups;
        start = end;
    }

    struct Anchor {
        int64_t time;
        int group;
    };
    std::map<std::pair<int, int64_t>, Anchor> anchors;   // (stretch, place) -> its time
    for (int i = 0; i < n; ++i)
        if (place[i] != kNoPlace && times[i])
            anchors.emplace(std::pair(stretchOf[i], place[i]), Anchor{*times[i], groupOf[i]});
    // A reference picture is decoded as the reference decoded before it is shown (MPEG's
    // reordering): where a reference carries a decode time before its presentation time,
    // that is the time of the one before, unless pictures were lost between them. Then the
    // pictures decoded after it (up to the next reference) are not all those shown between
    // the two.
    int previous = -1;
    for (int i = 0; i < n; ++i) {
        if (second[i])
            continue;
        if (pictures[i].number < 0) {
            previous = -1;   // a picture of unknown kind lies between
            continue;
        }
        if (!pictures[i].reference)
            continue;
        const int r0 = previous;
        previous = i;
        if (r0 < 0 || !times[i] || !decodeTimes[i] || *decodeTimes[i] >= *times[i] || place[i] == kNoPlace
            || place[r0] == kNoPlace || stretchOf[r0] != stretchOf[i] || times[r0])
            continue;
        int64_t between = 0;
        bool inside = true;
        for (int j = i + 1; j < n && inside; ++j) {
            if (second[j])
                continue;
            if (pictures[j].number >= 0 && pictures[j].reference)
                break;
            inside = place[j] > place[r0] && place[j] < place[i] && stretchOf[j] == stretchOf[i];
            ++between;
        }
        if (inside && place[i] - place[r0] == between + 1)
            anchors.emplace(std::pair(stretchOf[r0], place[r0]), Anchor{*decodeTimes[i], groupOf[r0]});
    }

    for (int i = 0; i < n; ++i) {
        placed[i] = times[i];
        if (place[i] == kNoPlace || times[i])
            continue;
        const std::pair key(stretchOf[i], place[i]);
        const auto after = anchors.upper_bound(key);
        if (after == anchors.begin())
            continue;
        const auto before = std::prev(after);
        if (before->first.first != key.first)
            continue;
        const int64_t fromBefore = place[i] - before->first.second;
        if (fromBefore == 0) {
            placed[i] = before->second.time;   // the decode time of the reference after it
        } else if (after != anchors.end() && after->first.first == key.first) {
            const int64_t span = after->first.second - before->first.second;
            if (after->second.time - before->second.time == span * step)
                placed[i] = before->second.time + fromBefore * step;
        } else if (key.first == stretch && groupOf[i] + 2 >= groups && before->second.group + 2 >= groups) {
            placed[i] = before->second.time + fromBefore * step;
        }
    }
    for (int i = 0; i < n; ++i)
        if (second[i] && !times[i])
            placed[i] = placed[i - 1];
    return placed;
}

namespace {

// Two P-pictures in a row, with nothing lost between them, that a stream must show turned
// before its turns are gone by: a few pictures of any stream turn by chance.
constexpr int kTurnsToTrust = 8;

} // namespace

RoundingReader::RoundingReader(const uint8_t* extra, int size)
{
    if (extra && size > 0)
        read(extra, size);
}

Rounding RoundingReader::read(const uint8_t* data, int size)
{
    const VopHeader h = readVopHeader(data, size, &m_layer);
    if (h.pictures != 1 || h.type < 0 || h.over || !h.coded || h.type > 2)
        return {};
    return {"IPB"[h.type], h.rounding};
}

std::set<int> referencesLostByRounding(const std::vector<Rounding>& pictures, const std::set<int>& gaps)
{
    std::set<int> lost;
    if (gaps.empty())
        return lost;
    const int n = static_cast<int>(pictures.size());
    // Each P-picture with the picture before it in its chain of references: the I- or
    // P-picture decoded last before it; -1 where a picture not read lies between.
    std::vector<int> before(n, -1);
    for (int i = 0, last = -1; i < n; ++i) {
        const char kind = pictures[i].kind;
        if (kind == 0)
            last = -1;
        else if (kind != 'B') {
            before[i] = kind == 'P' ? last : -1;
            last = i;
        }
    }
    const auto stepBetween = [&](int a, int b) { return firstGapIn(gaps, a, b); };
    // How the first P-picture after an I-picture is rounded, where all agree, and whether
    // every P-picture is rounded the other way from the one before.
    int afterIntra = -1;
    int turns = 0;
    for (int i = 0; i < n; ++i) {
        const int a = before[i];
        if (a < 0 || stepBetween(a, i) >= 0)
            continue;
        const int r = pictures[i].rounding;
        if (pictures[a].kind == 'I') {
            if (afterIntra >= 0 && afterIntra != r)
                return lost;
            afterIntra = r;
        } else if (r == pictures[a].rounding) {
            return lost;
        } else {
            ++turns;
        }
    }
    if (turns < kTurnsToTrust)
        return lost;
    for (int i = 0; i < n; ++i) {
        const int a = before[i];
        const int q = a >= 0 ? stepBetween(a, i) : -1;
        if (q < 0)
            continue;
        const int expected = pictures[a].kind == 'I' ? afterIntra : 1 - pictures[a].rounding;
        if (expected >= 0 && pictures[i].rounding != expected)
            lost.insert(q);
    }
    return lost;
}

} // namespace movieindex
