/*
 * Turns the store's tracked dots, areas or border points into a big-endian binary form and back: a
 * header of Int32 fields and length-prefixed UTF-8 strings, then Int16 coordinates. binaryBytes
 * checks the counts, then builds the bytes from Init's tables, and saveBinary writes them
 * atomically. readBinary maps a file and parseBinary checks its header and exact length; the video
 * length and the room in the tables are then checked before commitBinary copies everything into
 * Init and the state. commitBinary expects data that have passed readBinary, because it indexes
 * the value vectors by the header's counts. Area data are written but only dot and border files
 * are read.
 */
#include "datafiles/binaryfile.h"

#include "datafiles/datatext.h"
#include "platform/atomicsave.h"
#include "platform/filecheck.h"
#include "platform/frametime.h"
#include "platform/numbers.h"
#include "state/calibration.h"
#include "state/init.h"
#include "state/refined.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

namespace DataFiles {

namespace {

// Collects the bytes in order; problem keeps only the first failure, and later writes go on, so
// the caller checks it once at the end.
class Writer {
public:
    QByteArray bytes;
    QString problem;

    void int32(int32_t v)
    {
        char b[4];
        qToBigEndian(v, b);
        bytes.append(b, 4);
    }
    // Positions are Int16 in this form: a value that does not fit is refused rather
    // than wrapped into another position.
    void int16(int32_t v)
    {
        // 40000, for instance, is refused: nothing is appended and the problem is recorded, which
        // binaryBytes turns into a refusal of all the bytes.
        if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max()) {
            if (problem.isEmpty())
                problem = QStringLiteral("the value %1 does not fit the 16 bits of a binary file").arg(v);
            return;
        }
        char b[2];
        qToBigEndian(int16_t(v), b);
        bytes.append(b, 2);
    }
    // One length byte, then at most 255 bytes of UTF-8, cut at a character boundary.
    void pstring(const QString& s)
    {
        QByteArray u = s.toUtf8();
        // u[255] is the first byte to be dropped; while it is a UTF-8 continuation byte (10xxxxxx)
        // the cut moves back. A three-byte character at 254 to 256 gives n = 254, so that
        // character goes whole.
        if (u.size() > 255) {
            qsizetype n = 255;
            while (n > 0 && (uchar(u[n]) & 0xC0) == 0x80)
                --n;
            u.truncate(n);
        }
        // The length fits one byte because the string is at most 255 bytes.
        bytes.append(char(uchar(u.size())));
        bytes.append(u);
    }
};

// int32 and pstring check the bounds and fail without moving; int16s does not, and relies on
// parseBinary having matched the remaining length first.
class Reader {
public:
    explicit Reader(QByteArrayView b) : m_b(b) {}

    bool int32(int32_t* v)
    {
        if (m_pos + 4 > m_b.size())
            return false;
        *v = qFromBigEndian<int32_t>(m_b.data() + m_pos);
        m_pos += 4;
        return true;
    }
    bool pstring(QString* s)
    {
        if (m_pos + 1 > m_b.size())
            return false;
        const qsizetype n = uchar(m_b[m_pos]);
        // The whole string must lie within the bytes, or the read fails and the position stays
        // put.
        if (m_pos + 1 + n > m_b.size())
            return false;
        *s = decodeText(m_b.sliced(m_pos + 1, n));
        m_pos += 1 + n;
        return true;
    }
    // Reads n Int16 values, widened with their sign.
    void int16s(qsizetype n, std::vector<int16_t>* out)
    {
        out->reserve(out->size() + size_t(n));
        for (qsizetype i = 0; i < n; ++i, m_pos += 2)
            out->push_back(qFromBigEndian<int16_t>(m_b.data() + m_pos));
    }
    qsizetype remaining() const { return m_b.size() - m_pos; }

private:
    QByteArrayView m_b;
    qsizetype m_pos = 0;
};

QString outsideRange(const char* what, int32_t n, int32_t first, int32_t last)
{
    return QStringLiteral("the %1, %2, lies outside %3 to %4").arg(QLatin1String(what)).arg(n).arg(first).arg(last);
}

// Counts of the store or a file that index the tables, whose frames run up to lastFrame
// (the tables' for the store, the last frame number there is for a file, whose tables
// are sized to it); empty when they all fit.
QString checkCounts(Kind kind, int32_t items, int32_t frames, int32_t reference, int32_t lastFrame)
{
    // Each kind has its own item limit; border data are not checked for a reference frame.
    if (kind == Kind::Dot && (items < 0 || items > Init::kLastDot))
        return outsideRange("number of dots", items, 0, Init::kLastDot);
    if (kind == Kind::Area && (items < 0 || items > Init::kLastCorrArea))
        return outsideRange("number of areas", items, 0, Init::kLastCorrArea);
    if (kind == Kind::Border && (items < 0 || items > Init::kLastBorderStep))
        return outsideRange("number of border steps", items, 0, Init::kLastBorderStep);
    // Frames run 1..frames; none when it is 0 or below.
    if (frames > lastFrame)
        return outsideRange("number of tracked frames", frames, 0, lastFrame);
    if (kind != Kind::Border && (reference < 0 || reference > lastFrame))
        return outsideRange("reference frame", reference, 0, lastFrame);
    return {};
}

QString checkMovie(int32_t fps, int32_t totalFrames)
{
    // Checks the movie's frame count against the program's last frame number and requires a
    // positive frame rate.
    if (totalFrames < 0 || totalFrames > Init::kLastFrameNumber)
        return outsideRange("number of frames", totalFrames, 0, Init::kLastFrameNumber);
    if (fps <= 0)
        return QStringLiteral("the frame rate, %1, is not above 0").arg(fps);
    return {};
}

} // namespace

