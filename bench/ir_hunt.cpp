// The reader's telling of damaged H.264 with intra refresh, hunted over many of libx264's
// set-ups: 36 set-ups (refresh period, B-pictures and their pyramid, reference count, slices,
// CABAC or CAVLC, a few with weighted prediction or scene cuts changed), each in Matroska,
// MP4 and a transport stream, each damaged a few ways (a slice header zeroed or a bit of it
// flipped, slices edited, noise on one packet, bytes zeroed, the file cut short), the
// packets and bits chosen from the set-up's number. Each damaged clip is held against
// FFmpeg's own one-thread decode as the truth tests hold theirs (damage_truth_judge.h), and
// read in many ways: forward, backwards from the last frame, from the middle and in two
// shuffled orders, each at one and at four decoder threads; at six threads from the start and
// from before the damage, and forward again at one and at six. Every reading must tell each
// frame as the first forward one does, with the same picture, and tell it so as soon as the
// frame is read.
// Prints one row per case with the judge's faults (frames shifted, told ok with a picture not
// FFmpeg's, blamed before the damage, told missing where FFmpeg decodes them, told ok where
// FFmpeg complains, the frame count off the intact clip's), the frames whose status
// ("extra") or picture another reading gives otherwise ("ok-bad": of those pictures, told ok
// there and not the intact picture), the frames told otherwise as read than at the end, and
// the silent ones: told ok, FFmpeg's picture and not a word from it, and not the intact
// picture. Then the sums. Exits 1 when any count is not zero.
// A case is made and read alone, from its own clip and its own orders: run alone it gives
// what it gives in the whole run.
// Frames are counted from 0 here; frameprobe counts them from 1. The whole hunt, 972 cases,
// takes 14 to 17 minutes in two shards side by side on eight cores other work shares.
// Usage: ir_hunt [--shard I N] [--config N] [--container EXT] [--damage TEXT] [--keep DIR] [--findings]
//   --shard I N       only the set-ups I, I+N, I+2N... (two shards run side by side)
//   --config N        only set-up N
//   --container EXT   only that container (mkv, mp4, ts)
//   --damage TEXT     only the damages whose name holds the text
//   --keep DIR        the damaged clips are kept there, named by set-up, damage and container
//   --findings        each fault's frames are printed under its row
#include "damage_truth_judge.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

struct SetUp {
    int number;
    std::string name;
    std::vector<std::string> options;
    bool twoSlices;
};

// Every mix of B-pictures (none; two without a pyramid; three in a pyramid), reference count
// and slices, with CABAC and without; the refresh period alternates between them so that
// each of the others meets both.
const std::vector<SetUp>& setUps()
{
    static const std::vector<SetUp> s = [] {
        std::vector<SetUp> all;
        const char* bModes[] = {"bframes=0", "bframes=2:b-pyramid=none", "bframes=3:b-pyramid=normal"};
        const char* bNames[] = {"b0", "b2", "b3p"};
        const int refs[] = {1, 2, 4};
        for (int b = 0; b < 3; ++b)
            for (int r = 0; r < 3; ++r)
                for (int slices = 1; slices <= 2; ++slices)
                    for (int cabac = 1; cabac >= 0; --cabac) {
                        const int n = static_cast<int>(all.size());
                        const int keyint = (b + r + cabac) % 2 ? 50 : 30;
                        char params[160], name[64];
                        std::snprintf(params, sizeof params, "intra-refresh=1:keyint=%d:%s:ref=%d:slices=%d:cabac=%d",
                                      keyint, bModes[b], refs[r], slices, cabac);
                        std::snprintf(name, sizeof name, "k%d %s r%d s%d %s", keyint, bNames[b], refs[r], slices,
                                      cabac ? "cabac" : "cavlc");
                        std::string x264 = params, shown = name;
                        // Weighted prediction makes duplicate references, which a P-picture's
                        // list holds twice; scene cuts turn pictures inside a refresh into
                        // I-pictures that are not recovery points.
                        if (n % 9 == 4) {
                            x264 += ":weightp=0";
                            shown += " wp0";
                        } else if (n % 9 == 7) {
                            x264 += ":scenecut=0";
                            shown += " sc0";
                        } else if (n % 9 == 1) {
                            x264 += ":weightp=1:scenecut=60";
                            shown += " wp1 sc60";
                        }
                        all.push_back({n, shown, {"-x264-params", x264}, slices == 2});
                    }
        return all;
    }();
    return s;
}

const char* const kContainers[] = {".mkv", ".mp4", ".ts"};

