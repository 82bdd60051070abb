#pragma once
// The NWB tests' cases of `tolvane track --nwb`: the set-ups of each kind on the scene, and
// a run of a table of them checked by tests/nwb/nwb_check.py.
#include "batch_track_fixture.h"
#include "nwb_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace NwbCases {

using namespace BatchTrackFixture;


SetupFile::Setup curvedSetup()
{
    SetupFile::Setup s = sceneSetup(false, false, false);
    SetupFile::Border b;
    b.scanType = 3;
    b.threshold = 50;
    b.curveSteps = 10;
    b.handleLength = 40;
    b.nodes = {{{80, 198}, {60, 198}, {100, 198}}, {{240, 198}, {220, 198}, {260, 198}}};
    s.border = b;
    return s;
}

SetupFile::Setup areasSetup()
{
    SetupFile::Setup s = sceneSetup(false, false, false);
    for (int d = 0; d < layout().dots; ++d) {
        const QPoint c = SampleScene::dotCentre(layout(), d, 0);
        s.areas.push_back({{{double(c.x() - 9), double(c.y() - 9)}, {double(c.x() + 9), double(c.y() + 9)}}, 1});
    }
    return s;
}

SetupFile::Setup calibrated(SetupFile::Setup s)
{
    s.calibPixels = 50;
    s.calibMillimeters = 2;
    return s;
}

// The run's outputs of one kind: NAME[.EXT].nwb beside NAME[.EXT].csv and .json.
struct Outputs {
    QString nwb, csv, json;
};

Outputs outputsOf(const QString& out, const QString& name)
{
    return {out + QLatin1Char('/') + name + QStringLiteral(".nwb"), out + QLatin1Char('/') + name + QStringLiteral(".csv"),
            out + QLatin1Char('/') + name + QStringLiteral(".json")};
}



struct Case {
    const char* name;
    SetupFile::Setup setup;
    bool damaged;
    std::vector<std::pair<const char*, QStringList>> files;   // output name, expected series
};

// Tracks each case's clip with --nwb and checks every file it writes; in the damaged
// clip the frames the camera dropped are the summary's, and so invalid_times'.
inline void run(const std::vector<Case>& cases, QTemporaryDir* dir, const QString& clip, const QString& dropped)
{
    const QString meta = NwbSupport::writeMetadata(dir->filePath(QStringLiteral("meta.json")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString setup = dir->filePath(QLatin1String(c.name) + QStringLiteral(".setup.json"));
        QString message;
        ASSERT_TRUE(SetupFile::save(setup, c.setup, &message)) << message.toStdString();
        const QString out = dir->filePath(QLatin1String(c.name) + QStringLiteral("-nwb"));
        const QString video = c.damaged ? dropped : clip;
        const Outcome r = track(trackArgs(setup, {video}, out, {QStringLiteral("--nwb"), QStringLiteral("--nwb-metadata"), meta}));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        for (const auto& [name, series] : c.files) {
            SCOPED_TRACE(name);
            const Outputs o = outputsOf(out, QLatin1String(name));
            NwbSupport::check(o.nwb, o.csv, o.json, video, series);
        }
        if (c.damaged) {
            // The frames the camera dropped are the summary's, and so invalid_times'.
            QFile json(outputsOf(out, QStringLiteral("dropped")).json);
            ASSERT_TRUE(json.open(QIODevice::ReadOnly));
            EXPECT_EQ(QJsonDocument::fromJson(json.readAll())[QStringLiteral("missing_frames")].toArray(),
                      (QJsonArray{QJsonArray{21, 23}}));
        }
    }
}

} // namespace NwbCases