std::optional<QByteArray> binaryBytes(Kind kind, const TrackingState& state, QString* problem)
{
    // Sync data are refused before any count is checked.
    if (kind == Kind::Sync) {
        *problem = QStringLiteral("sync data have no binary form");
        return std::nullopt;
    }
    const int32_t items = kind == Kind::Dot    ? Init::NumberOfDots
                          : kind == Kind::Area ? Init::TotalNrCorrAreas
                                               : Init::NrBorderSteps;
    const int32_t frames = Init::NrTrackedFrames;
    const int32_t r = Init::ReferenceTrackNr;
    // Counts are checked against the tables' last frame before any byte is written.
    QString p = checkCounts(kind, items, frames, r, Init::LastFrame());
    if (p.isEmpty())
        p = checkMovie(Int(Init::newFPS), Init::TotalNrFrames);
    if (!p.isEmpty()) {
        *problem = p;
        return std::nullopt;
    }

    Writer w;
    // The header's order must match parseBinary's reads field by field, kind by kind.
    w.int32(kind == Kind::Border ? Init::BorFileFormat : Init::DotFileFormat);
    w.pstring(Init::MovieFileName);
    w.int32(Init::TotalNrFrames);
    w.int32(Int(Init::newFPS));
    w.int32(Init::FrameSizeX);
    w.int32(Init::FrameSizeY);
    w.int32(Init::OrientationDir);
    // Border files hold the scan rectangle here; dot and area files hold their search size and
    // item count.
    if (kind == Kind::Border) {
        w.int32(Init::LeftX);
        w.int32(Init::TopY);
        w.int32(Init::RightX);
        w.int32(Init::BotY);
    } else {
        w.int32(kind == Kind::Dot ? Init::SearchSizeDot : Init::CorrShiftSize);
        w.int32(items);
    }
    w.int32(frames);
    w.int32(r);
    w.int32(Init::StartTrackNr);
    w.int32(Init::SkipTrackNr);
    w.int32(Init::StopTrackNr);
    w.int32(Int(Init::CalibMillimeters));
    w.int32(Init::CalibPixels);
    w.int32(Init::OrgXCalib);
    w.int32(Init::OrgYCalib);
    if (kind == Kind::Border) {
        w.int32(Init::ScanBorderType);
        w.int32(Init::BorderType);
        w.int32(items);
        w.int32(Int(state.BorderStepSize));
    }
    w.int32(Init::CalibHorizontal ? 1 : 0);
    // After the LED flag come 4 zero fields for borders and 5 otherwise, then 2 more and an empty
    // string, exactly as parseBinary skips them.
    w.int32(0);  // LED flag: the rectangle is never written
    for (int i = 0; i < (kind == Kind::Border ? 4 : 5); ++i)
        w.int32(0);
    w.int32(0);
    w.int32(0);
    w.pstring(QString());

    if (kind == Kind::Border) {
        // Border steps run from 0 to items, so each frame holds items + 1 pairs, the per-frame
        // size parseBinary expects.
        for (int32_t f = 1; f <= frames; ++f)
            for (int32_t i = 0; i <= items; ++i) {
                w.int16(Init::BorderBuf(i, f, 1));
                w.int16(Init::BorderBuf(i, f, 2));
            }
    } else {
        // Area sizes come before the reference positions; parseBinary does not read area files.
        if (kind == Kind::Area)
            for (int32_t i = 1; i <= items; ++i) {
                w.int16(Init::CorrW(i));
                w.int16(Init::CorrH(i));
            }
        // Dot and area files carry the reference frame's positions once, then every frame's.
        for (int32_t i = 1; i <= items; ++i) {
            w.int16(Init::BufDotX(i, r));
            w.int16(Init::BufDotY(i, r));
        }
        for (int32_t f = 1; f <= frames; ++f)
            for (int32_t i = 1; i <= items; ++i) {
                w.int16(Init::BufDotX(i, f));
                w.int16(Init::BufDotY(i, f));
            }
    }
    // Any position that did not fit Int16 discards all the bytes, so nothing partial is saved.
    if (!w.problem.isEmpty()) {
        *problem = w.problem;
        return std::nullopt;
    }
    return w.bytes;
}

