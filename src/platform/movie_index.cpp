// The packet table's rules: presentation order, the frame grid, field pairs, the file's
// own index and the container's checks. No decoding happens here.
#include "platform/movie_index.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <numeric>
#include <set>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/crc.h>
}

namespace movieindex {

static_assert(kNoTime == AV_NOPTS_VALUE, "the table's missing timestamp is FFmpeg's");

double toDouble(Ratio q)
{
    return q.num / static_cast<double>(q.den);
}

bool usableRate(Ratio q)
{
    if (q.num <= 0 || q.den <= 0)
        return false;
    const double r = toDouble(q);
    return std::isfinite(r) && r >= 1e-3 && r <= 1e6;
}

// Puts the shown packets in presentation order on the frame grid.
bool PacketIndex::orderPackets(const StreamTiming& timing)
{
    std::vector<int> shown;
    for (int i = 0; i < static_cast<int>(packets.size()); ++i)
        if (packets[i].frame >= 0)
            shown.push_back(i);
    if (shown.empty())
        return false;

    // Presentation order is the order of the stream's timestamps when every shown
    // packet has its own, or all but a few strays (see setStraysAside). Without them (raw
    // streams, AVI with B-frames) it is the decode order for codecs that cannot reorder,
    // and is learnt by decoding otherwise.
    std::vector<int> aside;
    const bool byPts = setStraysAside(&shown, &aside);
    if (byPts)
        std::stable_sort(shown.begin(), shown.end(),
                         [this](int a, int b) { return packets[a].pts < packets[b].pts; });
    intraOnly = timing.intraOnly;
    orderUnknown = !byPts && !intraOnly;
    if (byPts)
        fitGrid(shown, timing);
    bool onGrid = byPts && steadyRate(shown, timing);
    double offGrid = 0;
    std::vector<int> place;
    if (onGrid)
        place = gridSlots(shown, timing, &onGrid, &offGrid);
    placeStrays(aside, &shown, &place);
    setOrder(shown, place);
    // Frames within a quarter frame of the grid are still numbered by it, but times
    // that stray from it by more than the container's rounding are said to.
    variableRate = byPts && shown.size() > 2 && (!onGrid || offGrid / rate > rounding(timing));
    if (variableRate)
        useMeanRate(shown, timing);
    findLosses(timing);
    framesClaimed = 0;
    const double perFrame = rate > 0 ? 1.0 / (rate * toDouble(timing.timeBase)) : 0;
    if (claimedEnd != kNoTime && !variableRate && !shown.empty() && perFrame > 0 &&
        (onGrid ? byPts : decodedOnGrid(perFrame))) {
        // The header's frames where the grid could not place them, counted from the first
        // frame read at the rate (from the first packet's decode time where the frames keep
        // no presentation times: an AVI's B-pictures): told, so that a file that ends early
        // never passes for whole. Only where the frames lie on the grid: at a variable rate
        // the last frame may be shown for any time, and a header's end counts no frames.
        const bool timed = byPts && packets[shown.front()].pts != kNoTime;
        const int64_t from = timed ? packets[shown.front()].pts : packets.front().dts;
        const double claimed = (timed ? packets[shown.front()].frame : 0) + std::round((claimedEnd - from) / perFrame);
        if (from != kNoTime && std::isfinite(claimed) && claimed > static_cast<double>(decodeOf.size()) + 1)
            framesClaimed = static_cast<int>(std::min(claimed, 1e9));
    }
    // The samples a file's index lists where the frames lost past the last one read could
    // not be placed: a phone's clip of a variable rate cut short.
    if (indexFrames > static_cast<int>(decodeOf.size()))
        framesClaimed = std::max(framesClaimed, indexFrames);
    return true;
}

// Every packet is decoded one frame of the grid after the one before (an AVI's chunks).
bool PacketIndex::decodedOnGrid(double perFrame) const
{
    for (size_t i = 1; i < packets.size(); ++i) {
        if (packets[i].dts == kNoTime || packets[i - 1].dts == kNoTime)
            return false;
        if (std::fabs(double(packets[i].dts - packets[i - 1].dts) / perFrame - 1) > 0.25)
            return false;
    }
    return packets.size() > 1;
}

// The most frames a header may add past those read: a file cut short early is told by a
// note instead, as is a header whose duration was damaged.
double PacketIndex::claimBound(size_t shown)
{
    return 10.0 * static_cast<double>(shown) + 250;
}

// The rate of the stream's frame grid: the commonest step between one frame and the
// next, as the stream's own rational where one of its rates (or half of one: a field
// rate) gives that step within the container's rounding. Not the stream's average:
// a camera that dropped frames lowers the average, and a clip cut short inside a
// group of B-frames makes it anything. Of the rates that could be the grid's, the first
// on whose grid every frame lies within the container's rounding wins: one frame lost
// from a long clip lowers its average by less than the slack a single step is allowed,
// yet its frames drift off that average's grid by whole frames.
void PacketIndex::fitGrid(const std::vector<int>& shown, const StreamTiming& timing)
{
    std::map<int64_t, int> steps;
    for (size_t i = 1; i < shown.size(); ++i) {
        const int64_t step = packets[shown[i]].pts - packets[shown[i - 1]].pts;
        if (step > 0)
            ++steps[step];
    }
    if (steps.empty())
        return;
    int64_t commonest = steps.begin()->first;
    for (const auto& [step, count] : steps)
        if (count > steps[commonest])
            commonest = step;
    const double tick = toDouble(timing.timeBase);
    // The clock the times were taken with, which may be coarser than the time base they
    // are written in: a phone's milliseconds remuxed into sixteenths of one step 528 and
    // 544 ticks at 29.97 fps, both whole milliseconds.
    // A clock is far finer than a frame: where every step is one length, the steps tell
    // nothing of it.
    int64_t clock = 0;
    for (const auto& [step, count] : steps)
        clock = std::gcd(clock, step);
    const double clockTicks = static_cast<double>(clock > 0 && clock * 8 <= commonest ? clock : 1);
    std::vector<double> candidates;
    // The stream's average where every step, or nearly, is a whole number of its frames:
    // a file cut short or with frames lost keeps the rate its header gives, however few of
    // its frames are left and however far apart they lie.
    if (usableRate(timing.avgRate)) {
        const double nominal = 1.0 / (toDouble(timing.avgRate) * tick);
        const double slack = std::max(clockTicks, 5e-3 * nominal);
        size_t whole = 0, all = 0;
        for (const auto& [step, count] : steps) {
            all += count;
            const double m = std::round(step / nominal);
            whole += m >= 1 && std::fabs(step - m * nominal) <= slack ? count : 0;
        }
        if (whole * 10 >= all * 9) {
            const bool same = usableRate(timing.realRate)
                              && std::fabs(toDouble(timing.realRate) - toDouble(timing.avgRate)) <= 1e-3 * toDouble(timing.avgRate);
            candidates.push_back(toDouble(same ? timing.realRate : timing.avgRate));
        }
    }
    auto half = [](Ratio q) { return q.num % 2 == 0 ? Ratio{q.num / 2, q.den} : Ratio{q.num, q.den * 2}; };
    for (Ratio q : {timing.realRate, timing.avgRate, half(timing.realRate), half(timing.avgRate)}) {
        if (!usableRate(q))
            continue;
        const double nominal = 1.0 / (toDouble(q) * tick);
        // A tick of the clock either way: millisecond timestamps step 33 and 34 at 29.97 fps.
        if (std::fabs(nominal - commonest) <= std::max(clockTicks, 5e-3 * nominal))
            candidates.push_back(toDouble(q));
    }
    const double measured = 1.0 / (commonest * tick);
    if (std::isfinite(measured) && measured >= 1e-3 && measured <= 1e6)
        candidates.push_back(measured);
    if (candidates.empty())
        return;
    for (double r : candidates) {
        if (gridError(shown, timing, r) <= std::max(rounding(timing), 1.5 * clockTicks * tick)) {
            rate = r;
            return;
        }
    }
    rate = candidates.front();
}

// How far the container may round a frame's time: a millisecond clock rounds by half a
// millisecond, a clock of whole ticks by a tick.
double PacketIndex::rounding(const StreamTiming& timing)
{
    return std::max(0.002, 1.5 * toDouble(timing.timeBase));
}

// The farthest, in seconds, a shown frame lies from its slot on the grid of `r` frames a
// second; infinite where two frames would share a slot.
double PacketIndex::gridError(const std::vector<int>& shown, const StreamTiming& timing, double r) const
{
    const double perFrame = 1.0 / (r * toDouble(timing.timeBase));
    if (!std::isfinite(perFrame) || perFrame <= 0)
        return std::numeric_limits<double>::infinity();
    const int64_t first = packets[shown.front()].pts;
    double worst = 0;
    double last = -1;
    for (int i : shown) {
        const double s = (packets[i].pts - first) / perFrame;
        const double slot = std::round(s);
        if (slot <= last)
            return std::numeric_limits<double>::infinity();
        last = slot;
        worst = std::max(worst, std::fabs(s - slot));
    }
    return worst / r;
}

// Nearly every step from one frame to the next (in presentation order) is a whole
// number of frames of the rate: a constant rate, where a larger step is frames lost.
// A variable rate has steps of many lengths, which may all lie on a finer grid
// (Matroska's milliseconds make one of 100 fps out of steps of 30 and 40 ms).
bool PacketIndex::steadyRate(const std::vector<int>& shown, const StreamTiming& timing) const
{
    const double perFrame = 1.0 / (rate * toDouble(timing.timeBase));
    if (shown.size() < 3 || !std::isfinite(perFrame) || perFrame <= 0)
        return true;
    size_t steady = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
        const double step = double(packets[shown[i]].pts - packets[shown[i - 1]].pts) / perFrame;
        steady += step >= 0.75 && std::fabs(step - std::round(step)) <= 0.25 ? 1 : 0;
    }
    return steady * 10 >= (shown.size() - 1) * 9;
}

