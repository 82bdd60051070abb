#pragma once
// What the NWB tests share: the metadata file, and the checker that reads a file back with
// h5py (tests/nwb/nwb_check.py states the schema's facts it checks).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace NwbSupport {

inline QByteArray metadataJson()
{
    return R"({
  "session_description": "Gut motility, ileum segment in an organ bath",
  "session_start_time": "2026-03-01T09:30:00+01:00",
  "experimenter": ["Doe, Jane"],
  "subject": {"subject_id": "m17", "species": "Mus musculus", "sex": "F", "age": "P90D"}
})";
}

inline QString writeMetadata(const QString& path, const QByteArray& bytes = metadataJson())
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}

// A Python with h5py: Debian's, or the first on the path. Empty when none has it.
inline QString python()
{
    for (const QString& p : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess q;
        q.start(p, {QStringLiteral("-c"), QStringLiteral("import h5py")});
        if (q.waitForFinished(60000) && q.exitStatus() == QProcess::NormalExit && q.exitCode() == 0)
            return p;
    }
    return {};
}

struct Run {
    int exitCode = -1;
    QString out;
};

inline Run script(const QString& name, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(python(), QStringList{QStringLiteral(TOLVANE_SOURCE_DIR "/tests/nwb/") + name} + args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.out = QStringLiteral("did not finish");
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

// Checks the file against the schema's facts, the table and JSON beside it and the video;
// `expect`: paths in the file that must be there, with the shape "frames" or "frames x N".
inline void check(const QString& nwb, const QString& csv, const QString& json, const QString& video,
                  const QStringList& expect = {})
{
    ASSERT_TRUE(QFile::exists(nwb)) << nwb.toStdString();
    const Run r = script(QStringLiteral("nwb_check.py"), QStringList{nwb, csv, json, video} + expect);
    EXPECT_EQ(r.exitCode, 0) << nwb.toStdString() << "\n" << r.out.toStdString();
}

#define NWB_SKIP_WITHOUT_H5PY()                                                                   \
    if (NwbSupport::python().isEmpty())                                                           \
    GTEST_SKIP() << "h5py is not installed (Debian: python3-h5py): the NWB files are not read back"

} // namespace NwbSupport