bool saveBinary(const QString& path, Kind kind, const TrackingState& state, QString* message)
{
    QString problem;
    std::optional<QByteArray> bytes = binaryBytes(kind, state, &problem);
    if (!bytes) {
        *message = QStringLiteral("The binary %1 could not be saved: %2. Nothing was written.").arg(kindName(kind), problem);
        return false;
    }
    return AtomicSave::saveBytes(path, *bytes, message);
}

std::optional<BinaryData> parseBinary(QByteArrayView bytes, Kind kind, QString* problem)
{
    if (kind != Kind::Dot && kind != Kind::Border) {
        *problem = QStringLiteral("only binary dot and border files are read");
        return std::nullopt;
    }
    // An empty buffer gets its own message rather than a short-header one.
    if (bytes.isEmpty()) {
        *problem = QStringLiteral("it is empty");
        return std::nullopt;
    }
    BinaryData d;
    d.kind = kind;
    Reader r(bytes);
    const QString shortHeader = QStringLiteral("it ends inside its header");
    int32_t unused = 0;
    int32_t calibHorizontal = 0;
    int32_t ledFlag = 0;
    QString unusedText;

    // The reads stop at the first that fails, and any failure in the header is reported as a short
    // header.
    bool ok = r.int32(&d.format) && r.pstring(&d.movieFileName) && r.int32(&d.totalNrFrames) && r.int32(&d.fps)
              && r.int32(&d.frameSizeX) && r.int32(&d.frameSizeY) && r.int32(&d.orientationDir);
    if (ok && kind == Kind::Border)
        ok = r.int32(&d.leftX) && r.int32(&d.topY) && r.int32(&d.rightX) && r.int32(&d.botY);
    else if (ok)
        ok = r.int32(&d.searchSizeDot) && r.int32(&d.itemCount);
    ok = ok && r.int32(&d.nrTrackedFrames) && r.int32(&d.referenceTrackNr) && r.int32(&d.startTrackNr)
         && r.int32(&d.skipTrackNr) && r.int32(&d.stopTrackNr) && r.int32(&d.calibMillimeters)
         && r.int32(&d.calibPixels) && r.int32(&d.orgXCalib) && r.int32(&d.orgYCalib);
    if (ok && kind == Kind::Border)
        ok = r.int32(&d.scanBorderType) && r.int32(&d.borderType) && r.int32(&d.stepCount)
             && r.int32(&d.borderStepSize);
    ok = ok && r.int32(&calibHorizontal) && r.int32(&ledFlag);
    // These skip the fields binaryBytes writes as zeros: 4 or 5, then 2 more, whatever they hold.
    for (int i = 0; ok && i < (kind == Kind::Border ? 4 : 5) + 2; ++i)
        ok = r.int32(&unused);
    ok = ok && r.pstring(&unusedText);
    if (!ok) {
        *problem = shortHeader;
        return std::nullopt;
    }
    // Only a stored 1 counts as true.
    d.calibHorizontal = calibHorizontal == 1;
    // The dot form has an LED flag too, but no rectangle follows it there.
    d.hasLed = kind == Kind::Border && ledFlag == 1;

    const int32_t items = kind == Kind::Border ? d.stepCount : d.itemCount;
    // A file is checked against the largest frame number there is, not the open tables, which
    // readBinary checks next.
    QString p = checkCounts(kind, items, d.nrTrackedFrames, d.referenceTrackNr, Init::kLastFrameNumber);
    if (p.isEmpty())
        p = checkMovie(d.fps, d.totalNrFrames);
    if (!p.isEmpty()) {
        *problem = p;
        return std::nullopt;
    }

    // With the counts in range the sizes below stay far within qsizetype.
    const qsizetype frames = d.nrTrackedFrames > 0 ? d.nrTrackedFrames : 0;
    const qsizetype perFrame = kind == Kind::Border ? 2 * (qsizetype(items) + 1) : 2 * qsizetype(items);
    const qsizetype refValues = kind == Kind::Border ? 0 : perFrame;
    const qsizetype expected = 2 * ((d.hasLed ? 4 : 0) + refValues + frames * perFrame);
    // The length must match exactly; a shorter file and a longer one are refused with how many
    // bytes differ.
    if (r.remaining() != expected) {
        *problem = r.remaining() < expected
                       ? QStringLiteral("it is cut short: its header calls for %1 more bytes than it holds").arg(expected - r.remaining())
                       : QStringLiteral("it holds %1 bytes more than its header calls for").arg(r.remaining() - expected);
        return std::nullopt;
    }
    // The LED rectangle is four Int16 values before the positions; the exact-length check
    // guarantees they are there.
    if (d.hasLed) {
        std::vector<int16_t> led;
        r.int16s(4, &led);
        d.led.x1 = led[0];
        d.led.y1 = led[1];
        d.led.x2 = led[2];
        d.led.y2 = led[3];
    }
    r.int16s(refValues, &d.reference);
    r.int16s(frames * perFrame, &d.values);
    return d;
}