// The frames of a variable rate are taken one after the other at the mean rate: the
// stream's own average where it has one that agrees, else the frames over their span.
void PacketIndex::useMeanRate(const std::vector<int>& shown, const StreamTiming& timing)
{
    const double span = (packets[shown.back()].pts - packets[shown.front()].pts) * toDouble(timing.timeBase);
    if (!(span > 0))
        return;
    const double mean = (shown.size() - 1) / span;
    const Ratio avg = timing.avgRate;
    if (usableRate(avg) && std::fabs(toDouble(avg) - mean) <= 0.05 * mean)
        rate = toDouble(avg);
    else if (std::isfinite(mean) && mean >= 1e-3 && mean <= 1e6)
        rate = mean;
}

// A field picture that follows a field of the other parity is the second half of its
// frame: it is decoded with the first and never shown on its own, and a seek never
// starts from it. The frame's time is its first field's.
void PacketIndex::pairFields(const std::vector<uint8_t>& structures)
{
    secondFields.clear();
    int pending = -1;
    for (int i = 0; i < static_cast<int>(packets.size()); ++i) {
        const int s = structures[i];
        const bool isField = s == kTopField || s == kBottomField;
        if (!isField) {
            pending = -1;
            continue;
        }
        if (pending >= 0 && structures[pending] != s && packets[pending].frame >= 0) {
            secondFields.push_back(i);
            pending = -1;
        } else {
            pending = i;
        }
    }
    secondFieldKeys.clear();
    for (int i : secondFields) {
        secondFieldKeys.push_back(packets[i].key);
        packets[i].frame = -1;
        packets[i].key = false;
    }
}

