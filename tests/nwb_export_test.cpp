// `tolvane track ... --nwb`: each kind's NWB file read back with h5py and checked against
// the schema's facts and against the results table and JSON of the same run (every value,
// every frame's time to the microsecond, the frames missing).
#include "batch_track_fixture.h"
#include "nwb_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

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

} // namespace

// Every kind in one table of cases: the set-up, the clip, and the series its file holds.
TEST_F(BatchTrack, EachKindsNwbFileHoldsTheTablesValuesAndTimes)
{
    NWB_SKIP_WITHOUT_H5PY();
    const QString meta = NwbSupport::writeMetadata(dir->filePath(QStringLiteral("meta.json")));
    const QString d = QString::number(kFrames);
    const struct {
        const char* name;
        SetupFile::Setup setup;
        bool damaged;
        std::vector<std::pair<const char*, QStringList>> files;   // output name, expected series
    } cases[] = {
        {"dots-border-marker", calibrated(sceneSetup(true, true, true)), false,
         {{"scene.dot",
           {QStringLiteral("processing/behavior/Position/dot_1=framesx2"),
            QStringLiteral("processing/behavior/Position/dot_3=framesx2")}},
          {"scene.bor",
           {QStringLiteral("processing/behavior/BehavioralTimeSeries/diameter=framesx20"),
            QStringLiteral("processing/behavior/BehavioralTimeSeries/border_a=framesx20")}},
          {"scene.led", {QStringLiteral("processing/behavior/BehavioralTimeSeries/marker_count=frames")}}}},
        {"areas", areasSetup(), false,
         {{"scene", {QStringLiteral("processing/behavior/Position/area_3=framesx2")}}}},
        {"curved", curvedSetup(), false,
         {{"scene",
           {QStringLiteral("processing/behavior/BehavioralTimeSeries/diameter=framesxitems"),
            QStringLiteral("processing/behavior/BehavioralTimeSeries/border_b_y=framesxitems")}}}},
        {"damaged", sceneSetup(true, false, false), true,
         {{"dropped", {QStringLiteral("processing/behavior/Position/dot_2=framesx2")}}}},
    };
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
