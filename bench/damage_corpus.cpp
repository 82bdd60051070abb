// The reader's telling of damage held against FFmpeg's own one-thread decode, packet by
// packet, over a corpus larger than the truth tests hold: every kind of clip below damaged in
// every way below (FFmpeg's noise filter on one, a few, a tenth and all packets at several
// amounts, lost packets, a lost key packet, zeroed bytes, the file cut short, transport
// packets lost), each read at one and six decoder threads, twice, and from the middle.
// Prints one row per case and the sums per kind and in all: frames shifted, told ok with a
// picture that is not FFmpeg's, blamed before the damage, told missing where FFmpeg decodes
// them, told ok where FFmpeg complains, and frames told otherwise at six threads or on a
// second run. Exits 1 when any count is not zero.
// Usage: damage_corpus [--kind TEXT]... [--damage TEXT]... [--keep DIR] [--findings]
//   --kind, --damage  only the cases whose kind (or damage) name holds one of the texts
//   --keep DIR        the damaged clips are kept there
//   --findings        each fault's frame is printed under its row
#include "damage_truth_judge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char* name;
    const char* container;   // the file's extension
    const char* encoder;
    std::vector<std::string> options;
    const char* size = "160x120";
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> k{
        {"av1_aom", ".mkv", "libaom-av1", kAomRealtime},
        {"av1_svt", ".mp4", "libsvtav1", {"-g", "25", "-svtav1-params", "lp=1"}},
        {"h264_refresh", ".mp4", "libx264", kIntraRefresh},
        {"h264_refresh", ".ts", "libx264", kIntraRefresh},
        {"mpeg4", ".avi", "mpeg4", {"-g", "25", "-q:v", "4"}},
        {"mpeg4_bframes", ".avi", "mpeg4", {"-bf", "2", "-g", "25", "-q:v", "4"}},
        {"h264_phone", ".mp4", "libx264", {"-r", "30000/1001", "-bf", "0", "-video_track_timescale", "1000"}},
        {"hevc_slices", ".mkv", "libx265", {"-x265-params", "slices=4:keyint=25:log-level=error"}},
        {"hevc_slices", ".ts", "libx265", {"-x265-params", "slices=4:keyint=25:log-level=error"}},
        {"h264_bpyramid", ".mkv", "libx264", {"-bf", "3", "-x264-params", "b-pyramid=2:keyint=25"}},
        {"h264_mbaff", ".mkv", "libx264", {"-flags", "+ildct+ilme", "-g", "25"}},
        {"dnxhr", ".mov", "dnxhd", {"-profile:v", "dnxhr_lb"}, "256x144"},
        {"prores", ".mov", "prores_ks", {"-profile:v", "0"}},
        {"mjpeg", ".avi", "mjpeg", {"-q:v", "4"}},
        {"ffv1", ".mkv", "ffv1", {"-slices", "4", "-slicecrc", "1"}},
        {"h264", ".mp4", "libx264", {"-g", "25"}},
        {"h264_slices", ".mkv", "libx264", {"-g", "25", "-slices", "8"}},
        {"hevc", ".mp4", "libx265", {"-x265-params", "keyint=25:log-level=error"}},
        {"mpeg2", ".ts", "mpeg2video", {"-g", "25", "-bf", "2", "-q:v", "4"}},
        {"mpeg2", ".mpg", "mpeg2video", {"-g", "25", "-bf", "2", "-q:v", "4"}},
        {"vp9", ".webm", "libvpx-vp9", {"-g", "25", "-deadline", "realtime", "-cpu-used", "8"}},
    };
    return k;
}

struct Damage {
    const char* name;
    const char* how;   // as TruthClip::damage
};

// The noise filter has no seed of its own: its amount and the packets it is given make the
// bytes it changes, so several amounts stand for several seeds.
const std::vector<Damage>& damages()
{
    static const std::vector<Damage> d{
        {"noise 1 pkt a30", "amount=30*eq(n\\,40)"},
        {"noise 1 pkt a53", "amount=53*eq(n\\,57)"},
        {"noise 1 pkt a11", "amount=11*eq(n\\,13)"},
        {"noise 3 pkts", "amount=30*between(n\\,41\\,43)"},
        {"noise 10%", "amount=100*not(mod(n\\,10))"},
        {"noise all a3000", "amount=3000"},
        {"noise all a997", "amount=997"},
        {"drop 1", "drop=eq(n\\,40)"},
        {"drop 3", "drop=between(n\\,61\\,63)"},
        {"drop key", "drop key"},
        {"zeroed", "zeroed"},
        {"truncate", "truncate"},
        {"ts loss", "ts loss"},
    };
    return d;
}

bool chosen(const std::string& name, const std::vector<std::string>& wanted)
{
    if (wanted.empty())
        return true;
    for (const std::string& w : wanted)
        if (name.find(w) != std::string::npos)
            return true;
    return false;
}

struct Sums {
    int cases = 0, unusable = 0, faulty = 0, offGrid = 0, wrongOk = 0, shifted = 0, blamedBefore = 0,
        toldMissing = 0, complainedOk = 0, threadsDiffer = 0, runsDiffer = 0;
    void add(const TruthTally& t)
    {
        ++cases;
        faulty += t.faults() > 0;
        offGrid += t.offGrid;
        wrongOk += t.wrongOk;
        shifted += t.shifted;
        blamedBefore += t.blamedBefore;
        toldMissing += t.toldMissing;
        complainedOk += t.complainedOk;
        threadsDiffer += t.threadsDiffer;
        runsDiffer += t.runsDiffer;
    }
};