void PacketIndex::unpairFields(const StreamTiming& timing)
{
    for (size_t i = 0; i < secondFields.size(); ++i) {
        packets[secondFields[i]].frame = 0;
        packets[secondFields[i]].key = secondFieldKeys[i];
    }
    secondFields.clear();
    rate = streamRate;
    orderPackets(timing);
}

// A demuxer that numbers its packets as it reads them (AVI) numbers the packets after a
// chunk it could not read one too low. Where the file's index lists every frame, each
// packet takes the number of the index entry it was read from, so a lost frame leaves
// a hole; a packet that no entry lists is not one of the stream's frames and is never
// decoded. The first and last frame the index lists are kept, for the frames lost at
// either end.
void PacketIndex::renumberByIndex(std::vector<IndexEntry> entries)
{
    indexFirst = indexLast = kNoTime;
    indexFrames = 0;
    const size_t count = entries.size();
    if (count < 2 || packets.empty())
        return;
    using Entry = IndexEntry;
    for (const Entry& e : entries)
        if (e.pos < 0 || e.size <= 0 || e.ts == kNoTime)
            return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.pos < b.pos; });
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].ts <= entries[i - 1].ts)
            return;   // not one entry a frame in stream order: an index of another kind

    // A packet's data lies just after its entry's position (past a chunk header), at
    // the entry's size; the last one may be cut short by the end of the file.
    constexpr int64_t kHeaderRoom = 64;
    std::vector<int64_t> ts(packets.size(), kNoTime);
    size_t matched = 0;
    bool lastRead = false;   // the packet of the index's last entry was read
    for (size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        auto it = std::upper_bound(entries.begin(), entries.end(), p.pos,
                                   [](int64_t pos, const Entry& e) { return pos < e.pos; });
        if (p.pos < 0 || it == entries.begin())
            continue;
        --it;
        const bool cutShort = i + 1 == packets.size() && it->size > p.size;
        if (p.pos - it->pos <= kHeaderRoom && (it->size == p.size || cutShort)) {
            ts[i] = it->ts;
            ++matched;
            lastRead = lastRead || it + 1 == entries.end();
        }
    }
    // Only an index that accounts for nearly every packet, and whose numbers run ahead
    // of the demuxer's by what it lost (never behind), says more than the demuxer.
    if (matched + matched / 16 + 1 < packets.size())
        return;
    // The demuxer numbers its first packet as the index does its first entry, but for
    // a constant offset (MP4 shifts decode times by the reorder delay), whether or not
    // that first entry's packet could be read.
    if (packets.front().dts == kNoTime)
        return;
    const int64_t base = entries.front().ts - packets.front().dts;
    int64_t shift = 0;
    bool differs = false;
    bool reordered = false;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (ts[i] == kNoTime)
            continue;
        if (packets[i].dts == kNoTime)
            return;
        reordered = reordered || packets[i].pts != packets[i].dts;
        const int64_t d = ts[i] - packets[i].dts - base;
        if (d < shift)
            return;
        differs = differs || d != 0;
        shift = d;
    }
    for (size_t i = 0; i < packets.size(); ++i) {
        Packet& p = packets[i];
        if (ts[i] == kNoTime) {
            p.frame = -1;
            p.foreign = true;
            p.key = false;
            continue;
        }
        if (differs) {
            const int64_t d = ts[i] - base - p.dts;
            if (p.pts != kNoTime)
                p.pts += d;
            p.dts += d;
        }
    }
    // Frames were lost at the end only where the last entry's packet was not read: an MP4
    // whose edit list ends before its last samples has them read and never shown, and its
    // 25 samples past the edit were told missing.
    if (!lastRead)
        indexFrames = static_cast<int>(std::min<size_t>(count, std::numeric_limits<int>::max()));
    if (!reordered) {
        indexFirst = entries.front().ts - base;
        indexLast = lastRead ? kNoTime : entries.back().ts - base;
        return;
    }
    // Reordered pictures: the index times their decoding, which runs one fixed delay ahead
    // of their showing, so the last shown time is the first shown time and the span the
    // index covers. An MP4 with B-pictures cut short after 63 of its 100 samples held
    // 63 frames, and the 37 lost at its end were never told. Only where the first entry's
    // packet was read, whose showing sets where the span starts.
    if (lastRead || ts.front() != entries.front().ts)
        return;
    int64_t firstShown = kNoTime;
    for (const Packet& p : packets)
        if (p.frame >= 0 && p.pts != kNoTime && (firstShown == kNoTime || p.pts < firstShown))
            firstShown = p.pts;
    if (firstShown != kNoTime)
        indexLast = firstShown + (entries.back().ts - entries.front().ts);
}

