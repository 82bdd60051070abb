#pragma once
// Damage made by hand where the noise filter cannot aim: a bit or a few bytes of one H.264
// slice header, the same on every run.
#include "damaged_reading.h"
#include "support/av_reference.h"
#include "support/test_clips.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// One H.264 slice of packet P (in decode order) of `from` edited as `how` says, written to
// `to`: "slice P zero A N" zeroes N bytes from byte A past its unit's header, "slice P flip
// A B" flips bit B of that byte, "slice2 ..." does the same in its second slice. The edit
// is made on a stream of length-prefixed units, where a unit's bytes lie together: a
// transport stream's are cut into 188-byte packets, so its copy in MP4 is edited and
// muxed back.
// "hevcslice ..." edits HEVC's first slice segment, past its two-byte header.
inline bool editSlice(const QString& from, const QString& to, const std::string& how)
{
    std::istringstream words(how);
    std::string which, op;
    int packet = -1, at = -1, arg = -1;
    if (!(words >> which >> packet >> op >> at >> arg) || (which != "slice" && which != "slice2" && which != "hevcslice")
        || (op != "zero" && op != "flip") || at < 0 || arg < 0)
        return false;
    const bool ts = to.endsWith(QLatin1String(".ts"));
    const QString units = ts ? to + QStringLiteral(".intact.mp4") : from;
    if (ts && !copyWithNoise(from, units, QStringLiteral("drop=0")))
        return false;
    const std::vector<AvReference::PacketSpot> spots = AvReference::packets(units);
    if (packet < 0 || packet >= static_cast<int>(spots.size()))
        return false;
    QByteArray data = TestClips::readAll(units);
    const AvReference::PacketSpot& p = spots[static_cast<size_t>(packet)];
    const qsizetype start = data.indexOf(p.head, p.pos);
    if (start < 0)
        return false;
    const bool hevc = which == "hevcslice";
    int slices = which == "slice2" ? 1 : 0;
    for (qsizetype u = start; u + 5 <= start + p.size;) {
        const qsizetype length = (qsizetype(uint8_t(data[u])) << 24) | (uint8_t(data[u + 1]) << 16)
                                 | (uint8_t(data[u + 2]) << 8) | uint8_t(data[u + 3]);
        const qsizetype header = u + 4;
        if (length <= 0 || header + length > start + p.size)
            return false;
        const int type = hevc ? (uint8_t(data[header]) >> 1) & 0x3f : uint8_t(data[header]) & 0x1f;
        if ((hevc ? type < 32 : type == 1 || type == 5) && slices-- == 0) {
            const qsizetype first = header + (hevc ? 2 : 1) + at;
            if (first >= header + length)
                return false;
            if (op == "flip")
                data[first] = static_cast<char>(data[first] ^ (1 << (arg & 7)));
            for (qsizetype i = first; op == "zero" && i < first + arg && i < header + length; ++i)
                data[i] = 0;
            if (!ts)
                return TestClips::writeAll(to, data);
            const QString edited = to + QStringLiteral(".edited.mp4");
            return TestClips::writeAll(edited, data) && copyWithNoise(edited, to, QStringLiteral("drop=0"));
        }
        u = header + length;
    }
    return false;
}