// A number in [0, range) drawn from the set-up's number and a salt alone: the same damage
// for a set-up on every run, whatever ran before it.
int pick(int config, int salt, int range)
{
    uint32_t s = uint32_t(config + 1) * 2654435761u ^ uint32_t(salt + 1) * 40503u;
    for (int i = 0; i < 3; ++i)
        s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % uint32_t(range));
}

struct Damage {
    std::string name;
    std::string how;   // as TruthClip::damage
};

// The packets damaged lie from the first refresh's end to before the last frames (the clip
// holds 100), so that frames before and after each damage are read. The header's bits are
// those of its first three bytes: the first macroblock, the slice type, the picture
// parameter set and the frame number.
std::vector<Damage> damagesOf(const SetUp& s)
{
    const int c = s.number;
    std::vector<Damage> d;
    for (int salt : {1, 11}) {
        const std::string zeroed = "header zeroed " + std::to_string(15 + pick(c, salt, 70));
        d.push_back({zeroed, zeroed});
    }
    for (int salt : {2, 5}) {
        const std::string bit = "header bit " + std::to_string(10 + pick(c, salt, 80)) + ' ' +
                                std::to_string(pick(c, salt + 1, 3)) + ' ' + std::to_string(pick(c, salt + 2, 8));
        d.push_back({bit, bit});
    }
    // A second slice zeroed from its start where a picture has two; else bytes of the only
    // one zeroed past its header's first bits.
    const std::string slice = s.twoSlices ? "slice2 " + std::to_string(20 + pick(c, 8, 60)) + " zero 0 8"
                                          : "slice " + std::to_string(20 + pick(c, 8, 60)) + " zero 3 4";
    d.push_back({slice, slice});
    const std::string flip = "slice " + std::to_string(20 + pick(c, 12, 60)) + " flip " +
                             std::to_string(1 + pick(c, 13, 3)) + ' ' + std::to_string(pick(c, 14, 8));
    d.push_back({flip, flip});
    const int noisy = 20 + pick(c, 9, 60);
    d.push_back({"noise pkt " + std::to_string(noisy), "amount=30*eq(n\\," + std::to_string(noisy) + ")"});
    d.push_back({"zeroed", "zeroed"});
    d.push_back({"truncate", "truncate"});
    return d;
}

// Every frame once, in an order of its own seed: a shuffle of its own, not the library's.
std::vector<int> shuffled(int count, uint32_t seed)
{
    std::vector<int> order(count);
    for (int k = 0; k < count; ++k)
        order[k] = k;
    uint32_t state = seed;
    for (int k = count - 1; k > 0; --k) {
        state = state * 1664525u + 1013904223u;
        std::swap(order[k], order[(state >> 8) % uint32_t(k + 1)]);
    }
    return order;
}

struct Labelled {
    std::string label;
    Reading r;
};

// The damaged clip read by a reader of its own at `threads` decoder threads, in the order
// `order` gives; empty when it would not open.
std::optional<Reading> readAt(const QString& path, int threads, const std::function<int(int, int)>& order)
{
    MovieReader::setDecoderThreads(threads);
    QString error;
    auto movie = MovieReader::open(path, &error);
    MovieReader::setDecoderThreads(0);
    if (!movie)
        return std::nullopt;
    return readInOrder(*movie, order);
}

struct Counts {
    int cases = 0, unusable = 0, faulty = 0;
    int grid = 0, shifted = 0, wrongOk = 0, blamed = 0, missing = 0, complainedOk = 0;
    int extra = 0, pictures = 0, asRead = 0, silent = 0;
    int picturesNotIntact = 0;   // of `pictures`, told ok there with a picture not the intact one

    int faults() const
    {
        return grid + wrongOk + blamed + missing + complainedOk + extra + pictures + asRead + silent;
    }
    void add(const Counts& o)
    {
        cases += o.cases;
        unusable += o.unusable;
        faulty += o.faulty;
        grid += o.grid;
        shifted += o.shifted;
        wrongOk += o.wrongOk;
        blamed += o.blamed;
        missing += o.missing;
        complainedOk += o.complainedOk;
        extra += o.extra;
        pictures += o.pictures;
        picturesNotIntact += o.picturesNotIntact;
        asRead += o.asRead;
        silent += o.silent;
    }
};

// "3,7-12,40": the frames, runs of them as ranges.
std::string frameList(const std::set<int>& frames)
{
    std::string s;
    for (auto it = frames.begin(); it != frames.end();) {
        int last = *it;
        auto next = std::next(it);
        while (next != frames.end() && *next == last + 1)
            last = *next++;
        if (!s.empty())
            s += ',';
        s += std::to_string(*it);
        if (last > *it)
            s.append(1, '-').append(std::to_string(last));
        it = next;
    }
    return s;
}