// Where the timestamps sit on the frame grid of a constant rate, each packet's slot on
// that grid. Then frames lost in the file (a damaged stretch the demuxer skipped) are
// holes at their own places and every frame after them keeps its index. Empty when the
// timestamps are not on a grid (a variable rate, timestamps that jump: *onGrid is then
// false): then frame k is simply the k-th packet. *offGrid: the farthest a frame lies
// from its slot, in frames.
std::vector<int> PacketIndex::gridSlots(const std::vector<int>& shown, const StreamTiming& timing, bool* onGrid,
                                        double* offGrid) const
{
    const double perFrame = 1.0 / (rate * toDouble(timing.timeBase));
    if (shown.size() < 2 || !std::isfinite(perFrame) || perFrame <= 0)
        return {};
    int64_t first = packets[shown.front()].pts;
    if (indexFirst != kNoTime && indexFirst < first)
        first = indexFirst;   // the first frames were lost
    // Room for lost frames, but not for a timestamp that jumped by hours.
    const double maxSlot = 2.0 * shown.size() + 100;
    std::vector<int> place(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        const double s = (packets[shown[i]].pts - first) / perFrame;
        const double r = std::round(s);
        // A quarter frame: containers with millisecond timestamps round 29.97 fps
        // frame times by up to half a millisecond, 1/66 of a frame.
        if (std::fabs(s - r) > 0.25 || r > maxSlot || (i > 0 && r <= place[i - 1])) {
            *onGrid = false;
            return {};
        }
        *offGrid = std::max(*offGrid, std::fabs(s - r));
        place[i] = static_cast<int>(r);
    }
    int count = place.back() + 1;
    if (indexLast != kNoTime) {
        // Frames the index lists after the last one read were lost at the end.
        const double last = std::round((indexLast - first) / perFrame);
        if (last >= count && last < claimBound(shown.size()))
            count = static_cast<int>(last) + 1;
    }
    if (claimedEnd != kNoTime) {
        // Frames the header claims past the last one read were lost at the end, within a
        // frame of a duration's rounding (a header may count the last frame's end a frame
        // late) and within what a file cut short can hold: a broken header claiming hours of
        // a clip of seconds is told, not made into frames.
        const double claimed = std::round((claimedEnd - first) / perFrame);
        if (claimed > count + 1 && claimed <= claimBound(shown.size()))
            count = static_cast<int>(claimed);
    }
    if (count == static_cast<int>(shown.size()))
        return {};   // no holes: the plain order says the same
    place.push_back(count);   // the end, for setOrder
    return place;
}

// Frame k is shown[k], or with `place` (one more entry than shown: the frame count)
// shown[i] is frame place[i] and the frames between are holes.
void PacketIndex::setOrder(const std::vector<int>& shown, const std::vector<int>& place)
{
    for (Packet& p : packets)
        if (p.frame >= 0)
            p.frame = 0;
    if (place.empty()) {
        decodeOf = shown;
    } else {
        decodeOf.assign(place.back(), -1);
        for (size_t i = 0; i < shown.size(); ++i)
            decodeOf[place[i]] = shown[i];
    }
    for (int k = 0; k < static_cast<int>(decodeOf.size()); ++k)
        if (decodeOf[k] >= 0)
            packets[decodeOf[k]].frame = k;

    keys.clear();
    for (int i = 0; i < static_cast<int>(packets.size()); ++i)
        if (packets[i].key)
            keys.push_back(i);
    // A key frame followed in decode order by pictures shown before it opens an open group
    // whatever its data say (MPEG-4 part 2 marks none): those pictures need the group before.
    for (size_t s = 0; s < keys.size(); ++s) {
        Packet& key = packets[keys[s]];
        const int end = s + 1 < keys.size() ? keys[s + 1] : static_cast<int>(packets.size());
        for (int t = keys[s] + 1; t < end && key.cleanStart; ++t)
            if (packets[t].frame >= 0 && packets[t].frame < key.frame)
                key.cleanStart = false;
    }
}

int PacketIndex::lookup(int64_t pos, int64_t dts, int64_t pts) const
{
    if (pos >= 0) {
        auto it = byPos.find(pos);
        if (it != byPos.end())
            return it->second;
    }
    auto it = byTimes.find({dts, pts});
    return it != byTimes.end() ? it->second : -1;
}

void PacketIndex::buildLookup()
{
    std::set<int64_t> dupPos;
    std::set<std::pair<int64_t, int64_t>> dupTimes;
    for (int i = 0; i < static_cast<int>(packets.size()); ++i) {
        const Packet& p = packets[i];
        if (p.pos >= 0 && !byPos.emplace(p.pos, i).second)
            dupPos.insert(p.pos);
        if ((p.dts != kNoTime || p.pts != kNoTime) && !byTimes.emplace(std::pair(p.dts, p.pts), i).second)
            dupTimes.insert({p.dts, p.pts});
    }
    for (int64_t pos : dupPos)
        byPos.erase(pos);
    for (const auto& t : dupTimes)
        byTimes.erase(t);
}

std::vector<int> PacketIndex::failedChecks(const std::function<bool(int64_t)>& intact) const
{
    std::vector<int> failed;
    for (int i = 0; i < static_cast<int>(packets.size()); ++i)
        if (packets[i].corrupt || packets[i].malformed || !intact(packets[i].pos))
            failed.push_back(i);
    return failed;
}

// A demuxer that cuts the stream into pictures with a parser (MPEG video in a transport
// stream) gives each picture the damage flag of the piece of the file the parser was
// taking in when the picture came out, which is the piece after the picture's own: the
// parser knows a picture has ended only when the next one begins. The flag then blames
// the picture decoded before the damaged one. Read again without the parser, the pieces
// carry their own flags, and each packet carries the position of the piece its data
// begin in: a damaged piece holds the data of the packets that begin in it, and of the
// one begun before it where none begins at its first byte. Any position unknown or out
// of order, and nothing is moved.
bool PacketIndex::flagDamagedPieces(const std::vector<Piece>& pieces)
{
    std::vector<std::pair<int64_t, int>> byStart;
    for (int i = 0; i < static_cast<int>(packets.size()); ++i) {
        if (packets[i].pos < 0)
            return false;
        byStart.emplace_back(packets[i].pos, i);
    }
    std::sort(byStart.begin(), byStart.end());
    std::set<int> damaged;
    for (size_t j = 0; j < pieces.size(); ++j) {
        if (pieces[j].pos < 0 || (j > 0 && pieces[j].pos <= pieces[j - 1].pos))
            return false;
        if (!pieces[j].corrupt)
            continue;
        const int64_t from = pieces[j].pos;
        const int64_t to = j + 1 < pieces.size() ? pieces[j + 1].pos : std::numeric_limits<int64_t>::max();
        auto it = std::lower_bound(byStart.begin(), byStart.end(), std::pair<int64_t, int>(from, -1));
        if ((it == byStart.end() || it->first != from) && it != byStart.begin())
            damaged.insert(std::prev(it)->second);
        for (; it != byStart.end() && it->first < to; ++it)
            damaged.insert(it->second);
    }
    if (damaged.empty())
        return false;
    for (int i = 0; i < static_cast<int>(packets.size()); ++i)
        packets[i].corrupt = damaged.count(i) > 0;
    return true;
}

