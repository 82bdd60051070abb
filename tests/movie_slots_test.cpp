// The reference slots of AV1 streams: the frame headers read as FFmpeg's own header reader
// reads them, from both of Debian's encoders; and which frames a loss or a damaged packet
// reaches through the slots, on made-up streams.
#include "damage_truth_judge.h"
#include "platform/movie_index_slots.h"
#include "support/av_reference.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using movieslots::FrameHeader;
using movieslots::kAllSlots;
using movieslots::Slots;
using movieslots::Unit;

// What FFmpeg's trace of the headers says of one frame header.
struct Traced {
    bool showExisting = false;
    int shownSlot = -1;
    int refresh = -1;   // -1: not read (a key frame shown fills every slot)
    int refers = 0;
    int orderHint = -1;
};

// The frame headers of each packet, as FFmpeg's trace_headers filter reads them.
std::vector<std::vector<Traced>> tracedHeaders(const QString& path)
{
    QByteArray err;
    runFfmpeg({QStringLiteral("-hide_banner"), QStringLiteral("-i"), path, QStringLiteral("-c"), QStringLiteral("copy"),
               QStringLiteral("-bsf:v"), QStringLiteral("trace_headers"), QStringLiteral("-f"), QStringLiteral("null"),
               QStringLiteral("-")},
              nullptr, &err);
    std::vector<std::vector<Traced>> packets;
    const QRegularExpression field(QStringLiteral(R"(\]\s+\d+\s+(\S+)\s+[01]+ = (\d+))"));
    for (const QByteArray& line : err.split('\n')) {
        if (line.contains("] Packet: ")) {
            packets.emplace_back();
            continue;
        }
        const QRegularExpressionMatch m = field.match(QString::fromUtf8(line));
        if (!m.hasMatch() || packets.empty())
            continue;
        const QString name = m.captured(1);
        const int value = m.captured(2).toInt();
        std::vector<Traced>& frames = packets.back();
        if (name == QLatin1String("show_existing_frame"))
            frames.push_back(Traced{value != 0});
        else if (frames.empty())
            continue;
        else if (name == QLatin1String("frame_to_show_map_idx"))
            frames.back().shownSlot = value;
        else if (name == QLatin1String("refresh_frame_flags"))
            frames.back().refresh = value;
        else if (name.startsWith(QLatin1String("ref_frame_idx[")))
            frames.back().refers |= 1 << value;
        else if (name == QLatin1String("order_hint"))
            frames.back().orderHint = value;
    }
    return packets;
}

struct Encoding {
    const char* name;
    const char* encoder;
    std::vector<std::string> options;
};

class Av1Headers : public ::testing::TestWithParam<Encoding> {};

// Every frame header of every packet: the slot shown again, the slots filled, the slots
// referred to and the order hint, as FFmpeg's own reader has them. SVT-AV1 hides frames
// and shows them again; libaom as a live camera refers to several slots.
TEST_P(Av1Headers, AreReadAsFfmpegReadsThem)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "no ffmpeg command";
    const Encoding& e = GetParam();
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    if (!makeTestClip(clip, QStringLiteral("160x120"), 2, e.encoder, e.options))
        GTEST_SKIP() << "no " << e.encoder << " encoder";
    const std::vector<std::vector<Traced>> traced = tracedHeaders(clip);
    const std::vector<AvReference::PacketSpot> spots = AvReference::packets(clip);
    ASSERT_EQ(traced.size(), spots.size());
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    movieslots::HeaderReader reader(nullptr, 0);   // the sequence header comes with each key frame
    int shownAgain = 0;
    for (size_t p = 0; p < spots.size(); ++p) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(f.seek(spots[p].pos));
        const QByteArray data = f.read(spots[p].size);
        const Unit u = reader.read(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<int>(data.size()));
        ASSERT_EQ(u.frames.size(), traced[p].size());
        for (size_t i = 0; i < u.frames.size(); ++i) {
            const FrameHeader& got = u.frames[i];
            const Traced& want = traced[p][i];
            ASSERT_TRUE(got.parsed);
            EXPECT_EQ(got.showExisting, want.showExisting);
            if (want.showExisting) {
                ++shownAgain;
                EXPECT_EQ(got.shownSlot, want.shownSlot);
                continue;
            }
            EXPECT_EQ(got.refresh, want.refresh < 0 ? kAllSlots : want.refresh);
            EXPECT_EQ(got.refers, want.refers);
            EXPECT_EQ(got.orderHint, want.orderHint);
        }
    }
    if (std::string(e.encoder) == "libsvtav1") {
        EXPECT_GT(shownAgain, 10) << "the clip shows no frame again: it tries nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, Av1Headers,
                         ::testing::Values(Encoding{"svt", "libsvtav1", {"-g", "25", "-svtav1-params", "lp=1"}},
                                           Encoding{"aom", "libaom-av1", kAomRealtime}),
                         [](const auto& info) { return std::string(info.param.name); });