const char* statusOf(const Reading& r, int k)
{
    return k >= r.count ? "none" : r.missing.count(k) ? "missing" : r.damaged.count(k) ? "damaged" : "ok";
}

struct CaseResult {
    Counts counts;
    int frames = 0;
    std::string unusable;
    std::vector<std::string> findings;
};

CaseResult runCase(const SetUp& s, const char* container, const Damage& d, const QString& damaged)
{
    CaseResult out;
    const std::string clipName = "ir" + std::to_string(s.number) + container;
    // An MP4 cut short keeps its index only where the muxer wrote it first: at the end, as
    // it is by default, the cut takes it, and neither FFmpeg nor the reader reads a frame.
    std::vector<std::string> muxer;
    if (d.how == "truncate" && std::strcmp(container, ".mp4") == 0)
        muxer = {"-movflags", "+faststart"};
    const TruthClip c{clipName.c_str(), "libx264", s.options, d.how.c_str(), "160x120", false, muxer};
    const IntactClip* made = intactClip(c);
    if (!made || !made->remuxOk) {
        out.unusable = "no libx264 encoder or remux";
        return out;
    }
    QFile::remove(damaged);   // FFmpeg's command writes over no file
    if (!damageClip(made->remuxed, damaged, d.how.c_str())) {
        out.unusable = "the damage could not be made";
        return out;
    }
    const FfmpegTruth truth = ffmpegTruth(damaged, zeroedIn(made->remuxed, d.how.c_str()), made->remuxed);

    // Every reading the judge asks for is kept, beside those made here, to be held against
    // the first one.
    std::vector<Labelled> readings;
    std::map<std::pair<int, int>, int> asked;
    std::string unusable;
    const TruthTally t = judgeTruth(
        made->truth, truth, d.how == "truncate",
        [&](int threads, int from) -> std::optional<Reading> {
            const int time = ++asked[{threads, from}];
            std::optional<Reading> r =
                readAt(damaged, threads, [from](int i, int count) { return (from + i) % count; });
            if (r)
                readings.push_back({std::to_string(threads) + "t from " + std::to_string(from) +
                                        (time > 1 ? " again" : ""),
                                    *r});
            return r;
        },
        &unusable);
    if (!unusable.empty()) {
        out.unusable = unusable;
        return out;
    }
    Counts& n = out.counts;
    n.cases = 1;
    out.frames = t.frames;
    n.grid = t.offGrid;
    n.shifted = t.shifted;
    n.wrongOk = t.wrongOk;
    n.blamed = t.blamedBefore;
    n.missing = t.toldMissing;
    n.complainedOk = t.complainedOk;
    for (const std::string& f : t.findings)
        if (f.find("told otherwise") == std::string::npos)   // readings are held together below
            out.findings.push_back(f);
    if (readings.empty())
        return out;
    const Reading one = readings.front().r;   // forward at one thread, the judge's first

    const int count = one.count;
    const int middle = count / 2;
    struct Order {
        const char* name;
        std::function<int(int, int)> at;
    };
    const std::vector<int> firstShuffle = shuffled(count, uint32_t(1000 * s.number + 1));
    const std::vector<int> secondShuffle = shuffled(count, uint32_t(1000 * s.number + 2));
    const std::vector<Order> orders{
        {"forward", [](int i, int) { return i; }},
        {"backwards", [](int i, int n) { return n - 1 - i; }},
        {"from the middle", [middle](int i, int n) { return (middle + i) % n; }},
        {"shuffled 1", [&](int i, int) { return firstShuffle[i]; }},
        {"shuffled 2", [&](int i, int) { return secondShuffle[i]; }},
    };
    for (const Order& o : orders)
        for (int threads : {1, 4}) {
            if (threads == 1 && std::strcmp(o.name, "forward") == 0)
                continue;   // the judge's first reading
            const std::optional<Reading> r = readAt(damaged, threads, o.at);
            if (!r) {
                ++n.extra;
                out.findings.push_back(std::string("a reader would not open it, ") + o.name);
                continue;
            }
            readings.push_back({std::to_string(threads) + "t " + o.name, *r});
        }

    // The intact clip's pictures and FFmpeg's on the intact clip's frame grid, as the judge
    // places them.
    const FfmpegTruth& intact = made->truth;
    const int64_t first = intact.pictures.begin()->first;
    const double step = double(intact.pictures.rbegin()->first - first) / double(intact.pictures.size() - 1);
    const auto slot = [&](int64_t ts) { return static_cast<int>(std::llround(double(ts - first) / step)); };
    std::map<int, QByteArray> intactAt, decodedAt;
    std::map<QByteArray, int> intactSlot;
    for (const auto& [ts, md5] : intact.pictures) {
        intactAt[slot(ts)] = md5;
        intactSlot.emplace(md5, slot(ts));
    }
    for (const auto& [ts, md5] : truth.pictures)
        decodedAt[slot(ts)] = md5;
    // Frames another reading tells otherwise than the first, or gives another picture of;
    // frames any reading told otherwise as it read them than at its end. By reading, so that
    // a fault of one order or thread count shows as such.
    std::set<int> statusDiffer, pictureDiffer, asReadDiffer, notIntact;
    for (const Labelled& l : readings) {
        const Reading& r = l.r;
        std::set<int> status, picture, wrongOk, asRead;
        for (int k = 0; k < std::max(count, r.count); ++k) {
            const bool sameStatus = k < count && k < r.count && one.missing.count(k) == r.missing.count(k) &&
                                    one.damaged.count(k) == r.damaged.count(k);
            if (!sameStatus)
                status.insert(k);
            else if (one.pictures[k] != r.pictures[k]) {
                picture.insert(k);
                // Told ok here with a picture that is not the intact one: a wrong value given
                // as right, by this order or thread count.
                const auto intactHere = intactAt.find(k);
                if (!r.missing.count(k) && !r.damaged.count(k) &&
                    (intactHere == intactAt.end() || intactHere->second != r.pictures[k]))
                    wrongOk.insert(k);
            }
            if (k < r.count &&
                (r.missingAsRead.count(k) != r.missing.count(k) || r.damagedAsRead.count(k) != r.damaged.count(k)))
                asRead.insert(k);
        }
        if (!status.empty()) {
            const int k = *status.begin();
            out.findings.push_back(l.label + ": told otherwise, frames " + frameList(status) + " (frame " +
                                   std::to_string(k) + ": " + statusOf(one, k) + " in the first reading, " +
                                   statusOf(r, k) + " here)");
        }
        if (!picture.empty())
            out.findings.push_back(
                l.label + ": another picture, frames " + frameList(picture) +
                (wrongOk.empty() ? "" : "; told ok and not the intact picture: " + frameList(wrongOk)));
        if (!asRead.empty()) {
            const int k = *asRead.begin();
            const char* asItWasRead =
                r.missingAsRead.count(k) ? "missing" : r.damagedAsRead.count(k) ? "damaged" : "ok";
            out.findings.push_back(l.label + ": told otherwise as read than at the end, frames " + frameList(asRead) +
                                   " (frame " + std::to_string(k) + ": " + asItWasRead + " as read, " +
                                   statusOf(r, k) + " at the end)");
        }
        statusDiffer.insert(status.begin(), status.end());
        pictureDiffer.insert(picture.begin(), picture.end());
        notIntact.insert(wrongOk.begin(), wrongOk.end());
        asReadDiffer.insert(asRead.begin(), asRead.end());
    }
    n.extra = static_cast<int>(statusDiffer.size());
    n.pictures = static_cast<int>(pictureDiffer.size());
    n.picturesNotIntact = static_cast<int>(notIntact.size());
    n.asRead = static_cast<int>(asReadDiffer.size());

    // Silent frames: told ok, and not their intact picture, where FFmpeg said nothing of
    // them and the judge found nothing (FFmpeg shows the same picture, or none).
    std::set<int> complained, silent;
    for (int64_t ts : truth.complainedOf)
        complained.insert(slot(ts));
    for (int k = 0; k < count; ++k) {
        if (one.missing.count(k) || one.damaged.count(k) || one.pictures[k].isEmpty() || complained.count(k))
            continue;
        const auto intactHere = intactAt.find(k);
        if (intactHere != intactAt.end() && intactHere->second == one.pictures[k])
            continue;
        const auto other = intactSlot.find(one.pictures[k]);
        const auto decoded = decodedAt.find(k);
        const bool judged = (other != intactSlot.end() && other->second != k) ||
                            (decoded != decodedAt.end() && decoded->second != one.pictures[k]);
        if (!judged)
            silent.insert(k);
    }
    n.silent = static_cast<int>(silent.size());
    if (!silent.empty())
        out.findings.push_back("silent (told ok, not the intact picture, FFmpeg says nothing): frames " +
                               frameList(silent));
    n.faulty = n.faults() > 0;
    return out;
}