int PacketIndex::groupSlotOf(int t) const
{
    return static_cast<int>(std::upper_bound(keys.begin(), keys.end(), t) - keys.begin()) - 1;
}

// A picture from packet t is damaged when it is damaged itself, or when a damaged
// reference packet d < t was decoded before it and no key frame from which t is shown on
// lies between them. A damaged picture that nothing refers to (most B-frames) harms only
// itself. For codecs whose every frame is a key frame that is packet t itself.
bool PacketIndex::tainted(int t, const std::set<int>& damaged) const
{
    if (damaged.count(t))
        return true;
    const int from = damageFromKey(t);
    for (auto it = damaged.lower_bound(std::max(0, from)); it != damaged.end() && *it < t; ++it)
        if (packets[*it].reference && !leadsPast(*it, t))
            return true;
    return false;
}

// An open group's key frame is a place to start decoding from: the pictures shown from it
// on are decoded whole by a decoder that never had its leading pictures, so none of them
// refers to one. A leading picture whose data are too damaged to tell its kind is taken
// for a reference; it still harms no picture shown from its key frame on. Blamed, 29
// frames after an H.264 B-picture that gave nothing were told damaged from the start of
// the file and fewer from a seek to their key frame, which never sends that B-picture.
bool PacketIndex::leadsPast(int d, int t) const
{
    const int slot = groupSlotOf(d);
    if (slot < 0 || packets[t].frame < 0)
        return false;
    const Packet& key = packets[keys[slot]];
    return d != keys[slot] && !key.cleanStart && !packets[d].refreshing && packets[d].frame >= 0
           && packets[d].frame < key.frame && packets[t].frame >= key.frame;
}

int PacketIndex::damageFromKey(int t) const
{
    const int from = shownFromKey(t);
    // A picture of the refresh is shown from the key frame before already.
    if (from < 0 || !packets[from].recoveryPoint || packets[t].refreshing)
        return from;
    const auto key = std::lower_bound(keys.begin(), keys.end(), from);
    return key != keys.begin() ? *std::prev(key) : from;
}

int PacketIndex::referencesLostBefore(int from, int to) const
{
    const int slot = groupSlotOf(to);
    if (frameNumWrap <= 0 || slot < 0 || to >= static_cast<int>(packets.size()))
        return -1;
    int previous = packets[keys[slot]].frameNum;   // of the last reference picture
    if (previous < 0)
        return -1;
    for (int t = keys[slot] + 1; t <= to; ++t) {
        const Packet& p = packets[t];
        if (p.frameNum < 0)
            return -1;
        // The second field of a reference frame keeps its number, any other picture takes
        // the next; an IDR picture starts again from 0.
        const bool follows = (p.key && p.cleanStart) || p.frameNum == previous
                             || p.frameNum == (previous + 1) % frameNumWrap;
        if (!follows && t > from)
            return t;
        if (p.reference || !follows)
            previous = p.reference ? p.frameNum : (p.frameNum + frameNumWrap - 1) % frameNumWrap;
    }
    return -1;
}

// A lost reference picture leaves the picture decoded after it numbered two past the last
// reference picture before it, where one past is the rule; a lost picture that nothing
// refers to leaves the numbers as they were. Where the pictures decoded right before the
// loss are not references, FFmpeg's decoder counts on from their numbers, which are the
// lost picture's, and decodes what follows from the reference before without a word: a
// recovery point lost between B-pictures left the 31 frames after it ok, each another
// picture than the intact file's. Made-up decode times step late (lossesLateBy): the skip
// lies at the step or up to as many packets before it.
std::set<int> PacketIndex::referencesLostByFrameNumbers() const
{
    std::set<int> lost;
    if (frameNumWrap <= 0)
        return lost;
    for (int gap : lostBefore)
        if (const int skip = referencesLostBefore(gap - lossesLateBy - 1, gap); skip >= 0)
            lost.insert(skip);
    return lost;
}

// H.264's decoder gives its pictures out in the order of their counts, and the container
// times them in the order they are shown: a count that a flipped bit changed puts its
// picture out of that order. Each picture is held against the few decoded around it whose
// counts can be told apart within the wrap: frames count up by two at most (one where each
// field is counted), so those shown less than a quarter of the wrap apart.
namespace {
constexpr int kCountsCompared = 8;
}

bool PacketIndex::countedOutOfOrder(int a, int b) const
{
    const Packet& p = packets[a];
    const Packet& q = packets[b];
    if (orderCountWrap <= 0 || p.frame < 0 || q.frame < 0 || p.orderCount < 0 || q.orderCount < 0
        || p.frame == q.frame || std::abs(p.frame - q.frame) * 4 >= orderCountWrap)
        return false;
    int step = (q.orderCount - p.orderCount) % orderCountWrap;
    if (step < 0)
        step += orderCountWrap;
    if (step >= orderCountWrap / 2)
        step -= orderCountWrap;
    return step == 0 || (step > 0) != (q.frame > p.frame);
}

bool PacketIndex::orderCountsOutOfTurn(int slot) const
{
    if (orderCountWrap <= 0 || slot < 0 || slot >= static_cast<int>(keys.size()))
        return false;
    for (int t = keys[slot] + 1; t < groupEnd(slot); ++t)
        for (int u = std::max(keys[slot], t - kCountsCompared); u < t; ++u)
            if (countedOutOfOrder(u, t))
                return true;
    return false;
}

