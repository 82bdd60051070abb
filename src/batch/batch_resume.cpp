#include "batch/batch_resume.h"

#include "platform/filecheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace BatchResume {

namespace {

// A record is a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxRecordBytes = 64 * 1024;

// The range as asked for: "start 5 and stop default" (default: the set-up's, or the video's).
QString rangeText(int32_t start, int32_t stop)
{
    const auto value = [](int32_t v) { return v > 0 ? QString::number(v) : QStringLiteral("default"); };
    return QStringLiteral("start %1 and stop %2").arg(value(start), value(stop));
}

} // namespace

QString recordPath(const QString& outDir, const QString& video)
{
    return QDir(outDir).filePath(QFileInfo(video).completeBaseName() + QStringLiteral(".done"));
}

QByteArray record(const Stamp& s)
{
    QJsonObject o;
    o[QStringLiteral("setup_sha256")] = s.setupSha256;
    o[QStringLiteral("start")] = s.start;
    o[QStringLiteral("stop")] = s.stop;
    o[QStringLiteral("version")] = s.version;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<Stamp> readRecord(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QStringLiteral("setup_sha256")).isString() || !o.value(QStringLiteral("start")).isDouble()
        || !o.value(QStringLiteral("stop")).isDouble() || !o.value(QStringLiteral("version")).isString())
        return std::nullopt;
    Stamp s;
    s.setupSha256 = o.value(QStringLiteral("setup_sha256")).toString();
    s.start = o.value(QStringLiteral("start")).toInt();
    s.stop = o.value(QStringLiteral("stop")).toInt();
    s.version = o.value(QStringLiteral("version")).toString();
    return s;
}

QString whyTrackAgain(const QString& path, const Stamp& wanted)
{
    QString why;
    const std::optional<QByteArray> bytes = FileCheck::readWhole(path, kMaxRecordBytes, QStringLiteral("record"), &why);
    const std::optional<Stamp> made = bytes ? readRecord(*bytes) : std::nullopt;
    if (!made)
        return QStringLiteral("no record tells how its outputs were made");
    if (made->setupSha256 != wanted.setupSha256)
        return QStringLiteral("its outputs were made with another set-up");
    if (made->start != wanted.start || made->stop != wanted.stop)
        return QStringLiteral("its outputs were made over another range (%1; now %2)")
            .arg(rangeText(made->start, made->stop), rangeText(wanted.start, wanted.stop));
    if (made->version != wanted.version)
        return QStringLiteral("its outputs were made by version %1 of the program (now %2)")
            .arg(made->version, wanted.version);
    return QString();
}

QString sha256Of(const QString& path, QString* why)
{
    QFile f;
    if (!FileCheck::openForReading(path, f, why))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) {
        *why = f.errorString();
        return QString();
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace BatchResume