// Made-up frame headers.
FrameHeader key(int hint)
{
    FrameHeader f;
    f.parsed = f.key = f.intra = f.shown = true;
    f.refresh = kAllSlots;
    f.orderHint = hint;
    return f;
}

FrameHeader inter(int hint, uint8_t refers, uint8_t refresh, bool shown = true)
{
    FrameHeader f;
    f.parsed = true;
    f.shown = shown;
    f.refers = refers;
    f.refresh = refresh;
    f.orderHint = hint;
    return f;
}

FrameHeader intraOnly(int hint, uint8_t refresh)
{
    FrameHeader f = inter(hint, 0, refresh);
    f.intra = true;
    return f;
}

FrameHeader again(uint8_t slot)
{
    FrameHeader f;
    f.parsed = f.showExisting = f.shown = true;
    f.shownSlot = slot;
    return f;
}

Unit unit(std::vector<FrameHeader> frames, int shownHint)
{
    return Unit{std::move(frames), shownHint};
}

// The stream SVT-AV1 makes, shortened: a key frame, a hidden frame four ahead kept in slot
// 1, then frames 1-3 predicted from slots 0 and 1, frame 4 shown again from slot 1, then
// frame 5 from slot 1 and a key frame.
std::vector<Unit> hiddenAhead()
{
    return {unit({key(0)}, 0),
            unit({inter(4, 0x01, 0x02, false), inter(1, 0x03, 0x04)}, 1),
            unit({inter(2, 0x07, 0x00)}, 2),
            unit({inter(3, 0x07, 0x00)}, 3),
            unit({again(1)}, 4),
            unit({inter(5, 0x02, 0x08)}, 5),
            unit({key(6)}, 6)};
}

std::vector<int> shownInOrder(size_t n)
{
    std::vector<int> at(n);
    for (size_t i = 0; i < n; ++i)
        at[i] = static_cast<int>(i);
    return at;
}

std::set<int> reachedOf(const Slots& s, size_t n, const std::set<int>& bad)
{
    std::set<int> out;
    for (int t = 0; t < static_cast<int>(n); ++t)
        if (s.reached(t, bad))
            out.insert(t);
    return out;
}

struct SlotCase {
    const char* name;
    std::vector<int> lost;   // packets of hiddenAhead() taken out of the stream
    std::set<int> bad;       // packets (after those taken out) that decoded damaged
    std::set<int> reached;   // packets (after those taken out) whose pictures hold damage
};

class SlotsReach : public ::testing::TestWithParam<SlotCase> {};