// An encoder counts its pictures in the order they are shown, and the container times them
// so: a count out of turn was changed in the file. FFmpeg's decoder takes it without a word
// and gives its pictures out in the changed order, and the pictures predicted with the
// changed count come out wrong: a flipped bit in a B-picture's slice header left frames 77,
// 78, 80 and 81 told ok with pictures that are not the encoded ones, and in other clips up
// to six frames. Which picture holds the changed count is the one out of turn with the most
// of those shown around it.
std::set<int> PacketIndex::countsOutOfTurn() const
{
    std::set<int> changed;
    if (orderCountWrap <= 0)
        return changed;
    const int n = static_cast<int>(packets.size());
    std::vector<int> against(static_cast<size_t>(n), 0);
    for (int t = 0; t < n; ++t)
        against[static_cast<size_t>(t)] = countedOutOfOrderWith(t, -1);
    // Counts start afresh at an IDR picture: where one was lost, those after it are out of
    // turn with those before, each intact (the loss is told as such).
    std::set<int> lossIn;
    for (int p : lostBefore)
        lossIn.insert(groupSlotOf(p));
    for (int t = 0; t < n; ++t) {
        const int mine = against[static_cast<size_t>(t)];
        const int slot = groupSlotOf(t);
        if (mine == 0 || slot < 0 || lossIn.count(slot) > 0 || referencesLostBefore(keys[slot], groupEnd(slot) - 1) >= 0)
            continue;
        // Where two are out of turn with each other alone, either may hold the changed count,
        // and neither is told: a B-picture's count taken for damage blamed two intact frames.
        bool most = true;
        for (int u = std::max(keys[slot], t - kCountsCompared); most && u < std::min(groupEnd(slot), t + kCountsCompared + 1);
             ++u)
            most = u == t || !countedOutOfOrder(std::min(u, t), std::max(u, t)) || against[static_cast<size_t>(u)] < mine;
        if (most || aloneOffTheStep(t))
            changed.insert(t);
    }
    return changed;
}

// An encoder counts the frames it shows by a fixed step (x264 by two), so that where two
// pictures are out of turn with each other alone, the one whose count was changed is the one
// off the step the others keep: the P-picture of frame 79, counted 28 where the B-picture of
// frame 78 is, between counts 20, 22, 24, 26 and 0, 2, 4 (the counts wrap at 32), told both
// ok, and the B-pictures predicted from it, frames 77, 78, 80 and 81, had pictures that are
// not the encoded ones. The step is the one the others keep, whatever it is: encoders other
// than x264 may count by another. Where they keep none, or too few are there to tell one,
// or where no count is off it (two pictures given each other's), nothing is told: either
// picture may hold the changed count.
namespace {
// Three steps of the others agreeing: fewer agree by chance.
constexpr int kOnTheStep = 4;
}

int PacketIndex::countStep(const std::vector<int>& around, int except) const
{
    // The pictures in the order they are shown.
    std::vector<std::pair<int, int>> shown;
    for (int u : around)
        if (u != except)
            shown.emplace_back(packets[u].frame, packets[u].orderCount);
    if (static_cast<int>(shown.size()) < kOnTheStep)
        return 0;
    std::sort(shown.begin(), shown.end());
    const auto wrapped = [this](int d) { return (d % orderCountWrap + orderCountWrap) % orderCountWrap; };
    // Two frames shown one after the other are counted less than half the wrap apart.
    const int frames = shown[1].first - shown[0].first;
    int counted = wrapped(shown[1].second - shown[0].second);
    if (counted >= orderCountWrap / 2)
        counted -= orderCountWrap;
    if (frames <= 0 || counted <= 0 || counted % frames != 0)
        return 0;
    const int step = counted / frames;
    for (const auto& [frame, count] : shown)
        if (wrapped(count - shown[0].second - step * (frame - shown[0].first)) != 0)
            return 0;
    return step;
}

bool PacketIndex::aloneOffTheStep(int t) const
{
    const int slot = groupSlotOf(t);
    if (orderCountWrap <= 0 || slot < 0)
        return false;
    const Packet& p = packets[t];
    // The shown pictures decoded around t whose counts are told apart from t's (see
    // countedOutOfOrder).
    std::vector<int> around;
    for (int u = std::max(keys[slot], t - kCountsCompared); u < std::min(groupEnd(slot), t + kCountsCompared + 1); ++u)
        if (u != t && packets[u].frame >= 0 && packets[u].orderCount >= 0 && packets[u].frame != p.frame
            && std::abs(packets[u].frame - p.frame) * 4 < orderCountWrap)
            around.push_back(u);
    const int step = countStep(around, -1);
    // The counts the step gives the pictures around t must be told apart within the wrap
    // from the one it gives t.
    int farthest = 0;
    for (int u : around)
        farthest = std::max(farthest, std::abs(packets[u].frame - p.frame));
    if (step <= 0 || step * farthest * 2 >= orderCountWrap)
        return false;
    const Packet& r = packets[around.front()];
    const int expected = ((r.orderCount + step * (p.frame - r.frame)) % orderCountWrap + orderCountWrap) % orderCountWrap;
    if (p.orderCount == expected)
        return false;
    // Its own count's slot is free: no other picture holds it.
    for (int u : around)
        if (packets[u].orderCount == expected)
            return false;
    // And no other: with t in, the others aside one by one, none keeps a step.
    around.push_back(t);
    for (int u : around)
        if (u != t && countStep(around, u) > 0)
            return false;
    return true;
}

int PacketIndex::countedOutOfOrderWith(int t, int except) const
{
    const int slot = groupSlotOf(t);
    if (orderCountWrap <= 0 || slot < 0)
        return 0;
    int found = 0;
    for (int u = std::max(keys[slot], t - kCountsCompared); u < std::min(groupEnd(slot), t + kCountsCompared + 1); ++u)
        found += u != t && u != except && countedOutOfOrder(std::min(u, t), std::max(u, t));
    return found;
}