std::optional<BinaryData> readBinary(const QString& path, Kind kind, QString* message)
{
    // Mapped, not read whole: the header's counts decide the length, and a file must be
    // exactly that long (parseBinary), whatever its size.
    QString why;
    FileCheck::FileView view;
    // The file's size is capped by FileCheck's limit for data files.
    if (!view.open(path, FileCheck::kAnyDataFileBytes, QStringLiteral("data file"), &why)) {
        *message = unreadable(path, why);
        return std::nullopt;
    }
    QString problem;
    std::optional<BinaryData> d = parseBinary(view.bytes(), kind, &problem);
    if (!d) {
        *message = QStringLiteral("The file \"%1\" could not be read as a binary %2: %3. Nothing was changed.")
                       .arg(QFileInfo(path).fileName(), kindName(kind), problem);
        return d;
    }
    bool refused = false;
    *message = videoLengthNote(QFileInfo(path).fileName(), kind, d->totalNrFrames, 1, d->nrTrackedFrames, &refused);
    if (refused)
        return std::nullopt;
    // The tables must hold frames up to the data's last one and every item, step 0 included for
    // borders.
    if (const QString why = whyNoRoomForData(kind, dataLastFrame(d->totalNrFrames, d->startTrackNr, d->stopTrackNr,
                                                                 std::max(d->nrTrackedFrames, d->referenceTrackNr)),
                                             kind == Kind::Border ? d->stepCount + 1 : d->itemCount);
        !why.isEmpty()) {
        *message = QStringLiteral("The file \"%1\" could not be read as a binary %2: %3. Nothing was changed.")
                       .arg(QFileInfo(path).fileName(), kindName(kind), why);
        return std::nullopt;
    }
    return d;
}