// The packet with the hidden frame lost: frame 4, shown again from the slot that packet
// should have filled, shows what the slot held before, and frame 5 is predicted from it.
// The key frame after them is clean. A damaged frame reaches the frames that refer to what
// it filled, and not one that refers to other slots only.
TEST_P(SlotsReach, FramesReachedAreThoseFromSlotsTheDamageFilled)
{
    const SlotCase& c = GetParam();
    std::vector<Unit> units = hiddenAhead();
    std::vector<int> shownAt = shownInOrder(units.size());
    std::set<int> gaps;
    for (auto it = c.lost.rbegin(); it != c.lost.rend(); ++it) {
        units.erase(units.begin() + *it);
        shownAt.erase(shownAt.begin() + *it);
        gaps.insert(*it);
    }
    Slots s;
    s.set(units, 7, shownAt, gaps);
    EXPECT_EQ(reachedOf(s, units.size(), c.bad), c.reached);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotsReach,
    ::testing::Values(SlotCase{"intact", {}, {}, {}},
                      SlotCase{"hidden_frame_lost", {1}, {}, {1, 2, 3, 4}},
                      // What a lost packet filled is not known: every slot is taken as
                      // damaged, though frame 3 filled none.
                      SlotCase{"shown_frame_lost", {3}, {}, {3, 4}},
                      SlotCase{"hidden_frame_damaged", {}, {1}, {1, 2, 3, 4, 5}},
                      // Frame 3 fills no slot: nothing after it is predicted from it.
                      SlotCase{"frame_filling_nothing_damaged", {}, {3}, {3}},
                      SlotCase{"key_frame_damaged", {}, {6}, {6}}),
    [](const auto& info) { return std::string(info.param.name); });

// After a loss every slot may hold anything, until a frame that refers to none fills them.
TEST(SlotsAfterALoss, AFrameReferringToNoSlotIsClean)
{
    std::vector<Unit> units{unit({key(0)}, 0), unit({inter(1, 0x01, 0x01)}, 1), unit({inter(3, 0x01, 0x01)}, 3),
                            unit({intraOnly(4, 0x01)}, 4), unit({inter(5, 0x01, 0x02)}, 5),
                            unit({inter(6, 0x02, 0x00)}, 6), unit({inter(7, 0x04, 0x00)}, 7)};
    Slots s;
    s.set(units, 7, {0, 1, 3, 4, 5, 6, 7}, {});
    EXPECT_EQ(s.losses(), (std::set<int>{2}));
    EXPECT_EQ(reachedOf(s, units.size(), {}), (std::set<int>{2, 6}));
}

struct LossCase {
    const char* name;
    std::vector<int> hints;     // the order hint each packet shows; -1: not known
    std::vector<int> shownAt;   // each packet's frame on the grid
    std::set<int> gaps;         // packets after a step in the timestamps
    std::set<int> losses;
};

class SlotsLosses : public ::testing::TestWithParam<LossCase> {};

// A loss is where the order hints skip; a step in the timestamps where they do not is a
// camera's dropped frame, which the encoder never saw. Where the hints are not known, the
// step is a loss.
TEST_P(SlotsLosses, AreWhereTheHintsSkip)
{
    const LossCase& c = GetParam();
    std::vector<Unit> units;
    for (int h : c.hints)
        units.push_back(unit({h >= 0 ? inter(h, 0x01, 0x01) : FrameHeader{}}, h));
    Slots s;
    s.set(units, 3, c.shownAt, c.gaps);
    EXPECT_EQ(s.losses(), c.losses);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotsLosses,
    ::testing::Values(LossCase{"camera_dropped", {5, 6, 7, 0, 1}, {0, 1, 4, 5, 6}, {2}, {}},
                      LossCase{"hint_skipped", {5, 6, 0, 1, 2}, {0, 1, 2, 3, 4}, {}, {2}},
                      LossCase{"hints_wrap", {6, 7, 0, 1}, {0, 1, 2, 3}, {}, {}},
                      LossCase{"hints_unknown", {-1, -1, -1}, {0, 1, 3}, {2}, {2}},
                      // Eight frames lost: the hints come round to where they were.
                      LossCase{"a_whole_wrap_lost", {1, 2, 3}, {0, 1, 10}, {2}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