// The reference pictures before and after t number on from one to the next as though t
// were in turn between them, and no step in the timestamps tells of a loss: t's own frame
// number was damaged (a bit flipped in its slice header). FFmpeg's decoder fills the skip
// with stand-ins copied from the last reference picture, so with one reference frame the
// picture t is predicted from is the one it would be, and its picture is right: it was
// told damaged by the decoder's note of the skip, a frame before the damage blamed. The
// pictures after it, decoded past a skip back to the true numbers and ordered by numbers
// gone wrong, are not.
bool PacketIndex::numberedOutOfTurn(int t) const
{
    const int n = static_cast<int>(packets.size());
    if (frameNumWrap <= 0 || referenceFrames != 1 || t <= 0 || t >= n || packets[t].key || !packets[t].reference
        || packets[t].frameNum < 0 || lostBefore.count(t))
        return false;
    int before = t - 1;
    while (before >= 0 && !packets[before].reference)
        --before;
    int after = t + 1;
    while (after < n && !packets[after].reference)
        ++after;
    if (before < 0 || after >= n || lostBefore.count(after))
        return false;
    const int previous = packets[before].frameNum;
    const int own = packets[t].frameNum;
    if (previous < 0 || packets[after].frameNum < 0 || (packets[after].key && packets[after].cleanStart))
        return false;
    return own != previous && own != (previous + 1) % frameNumWrap
           && packets[after].frameNum == (previous + 2) % frameNumWrap;
}

int PacketIndex::shownFromKey(int t) const
{
    auto key = std::upper_bound(keys.begin(), keys.end(), t);
    // A picture of a recovery point's refresh, the recovery point's own too, is shown from
    // the key frame before it.
    if (key != keys.begin() && packets[t].refreshing && *std::prev(key) <= t)
        --key;
    while (key != keys.begin()) {
        --key;
        if (packets[t].frame < 0 || packets[*key].frame <= packets[t].frame)
            return *key;
    }
    return -1;
}

// H.264 reorders at most 16 pictures: the pictures shown before one are decoded no further
// after it.
constexpr int kMostLeading = 16;

// The refresh is complete at the first reference picture whose frame number is the
// recovery point's plus its count, as H.264's decoder counts it: from there on its
// pictures come out. A refresh counts frame numbers, which only reference pictures take:
// with B-pictures between them it may run past the next recovery points, and a decoder
// started at one of those gives nothing until its own refresh completes, later still. A
// recovery point met before the refresh from the last one kept has completed is then no
// key frame: the groups are taken from recovery points whose refresh completes before the
// next one, as every recovery point's does without B-pictures. Kept, the frames after such
// a point, asked for by a seek, came from a decoder started there that had not recovered:
// told missing and damaged when read from the end, and ok from the start.
int PacketIndex::numberAfterReferenceBefore(int t) const
{
    if (frameNumWrap <= 0)
        return -1;
    for (int d = t - 1; d >= 0; --d)
        if (packets[d].reference && packets[d].frameNum >= 0)
            return (packets[d].frameNum + 1) % frameNumWrap;
    return -1;
}

void PacketIndex::markRefreshes(const std::vector<int>& recovery)
{
    if (frameNumWrap <= 0 || recovery.size() != packets.size())
        return;
    const int n = static_cast<int>(packets.size());
    int refreshedAt = -1;   // where the refresh from the last recovery point kept completes
    for (int k = 0; k < n; ++k) {
        Packet& key = packets[k];
        if (!key.key)
            continue;
        if (key.cleanStart) {
            refreshedAt = k;
            continue;
        }
        // A recovery point whose slice header cannot be read (see FrameNumbers::frameNum) is
        // numbered as a reference picture decoded after the one before it: the decoder takes
        // the recovery point's count from the next slice it reads, of the same picture where
        // the demuxer's parser cut its slices apart. Taken for no recovery point, a transport
        // stream's recovery point whose first slice header was zeroed was a place a decode
        // began at: frames 31-40 of its refresh were told missing as read, damaged once the
        // group before was decoded, and read from the end they were other pictures.
        const int number = key.frameNum >= 0 ? key.frameNum : numberAfterReferenceBefore(k);
        if (recovery[k] <= 0 || number < 0)
            continue;
        if (k <= refreshedAt) {
            key.key = false;
            keys.erase(std::remove(keys.begin(), keys.end(), k), keys.end());
            continue;
        }
        key.recoveryPoint = true;
        key.noFreshStart = number == 0;
        const int complete = (number + recovery[k]) % frameNumWrap;
        int end = k + 1;
        while (end < n && !(packets[end].key && packets[end].cleanStart)
               && !(packets[end].frameNum == complete && packets[end].reference))
            ++end;
        refreshedAt = end;
        // A refresh that no picture completes before the clip ends, or before an IDR picture
        // starts afresh, is not one to go by.
        if (end >= n || (packets[end].key && packets[end].cleanStart)) {
            key.refreshUnfinished = true;
            continue;
        }
        // The recovery point itself too: only a column of it is refreshed. H.264's decoder
        // counts as recovered what is shown from the picture that completes it on: not the
        // pictures decoded after that one and shown before it, and the pictures decoded
        // before it and shown after it are.
        const auto shownBefore = [&](int t) {
            return packets[t].pts == kNoTime || packets[end].pts == kNoTime || packets[t].pts < packets[end].pts;
        };
        for (int t = k; t < end; ++t)
            packets[t].refreshing = t == k || shownBefore(t);
        for (int t = end + 1; t < n && t <= end + kMostLeading && !packets[t].key; ++t)
            if (packets[t].pts != kNoTime && packets[end].pts != kNoTime && shownBefore(t))
                packets[t].refreshing = true;
    }
}

// H.264 and HEVC hold back at most 16 pictures for reordering: made-up decode times step
// over a lost frame at most that many packets late for the delay, and as many again for
// the pictures shown before the lost one and decoded after it.
constexpr int kMostReordered = 32;