void commitBinary(const BinaryData& d, const QString& chosenName, TrackingState& state)
{
    // Only dot and border data are committed; any other kind changes nothing.
    if (d.kind != Kind::Dot && d.kind != Kind::Border)
        return;
    (d.kind == Kind::Border ? Init::BorFileFormat : Init::DotFileFormat) = d.format;
    // Makes the tables large enough first; lastFrameToRead then gives the frames that can be read
    // into them.
    makeRoomForData(d.kind, dataLastFrame(d.totalNrFrames, d.startTrackNr, d.stopTrackNr,
                                          std::max(d.nrTrackedFrames, d.referenceTrackNr)),
                    false);
    // The open video's facts are its own: data of a file are read over its frames.
    const int32_t lastFrame = lastFrameToRead();
    // The file's movie facts are taken only when no video with frames is open.
    if (!(Init::MovieAvailable && Init::TotalNrFrames > 0)) {
        Init::MovieFileName = d.movieFileName;
        Init::TotalNrFrames = d.totalNrFrames;
        Init::SetFrameRate(double(d.fps));
        Init::FrameSizeX = d.frameSizeX;
        Init::FrameSizeY = d.frameSizeY;
    }
    Init::OrientationDir = d.orientationDir;
    // Tracked frames beyond the last frame that can be read are dropped.
    Init::NrTrackedFrames = std::min(d.nrTrackedFrames, lastFrame);
    Init::ReferenceTrackNr = d.referenceTrackNr;
    Init::StartTrackNr = d.startTrackNr;
    Init::SkipTrackNr = d.skipTrackNr;
    // A stop frame before the start frame is kept as it stands; otherwise it is clamped like the
    // tracked frames.
    Init::StopTrackNr = d.stopTrackNr >= d.startTrackNr ? std::min(d.stopTrackNr, lastFrame) : d.stopTrackNr;
    Init::CalibMillimeters = double(d.calibMillimeters);
    Init::CalibPixels = d.calibPixels;
    Init::OrgXCalib = d.orgXCalib;
    Init::OrgYCalib = d.orgYCalib;
    Init::CalibHorizontal = d.calibHorizontal;

    const int32_t frames = std::min(d.nrTrackedFrames, lastFrame);
    // Refined dots and borders are forgotten before the new positions are written.
    Refined::ForgetDots();
    Refined::ForgetBorders();
    if (d.kind == Kind::Dot) {
        Init::SearchSizeDot = d.searchSizeDot;
        Init::NumberOfDots = d.itemCount;
        const int32_t r = d.referenceTrackNr;
        for (int32_t i = 1; i <= d.itemCount; ++i) {
            // The reference vector holds x and y in turn, dot i at 2 * (i - 1).
            Init::BufDotX.set(i, r, int32_t(d.reference[size_t(2 * (i - 1))]));
            Init::BufDotY.set(i, r, int32_t(d.reference[size_t(2 * (i - 1) + 1)]));
        }
        // n walks the values in file order; since the frames run from the first, dropping later
        // frames leaves the earlier ones aligned.
        size_t n = 0;
        for (int32_t f = 1; f <= frames; ++f)
            for (int32_t i = 1; i <= d.itemCount; ++i) {
                Init::BufDotX.set(i, f, int32_t(d.values[n++]));
                Init::BufDotY.set(i, f, int32_t(d.values[n++]));
            }
        Init::DotFileName = chosenName;
        Init::TrackMode = 1;
        // The data are dots whatever was tracked before; left at 2 they would be
        // plotted and replayed as areas.
        Init::DotType = 1;
        Init::DotsData = true;
        Init::DotDataAvailable = true;
    } else {
        Init::LeftX = d.leftX;
        Init::TopY = d.topY;
        Init::RightX = d.rightX;
        Init::BotY = d.botY;
        Init::ScanBorderType = d.scanBorderType;
        Init::BorderType = d.borderType;
        Init::NrBorderSteps = d.stepCount;
        state.BorderStepSize = double(d.borderStepSize);
        // Without an LED rectangle in the file the existing LED area is kept.
        if (d.hasLed) {
            auto led = std::make_shared<Area>();
            *led = d.led;
            Init::LedArea = led;
        }
        size_t n = 0;
        for (int32_t f = 1; f <= frames; ++f)
            for (int32_t i = 0; i <= d.stepCount; ++i) {
                Init::BorderBuf.set(i, f, 1, int32_t(d.values[n++]));
                Init::BorderBuf.set(i, f, 2, int32_t(d.values[n++]));
            }
        Init::BorderFileName = chosenName;
        Init::TrackMode = 2;
        Init::BorderDataAvailable = true;
    }
    // Loaded data are replayed, not tracked afresh.
    Init::AutoTrack = false;
    Init::ReplayTrack = true;
    Init::MovieDuration = FramesDuration(Init::TotalNrFrames, Init::newFPS);
    // Calibrated is only set here, never cleared, when the file's calibration holds.
    if (Init::CalibrationHolds(Init::CalibPixels, Init::CalibMillimeters))
        Init::Calibrated = true;
    Init::TrackedFileName = chosenName;
}

} // namespace DataFiles