void printCounts(const std::string& what, const Counts& c)
{
    std::printf("%-44s %5d cases %4d faulty %3d unusable | grid %d shifted %d wrong-ok %d blamed-before %d "
                "missing %d complained-ok %d | extra %d pictures %d (ok, not intact: %d) as-read %d silent %d\n",
                what.c_str(), c.cases, c.faulty, c.unusable, c.grid, c.shifted, c.wrongOk, c.blamed, c.missing,
                c.complainedOk, c.extra, c.pictures, c.picturesNotIntact, c.asRead, c.silent);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int shard = 0, shards = 1, onlyConfig = -1;
    std::string onlyContainer, onlyDamage;
    QString keep;
    bool findings = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--shard" && i + 2 < argc) {
            shard = std::atoi(argv[++i]);
            shards = std::atoi(argv[++i]);
        } else if (a == "--config" && i + 1 < argc) {
            onlyConfig = std::atoi(argv[++i]);
        } else if (a == "--container" && i + 1 < argc) {
            onlyContainer = argv[++i];
            if (!onlyContainer.empty() && onlyContainer[0] != '.')
                onlyContainer.insert(0, 1, '.');
        } else if (a == "--damage" && i + 1 < argc) {
            onlyDamage = argv[++i];
        } else if (a == "--keep" && i + 1 < argc) {
            keep = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--findings") {
            findings = true;
        } else {
            shards = 0;
            break;
        }
    }
    if (shards < 1 || shard < 0 || shard >= shards) {
        std::fprintf(stderr, "usage: ir_hunt [--shard I N] [--config N] [--container EXT] [--damage TEXT] "
                             "[--keep DIR] [--findings]\n");
        return 2;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        std::fprintf(stderr, "ir_hunt: no ffmpeg command\n");
        return 2;
    }
    QTemporaryDir tmp;
    const QDir out(keep.isEmpty() ? tmp.path() : keep);
    if (!keep.isEmpty())
        QDir().mkpath(keep);
    QElapsedTimer clock;
    clock.start();

    std::printf("%-3s %-27s %-4s %-22s %6s | %5s %8s %7s %7s %10s %4s | %5s %8s %6s %7s %6s\n", "cfg", "set-up", "ext",
                "damage", "frames", "shift", "wrong-ok", "blamed<", "missing", "complained", "grid", "extra",
                "pictures", "ok-bad", "as-read", "silent");
    Counts all;
    std::map<std::string, Counts> byContainer;
    for (const SetUp& s : setUps()) {
        if (s.number % shards != shard || (onlyConfig >= 0 && s.number != onlyConfig))
            continue;
        for (const char* container : kContainers) {
            if (!onlyContainer.empty() && onlyContainer != container)
                continue;
            for (const Damage& d : damagesOf(s)) {
                if (!onlyDamage.empty() && d.name.find(onlyDamage) == std::string::npos)
                    continue;
                std::string file = "ir" + std::to_string(s.number) + '_' + d.name + container;
                for (char& ch : file)
                    if (ch == ' ')
                        ch = '_';
                const QString damaged = out.filePath(QString::fromStdString(file));
                const CaseResult r = runCase(s, container, d, damaged);
                if (keep.isEmpty()) {
                    // Also the copies an edited transport stream's slice was made in.
                    for (const char* extra : {"", ".intact.mp4", ".edited.mp4"})
                        QFile::remove(damaged + QLatin1String(extra));
                }
                Counts& sums = byContainer[container];
                if (!r.unusable.empty()) {
                    std::printf("%-3d %-27s %-4s %-22s unusable: %s\n", s.number, s.name.c_str(), container + 1,
                                d.name.c_str(), r.unusable.c_str());
                    ++sums.unusable;
                    std::fflush(stdout);
                    continue;
                }
                const Counts& n = r.counts;
                sums.add(n);
                std::printf("%-3d %-27s %-4s %-22s %6d | %5d %8d %7d %7d %10d %4d | %5d %8d %6d %7d %6d%s\n", s.number,
                            s.name.c_str(), container + 1, d.name.c_str(), r.frames, n.shifted, n.wrongOk, n.blamed,
                            n.missing, n.complainedOk, n.grid, n.extra, n.pictures, n.picturesNotIntact, n.asRead,
                            n.silent,
                            n.faulty ? "  <--" : "");
                if (findings && n.faulty)
                    for (const std::string& f : r.findings)
                        std::printf("      %s\n", f.c_str());
                std::fflush(stdout);
            }
        }
    }
    for (const auto& [container, sums] : byContainer) {
        printCounts("= " + container.substr(1), sums);
        all.add(sums);
    }
    printCounts("= all", all);
    std::fprintf(stderr, "ir_hunt: %.0f s\n", double(clock.elapsed()) / 1000.0);
    return all.faulty ? 1 : 0;
}