// Where the decode times step by more than a frame, a packet was lost between two that
// follow each other in decode order (or a camera dropped a frame: the same step): the
// later one is noted. Only on a grid that the frames sit on, and between two shown frames
// (a pair of fields steps by half a frame).
void PacketIndex::findLosses(const StreamTiming& timing)
{
    lostBefore.clear();
    const double perFrame = 1.0 / (rate * toDouble(timing.timeBase));
    if (variableRate || orderUnknown || !std::isfinite(perFrame) || perFrame <= 0)
        return;
    // Made-up decode times (Matroska's) step over a lost frame's time up to as many
    // packets late as the stream reorders and more pictures shown before the lost one
    // are decoded after it: the step is taken as the place, which blames no frame decoded
    // before the loss, until the decoder tells an earlier one (see MovieDecoder).
    lossesLateBy = timing.guessedDecodeTimes ? kMostReordered : 0;
    int previous = -1;
    for (int i = 0; i < static_cast<int>(packets.size()); ++i) {
        if (packets[i].frame < 0 || packets[i].dts == kNoTime)
            continue;
        if (previous >= 0 && double(packets[i].dts - packets[previous].dts) > 1.5 * perFrame)
            lostBefore.insert(i);
        previous = i;
    }
}

void ClusterChecks::scan(const QString& path)
{
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const int64_t size = file.size();
    int64_t at = 0;
    uint32_t id = 0;
    int64_t length = 0, body = 0;
    if (!element(at, &id, &length, &body) || id != 0x1A45DFA3 || length < 0)
        return;
    at = body + length;
    if (!element(at, &id, &length, &body) || id != 0x18538067)
        return;
    const int64_t segmentEnd = length < 0 ? size : std::min(size, body + length);
    at = body;
    while (at < segmentEnd && element(at, &id, &length, &body)) {
        if (length < 0 || body + length > size || !topLevel(id))
            break;   // damaged or cut: what is known so far stays
        if (id == 0x1F43B675) {
            uint32_t childId = 0;
            int64_t childLength = 0, childBody = 0;
            uint8_t crc[4];
            if (element(body, &childId, &childLength, &childBody) && childId == 0xBF && childLength == 4
                && file.seek(childBody) && file.read(reinterpret_cast<char*>(crc), 4) == 4) {
                Cluster c;
                c.start = at;
                c.checked = childBody + 4;
                c.end = body + length;
                c.crc = uint32_t(crc[0]) | uint32_t(crc[1]) << 8 | uint32_t(crc[2]) << 16 | uint32_t(crc[3]) << 24;
                clusters.push_back(c);
            }
        }
        at = body + length;
    }
}

bool ClusterChecks::intact(int64_t pos)
{
    if (pos < 0 || clusters.empty())
        return true;
    auto it = std::upper_bound(clusters.begin(), clusters.end(), pos,
                               [](int64_t p, const Cluster& c) { return p < c.start; });
    if (it == clusters.begin())
        return true;
    Cluster& c = *--it;
    if (pos >= c.end)
        return true;
    if (c.state == Cluster::Unknown)
        c.state = sum(c.checked, c.end) == c.crc ? Cluster::Good : Cluster::Bad;
    return c.state != Cluster::Bad;
}

bool ClusterChecks::topLevel(uint32_t id)
{
    switch (id) {
    case 0x1F43B675:   // Cluster
    case 0x114D9B74:   // SeekHead
    case 0x1549A966:   // Info
    case 0x1654AE6B:   // Tracks
    case 0x1C53BB6B:   // Cues
    case 0x1254C367:   // Tags
    case 0x1043A770:   // Chapters
    case 0x1941A469:   // Attachments
    case 0xEC:         // Void
    case 0xBF:         // CRC-32
        return true;
    default:
        return false;
    }
}

// The element header at `at`: its ID, the length of its body (-1: unknown) and where
// the body starts.
bool ClusterChecks::element(int64_t at, uint32_t* id, int64_t* length, int64_t* body)
{
    uint8_t b[12];
    if (!file.seek(at))
        return false;
    const int64_t got = file.read(reinterpret_cast<char*>(b), sizeof b);
    if (got < 2)
        return false;
    const int idBytes = b[0] >= 0x80 ? 1 : b[0] >= 0x40 ? 2 : b[0] >= 0x20 ? 3 : b[0] >= 0x10 ? 4 : 0;
    if (idBytes == 0 || idBytes >= got)
        return false;
    *id = 0;
    for (int i = 0; i < idBytes; ++i)
        *id = *id << 8 | b[i];
    const uint8_t first = b[idBytes];
    int sizeBytes = 1;
    while (sizeBytes <= 8 && !(first & (0x80 >> (sizeBytes - 1))))
        ++sizeBytes;
    if (sizeBytes > 8 || idBytes + sizeBytes > got)
        return false;
    uint64_t v = first & (0xFF >> sizeBytes);
    bool allOnes = v == (0xFFu >> sizeBytes);
    for (int i = 1; i < sizeBytes; ++i) {
        v = v << 8 | b[idBytes + i];
        allOnes = allOnes && b[idBytes + i] == 0xFF;
    }
    *length = allOnes ? -1 : static_cast<int64_t>(std::min<uint64_t>(v, uint64_t(1) << 62));
    *body = at + idBytes + sizeBytes;
    return true;
}

uint32_t ClusterChecks::sum(int64_t from, int64_t to)
{
    uint32_t crc = UINT32_MAX;
    const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE_LE);
    QByteArray chunk;
    if (!file.seek(from))
        return ~0u;
    while (from < to) {
        chunk = file.read(std::min<int64_t>(to - from, int64_t(1) << 20));
        if (chunk.isEmpty())
            return ~0u;
        crc = av_crc(table, crc, reinterpret_cast<const uint8_t*>(chunk.constData()), chunk.size());
        from += chunk.size();
    }
    return crc ^ UINT32_MAX;
}

} // namespace movieindex
