#pragma once
// A LabChart text export of a TTL channel made as it is read, of any length: a recording
// of hours at 10 kHz is gigabytes, which no test should write to a disk. Every byte is a
// function of its place, so the device seeks anywhere (the reader goes over a channel
// twice) and reads the same bytes each time.
//
// The export: "Interval=\t0.1 ms", "ChannelTitle=\tAnalog\tTTL", then one row a sample of
// fixed width, a steady analog channel and the TTL channel at 0 or 5 V, high for kWidth
// samples from every kPeriod-th.
#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

class GeneratedExport : public QIODevice {
public:
    static constexpr qint64 kPeriod = 10007;  // samples from one rise to the next
    static constexpr qint64 kWidth = 100;     // samples high
    static constexpr double kInterval = 1e-4; // seconds a sample

    explicit GeneratedExport(qint64 samples) : m_samples(samples) {}

    // Bytes of the whole export.
    qint64 size() const override { return qint64(head().size()) + m_samples * kRow; }
    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override
    {
        m_at = pos;
        return QIODevice::seek(pos);
    }

    // The rising edges a reader finds: halfway between the last low sample and the first
    // high one (the level crossed at the midpoint of 0 and 5), of each pulse after the
    // first sample.
    qint64 pulses() const { return (m_samples - 1) / kPeriod; }
    static double rise(qint64 k) { return (double(k * kPeriod) - 0.5) * kInterval; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const QByteArray& h = head();
        const qint64 n = std::max<qint64>(0, std::min(max, size() - m_at));
        for (qint64 i = 0; i < n;) {
            const qint64 at = m_at + i;
            if (at < h.size()) {
                const qint64 k = std::min(n - i, qint64(h.size()) - at);
                std::memcpy(data + i, h.constData() + at, size_t(k));
                i += k;
                continue;
            }
            const qint64 sample = (at - h.size()) / kRow, within = (at - h.size()) % kRow;
            const char* row = sample % kPeriod < kWidth && sample >= kPeriod ? "0.250\t5.000\n" : "0.250\t0.000\n";
            const qint64 k = std::min(n - i, kRow - within);
            std::memcpy(data + i, row + within, size_t(k));
            i += k;
        }
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 kRow = 12;
    static const QByteArray& head()
    {
        static const QByteArray h = "Interval=\t0.1 ms\nChannelTitle=\tAnalog\tTTL\nRange=\t10.000 V\t10.000 V\n";
        return h;
    }

    qint64 m_samples;
    qint64 m_at = 0;
};
