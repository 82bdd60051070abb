#pragma once
// Recordings' exports as the lab software writes them, quirks included: pulse trains
// sampled as channels, LabChart blocks, Spike2's text export, NumPy arrays and Open
// Ephys's older `.events` file. The readers' tests and the sync corpus build their files
// from these.
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace RecordingExports {

// 5 V pulses of 20 ms at random times 0.4-1.6 s apart, sampled at `rate` for `seconds`.
struct Pulses {
    std::vector<double> rises;
    double rate = 1000;
    double seconds = 0;
    // The rises in order; each pulse is high for 20 ms.
    bool high(double t) const
    {
        const auto after = std::upper_bound(rises.begin(), rises.end(), t);
        return after != rises.begin() && t < *(after - 1) + 0.02;
    }
};

inline Pulses makePulses(double rate, double seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> gap(0.4, 1.6);
    Pulses p;
    p.rate = rate;
    p.seconds = seconds;
    for (double t = 0.5; t < seconds - 0.1; t += gap(rng))
        p.rises.push_back(t);
    return p;
}

// The LabChart text export of one block: its header lines, then "time<TAB>pressure<TAB>TTL"
// rows. `comments`: rows that carry a comment ("#* N text" after the values, as LabChart
// writes them), and rows of a comment alone; `lost`: samples the DAQ never delivered.
struct Quirks {
    std::vector<size_t> comments;    // sample numbers that carry a comment after the values
    std::vector<size_t> alone;       // sample numbers before which a row of a comment alone stands
    std::pair<size_t, size_t> lost{0, 0};   // [from, to) of samples missing
    double timeOffset = 0;           // the block's first time (StartOfFile exports run on)
    bool header = true;
    double headerInterval = -1;      // what the header says, when not the true one
};

inline QByteArray labChartBlock(const Pulses& p, const Quirks& q)
{
    QByteArray out;
    if (q.header) {
        out += "Interval=\t" + QByteArray::number(q.headerInterval > 0 ? q.headerInterval : 1.0 / p.rate) + " s\n";
        out += "ExcelDateTime=\t4.5e4\t1/1/2026 10:00:00\nTimeFormat=\tStartOfBlock\nDateFormat=\t\n";
        out += "ChannelTitle=\tPressure\tTTL\nRange=\t10.000 V\t10.000 V\n";
    }
    const size_t n = size_t(p.seconds * p.rate);
    size_t c = 0, a = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i >= q.lost.first && i < q.lost.second)
            continue;
        while (a < q.alone.size() && q.alone[a] == i) {
            out += "#* " + QByteArray::number(int(a) + 1) + " a note alone\n";
            ++a;
        }
        const double t = double(i) / p.rate;
        out += QByteArray::number(q.timeOffset + t, 'f', 4) + '\t' + QByteArray::number(std::sin(t * 3), 'f', 3) + '\t'
               + (p.high(t) ? "5.000" : "0.000");
        while (c < q.comments.size() && q.comments[c] == i) {
            out += "\t#* " + QByteArray::number(int(c) + 1) + " drug added";
            ++c;
        }
        out += '\n';
    }
    return out;
}

// Spike2's text export of several channels: its INFORMATION and SUMMARY parts, then a part
// per channel. `waveStart`: the first sample's time of the waveform; `gapAt`: a sample
// after which the waveform stops for a second and opens again with a START line of its own.
inline QByteArray spike2Export(const Pulses& p, double waveStart, size_t gapAt, const std::vector<double>& trigger,
                        const char* secondTitle = "Keyboard")
{
    QByteArray out = "\"INFORMATION\"\n\"C:\\\\data\\\\rat12.smr\"\n\"\"\n\n\"SUMMARY\"\n"
                     "\"1\"\t\"Waveform\"\t\"TTL\"\t\"Volt\"\t1000\n\"2\"\t\"Evt+\"\t\"Trigger\"\n"
                     "\"3\"\t\"Evt+\"\t\"Keyboard\"\n\n";
    out += "\"CHANNEL\"\t\"1\"\n\"Waveform\"\n\"No comment\"\n\"TTL\"\n\n\"Volt\"\t\"Sample period (us)\"\t1000\n";
    const size_t n = size_t(p.seconds * p.rate);
    out += "\"START\"\t" + QByteArray::number(waveStart, 'f', 5) + "\t\"INTERVAL\"\t"
           + QByteArray::number(1.0 / p.rate, 'f', 5) + "\n";
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / p.rate;
        if (gapAt > 0 && i == gapAt) {
            // One second with no samples, then the waveform goes on from its new START.
            out += "\"START\"\t" + QByteArray::number(waveStart + t + 1.0, 'f', 5) + "\t\"INTERVAL\"\t"
                   + QByteArray::number(1.0 / p.rate, 'f', 5) + "\n";
        }
        if (gapAt > 0 && i >= gapAt)
            t += 1.0;
        out += (p.high(t) ? "4.99" : "0.01") + QByteArray("\n");
    }
    out += "\n\"CHANNEL\"\t\"2\"\n\"Evt+\"\n\"No comment\"\n\"Trigger\"\n\n";
    for (double t : trigger)
        out += QByteArray::number(t, 'f', 5) + "\n";
    // A later channel whose times start again: read on, they would pass for more triggers.
    out += "\n\"CHANNEL\"\t\"3\"\n\"Evt+\"\n\"\"\n\"" + QByteArray(secondTitle) + "\"\n\n";
    for (double t : {0.75, 1.125, 40.5, 41.0})
        out += QByteArray::number(t, 'f', 5) + "\n";
    return out;
}

// A NumPy file of version 1: its header padded so the values start at a multiple of 64.
template <typename T>
inline QByteArray npy(const char* type, const std::vector<T>& values, const QByteArray& shape = {})
{
    QByteArray header = "{'descr': '" + QByteArray(type) + "', 'fortran_order': False, 'shape': ("
                        + (shape.isEmpty() ? QByteArray::number(qsizetype(values.size())) + "," : shape) + "), }";
    while ((10 + header.size() + 1) % 64 != 0)
        header += ' ';
    header += '\n';
    QByteArray out("\x93NUMPY\x01\x00", 8);
    const uint16_t length = uint16_t(header.size());
    out.append(reinterpret_cast<const char*>(&length), 2);
    out += header;
    for (T v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

// The older `.events` file: 1024 bytes of header, then records of 16 bytes.
inline QByteArray eventsFile(const std::vector<int64_t>& samples, const std::vector<int16_t>& state,
                      const std::vector<uint16_t>& recording)
{
    QByteArray header = "header.format = 'Open Ephys Data Format';\nheader.version = 0.4;\nheader.header_bytes = 1024;\n"
                        "header.description = 'each record contains one 64-bit timestamp, one 16-bit sample position, "
                        "one uint8 event type, one uint8 processor ID, one uint8 event ID, one uint8 event channel, and "
                        "one uint16 recordingNumber';\nheader.sampleRate = 30000;\n";
    header = header.leftJustified(1024, ' ');
    QByteArray out = header;
    for (size_t k = 0; k < samples.size(); ++k) {
        char r[16] = {};
        std::memcpy(r, &samples[k], 8);
        r[10] = 3;   // a TTL
        r[12] = state[k] > 0 ? 1 : 0;
        r[13] = char(std::abs(state[k]) - 1);
        std::memcpy(r + 14, &recording[k], 2);
        out.append(r, 16);
    }
    return out;
}

} // namespace RecordingExports