void printSums(const char* what, const Sums& s)
{
    std::printf("%-24s %5d cases %3d faulty %3d unusable | grid %d shifted %d wrong-ok %d blamed-before %d "
                "missing %d complained-ok %d threads %d runs %d\n",
                what, s.cases, s.faulty, s.unusable, s.offGrid, s.shifted, s.wrongOk, s.blamedBefore,
                s.toldMissing, s.complainedOk, s.threadsDiffer, s.runsDiffer);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> wantKinds, wantDamages;
    QString keep;
    bool findings = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--kind" && i + 1 < argc)
            wantKinds.push_back(argv[++i]);
        else if (a == "--damage" && i + 1 < argc)
            wantDamages.push_back(argv[++i]);
        else if (a == "--keep" && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--findings")
            findings = true;
        else {
            std::fprintf(stderr, "usage: damage_corpus [--kind TEXT]... [--damage TEXT]... [--keep DIR] [--findings]\n");
            return 2;
        }
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        std::fprintf(stderr, "damage_corpus: no ffmpeg command\n");
        return 2;
    }
    QTemporaryDir tmp;
    const QDir out(keep.isEmpty() ? tmp.path() : keep);
    if (!keep.isEmpty())
        QDir().mkpath(keep);

    std::printf("%-24s %-16s %6s | %4s %7s %8s %8s %7s %10s %7s %4s\n", "kind", "damage", "frames", "grid",
                "shifted", "wrong-ok", "blamed<", "missing", "complained", "threads", "runs");
    Sums all;
    for (const Kind& k : kinds()) {
        const std::string kindName = std::string(k.name) + k.container;
        if (!chosen(kindName, wantKinds))
            continue;
        Sums kindSums;
        for (const Damage& d : damages()) {
            if (!chosen(d.name, wantDamages))
                continue;
            const bool ts = std::strcmp(k.container, ".ts") == 0;
            if (std::strcmp(d.how, "ts loss") == 0 && !ts)
                continue;
            const TruthClip c{kindName.c_str(), k.encoder, k.options, d.how, k.size};
            const IntactClip* made = intactClip(c);
            if (!made || !made->remuxOk) {
                std::printf("%-24s %-16s no %s encoder or remux\n", kindName.c_str(), d.name, k.encoder);
                break;
            }
            std::string file = kindName.substr(0, kindName.rfind('.')) + '_' + d.name + k.container;
            for (char& ch : file)
                if (ch == ' ' || ch == '%')
                    ch = '_';
            const QString damaged = out.filePath(QString::fromStdString(file));
            QFile::remove(damaged);   // FFmpeg's command writes over no file
            if (!damageClip(made->remuxed, damaged, d.how)) {
                std::printf("%-24s %-16s the damage could not be made\n", kindName.c_str(), d.name);
                ++kindSums.unusable;
                continue;
            }
            std::string unusable;
            const TruthTally t = judgeTruth(
                made->truth, ffmpegTruth(damaged, zeroedIn(made->remuxed, d.how), made->remuxed), std::strcmp(d.how, "truncate") == 0,
                [&](int threads, int from) -> std::optional<Reading> {
                    MovieReader::setDecoderThreads(threads);
                    QString error;
                    auto movie = MovieReader::open(damaged, &error);
                    MovieReader::setDecoderThreads(0);
                    if (!movie)
                        return std::nullopt;
                    return readWhole(*movie, from);
                },
                &unusable);
            if (!unusable.empty()) {
                std::printf("%-24s %-16s unusable: %s\n", kindName.c_str(), d.name, unusable.c_str());
                ++kindSums.unusable;
                continue;
            }
            kindSums.add(t);
            std::printf("%-24s %-16s %6d | %4d %7d %8d %8d %7d %10d %7d %4d%s\n", kindName.c_str(), d.name, t.frames,
                        int(t.offGrid), t.shifted, t.wrongOk, t.blamedBefore, t.toldMissing, t.complainedOk,
                        t.threadsDiffer, t.runsDiffer, t.faults() ? "  <--" : "");
            if (findings)
                for (const std::string& f : t.findings)
                    std::printf("    %s\n", f.c_str());
            // Packets lost from the file are known by the timestamps: a frame told ok after
            // them ought to be its intact picture, whatever FFmpeg shows there (which the
            // judge takes as the truth). Told, not counted as a fault.
            if (std::strncmp(d.how, "drop", 4) == 0) {
                MovieReader::setDecoderThreads(1);
                QString error;
                auto movie = MovieReader::open(damaged, &error);
                MovieReader::setDecoderThreads(0);
                std::vector<QByteArray> intact;
                for (const auto& [ts, md5] : made->truth.pictures)
                    intact.push_back(md5);
                if (movie) {
                    const Reading r = readWhole(*movie, 0);
                    std::vector<int> wrong;
                    for (int k = 0; k < r.count && k < static_cast<int>(intact.size()); ++k)
                        if (!r.missing.count(k) && !r.damaged.count(k) && r.pictures[k] != intact[k])
                            wrong.push_back(k);
                    if (!wrong.empty())
                        std::printf("    %zu frames told ok after the loss are not their intact pictures, the first %d\n",
                                    wrong.size(), wrong.front());
                }
            }
            std::fflush(stdout);
        }
        printSums(("= " + kindName).c_str(), kindSums);
        all.cases += kindSums.cases;
        all.unusable += kindSums.unusable;
        all.faulty += kindSums.faulty;
        all.offGrid += kindSums.offGrid;
        all.wrongOk += kindSums.wrongOk;
        all.shifted += kindSums.shifted;
        all.blamedBefore += kindSums.blamedBefore;
        all.toldMissing += kindSums.toldMissing;
        all.complainedOk += kindSums.complainedOk;
        all.threadsDiffer += kindSums.threadsDiffer;
        all.runsDiffer += kindSums.runsDiffer;
    }
    printSums("= all", all);
    return all.faulty ? 1 : 0;
}
