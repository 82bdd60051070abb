#include "report/report_checks.h"

#include "platform/numbers.h"

#include <QRegularExpression>

#include <cmath>

namespace ReportChecks {

QString outcomeText(Outcome o)
{
    switch (o) {
    case Outcome::Pass: return QStringLiteral("pass");
    case Outcome::Warn: return QStringLiteral("warn");
    case Outcome::Fail: return QStringLiteral("fail");
    case Outcome::None: break;
    }
    return QString();
}

QString checkName(Check c)
{
    switch (c) {
    case Check::Frames: return QStringLiteral("frames");
    case Check::Damage: return QStringLiteral("damage");
    case Check::NotFound: return QStringLiteral("not-found");
    case Check::Sync: return QStringLiteral("sync");
    case Check::Waves: return QStringLiteral("waves");
    case Check::Camera: return QStringLiteral("camera");
    }
    return QString();
}

QStringList checkNames()
{
    QStringList names;
    for (int i = 0; i < kChecks; ++i)
        names << checkName(Check(i));
    return names;
}

std::optional<Check> checkNamed(const QString& name)
{
    for (int i = 0; i < kChecks; ++i)
        if (checkName(Check(i)) == name)
            return Check(i);
    return std::nullopt;
}

Limits& Thresholds::of(Check c)
{
    return const_cast<Limits&>(std::as_const(*this).of(c));
}

const Limits& Thresholds::of(Check c) const
{
    switch (c) {
    case Check::NotFound: return notFound;
    case Check::Sync: return sync;
    case Check::Waves: return waves;
    case Check::Damage:
    case Check::Frames:
    case Check::Camera: break;
    }
    return damage;
}

QString setThreshold(Thresholds* t, const QString& text)
{
    const QString name = text.section(QLatin1Char('='), 0, 0);
    const std::optional<Check> c = checkNamed(name);
    if (c == Check::Camera)
        return QStringLiteral("--threshold: the camera's verdict is held to --camera-warn and --camera-fail");
    if (!c || *c == Check::Frames)
        return QStringLiteral("--threshold: \"%1\" is no check with thresholds (damage, not-found, sync, waves)").arg(name);
    const QStringList parts = text.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    bool okWarn = false, okFail = false;
    const double warn = parts.value(0).trimmed().toDouble(&okWarn);
    const double fail = parts.value(1).trimmed().toDouble(&okFail);
    if (parts.size() != 2 || !okWarn || !okFail || !std::isfinite(warn) || !std::isfinite(fail))
        return QStringLiteral("--threshold %1 takes two numbers, the warning's and the failure's: %1=WARN,FAIL").arg(name);
    // r2 is better the larger it is: its failure lies below its warning.
    const bool larger = *c == Check::Waves;
    if (larger ? fail > warn : fail < warn)
        return larger ? QStringLiteral("--threshold waves: the failure's r2 must not lie above the warning's")
                      : QStringLiteral("--threshold %1: the failure's limit must not lie below the warning's").arg(name);
    if (warn < 0 || (*c != Check::Sync && *c != Check::Waves && fail > 1) || (larger && warn > 1))
        return QStringLiteral("--threshold %1: a share lies from 0 to 1").arg(name);
    t->of(*c) = {warn, fail};
    return QString();
}

namespace {

Outcome above(double v, const Limits& l)
{
    return v > l.fail ? Outcome::Fail : v > l.warn ? Outcome::Warn : Outcome::Pass;
}

QString percent(double share)
{
    return Str(share * 100.0) + QStringLiteral(" %");
}

QString limitsText(Check c, const Limits& l)
{
    switch (c) {
    case Check::Damage:
    case Check::NotFound:
        return QStringLiteral("warn above %1, fail above %2").arg(percent(l.warn), percent(l.fail));
    case Check::Sync:
        return QStringLiteral("warn above %1 ms, fail above %2 ms").arg(Str(l.warn), Str(l.fail));
    case Check::Waves:
        return QStringLiteral("warn below r2 %1, fail below %2").arg(Str(l.warn), Str(l.fail));
    case Check::Camera:
        return QStringLiteral("the camera record's verdict (--camera-warn, --camera-fail)");
    case Check::Frames:
        break;
    }
    return QStringLiteral("fail when the run did not measure");
}

} // namespace

std::vector<Result> evaluate(const Facts& f, const Thresholds& t)
{
    std::vector<Result> out;
    const bool measured = f.status == QLatin1String("ok") || f.status == QLatin1String("damaged")
        || (f.status == QLatin1String("skipped") && f.frames > 0) || f.status == QLatin1String("failed")
        || f.status == QLatin1String("nothing found");
    const bool ran = f.frames > 0;
    for (int i = 0; i < kChecks; ++i) {
        const Check c = Check(i);
        Result r;
        r.check = c;
        r.limits = limitsText(c, t.of(c));
        switch (c) {
        case Check::Frames:
            if (f.status == QLatin1String("nothing found") || (f.status == QLatin1String("failed") && !ran)) {
                r.outcome = Outcome::Fail;
                r.figure = f.status == QLatin1String("nothing found") ? QStringLiteral("nothing found")
                                                                      : QStringLiteral("not tracked");
            } else if (ran) {
                r.outcome = Outcome::Pass;
                r.figure = QStringLiteral("%1 frames").arg(f.frames);
            }
            break;
        case Check::Damage:
            if (ran && f.missing >= 0 && f.damaged >= 0) {
                const double share = double(f.missing + f.damaged) / double(f.frames);
                r.outcome = above(share, t.damage);
                r.figure = QStringLiteral("%1 missing, %2 damaged of %3 frames (%4)")
                               .arg(f.missing)
                               .arg(f.damaged)
                               .arg(f.frames)
                               .arg(percent(share));
            }
            break;
        case Check::NotFound:
            if (f.notFound >= 0 && f.notFoundOf > 0) {
                const double share = double(f.notFound) / double(f.notFoundOf);
                r.outcome = above(share, t.notFound);
                r.figure = QStringLiteral("%1 of %2 points (%3)").arg(f.notFound).arg(f.notFoundOf).arg(percent(share));
                if (f.lostItems > 0)
                    r.figure += QStringLiteral("; %1 dots lost").arg(f.lostItems);
            }
            break;
        case Check::Sync:
            if (f.synced && f.syncLargestMs) {
                r.outcome = above(*f.syncLargestMs, t.sync);
                r.figure = QStringLiteral("largest residual %1 ms").arg(Str(*f.syncLargestMs));
                if (f.syncRmsMs)
                    r.figure += QStringLiteral(", rms %1 ms").arg(Str(*f.syncRmsMs));
            } else if (f.synced && !f.syncAccepted && measured && ran) {
                // Asked for and not made: the fit was refused.
                r.outcome = Outcome::Fail;
                r.figure = QStringLiteral("no fit");
            }
            break;
        case Check::Waves:
            if (f.wavesAsked && f.waves >= 0) {
                r.figure = QStringLiteral("%1 waves").arg(f.waves);
                if (f.wavesLeastR2) {
                    const double v = *f.wavesLeastR2;
                    r.outcome = v < t.waves.fail ? Outcome::Fail : v < t.waves.warn ? Outcome::Warn : Outcome::Pass;
                    r.figure += QStringLiteral(", least r2 %1").arg(Str(v));
                } else {
                    r.outcome = Outcome::Pass;
                }
            }
            break;
        case Check::Camera:
            if (f.cameraAsked && !f.cameraVerdict.isEmpty()) {
                r.outcome = f.cameraVerdict == QLatin1String("pass") ? Outcome::Pass
                    : f.cameraVerdict == QLatin1String("warn")       ? Outcome::Warn
                                                                     : Outcome::Fail;
                r.figure = f.cameraFigure;
            } else if (f.cameraAsked && measured && ran) {
                // A record was given and the frames were not matched to it: nothing vouches
                // that the camera lost none.
                r.outcome = Outcome::Fail;
                r.figure = QStringLiteral("no match");
            }
            break;
        }
        out.push_back(r);
    }
    return out;
}

void addCameraFacts(const QStringList& columns, const QStringList& cells, Facts* f)
{
    f->cameraAsked = true;
    const auto cell = [&](const char* name) { return cells.value(int(columns.indexOf(QLatin1String(name)))); };
    const QString verdict = cell("camera_verdict");
    f->cameraVerdict = verdict == QLatin1String("pass") || verdict == QLatin1String("warn")
            || verdict == QLatin1String("fail")
        ? verdict
        : QString();
    if (f->cameraVerdict.isEmpty())
        return;
    f->cameraFigure = QStringLiteral("%1 of %2 frames lost (%3 %)")
                          .arg(cell("frames_lost"), cell("frames_expected"), cell("lost_share_percent"));
    if (const QString gap = cell("largest_gap_s"); !gap.isEmpty())
        f->cameraFigure += QStringLiteral("; largest gap %1 s").arg(gap);
}

int64_t framesInRanges(const QString& ranges)
{
    static const QRegularExpression run(QStringLiteral("^(\\d+)(?:-(\\d+))?$"));
    int64_t n = 0;
    for (const QString& part : ranges.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = run.match(part);
        if (!m.hasMatch())
            return -1;
        const int64_t a = m.captured(1).toLongLong();
        const int64_t b = m.captured(2).isEmpty() ? a : m.captured(2).toLongLong();
        if (b < a)
            return -1;
        n += b - a + 1;
    }
    return n;
}

} // namespace ReportChecks
