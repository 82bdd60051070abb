// `tolvane track ... --nwb`: each kind's NWB file read back with h5py and checked against
// the schema's facts and against the results table and JSON of the same run (every value,
// every frame's time to the microsecond, the frames missing), and metadata that an archive
// would refuse stop the batch before anything is tracked.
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

// Metadata an archive refuses: the batch stops before tracking, names what is wrong, and
// writes nothing; the options give what the file lacks.
TEST_F(BatchTrack, IncompleteNwbMetadataStopTheBatchBeforeAnyTracking)
{
    const QString setup = dir->filePath(QStringLiteral("meta-dots.setup.json"));
    QString message;
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, false, false), &message)) << message.toStdString();
    const struct {
        const char* name;
        QByteArray json;
        QStringList options;
        const char* told;   // empty: accepted
    } cases[] = {
        {"no species", R"({"session_description": "x", "session_start_time": "2026-03-01T09:30:00Z",
            "experimenter": "Doe, Jane", "subject": {"subject_id": "m1", "sex": "M", "age": "P3W"}})",
         {}, "species is missing"},
        {"species by option", R"({"session_description": "x", "session_start_time": "2026-03-01T09:30:00Z",
            "experimenter": "Doe, Jane", "subject": {"subject_id": "m1", "sex": "M", "age": "P3W"}})",
         {QStringLiteral("--species"), QStringLiteral("Rattus norvegicus")}, ""},
        {"no zone", R"({"session_description": "x", "session_start_time": "2026-03-01T09:30:00",
            "experimenter": "Doe, Jane", "subject": {"subject_id": "m1", "species": "Mus musculus", "sex": "M",
            "age": "P3W"}})",
         {}, "time zone"},
        {"age in days", R"({"session_description": "x", "session_start_time": "2026-03-01T09:30:00Z",
            "experimenter": "Doe, Jane", "subject": {"subject_id": "m1", "species": "Mus musculus", "sex": "M",
            "age": "90 days"}})",
         {}, "ISO 8601 duration"},
        {"common name", R"({"session_description": "x", "session_start_time": "2026-03-01T09:30:00Z",
            "experimenter": "Doe, Jane", "subject": {"subject_id": "m1", "species": "mouse", "sex": "M",
            "age": "P3W"}})",
         {}, "Latin binomial"},
        {"unknown key", R"({"session_description": "x", "subjekt": {}})", {}, "\"subjekt\" is no key"},
        {"not JSON", "session_description: x", {}, "is not JSON"},
        {"nothing", "{}", {}, "session_description is missing; session_start_time is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString meta = NwbSupport::writeMetadata(dir->filePath(QStringLiteral("refused.json")), c.json);
        const QString out = dir->filePath(QStringLiteral("refused-") + QString::number(qHash(QLatin1String(c.name))));
        const Outcome r = track(trackArgs(setup, {clip}, out,
                                          QStringList{QStringLiteral("--nwb"), QStringLiteral("--nwb-metadata"), meta}
                                              + c.options));
        if (*c.told == 0) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_TRUE(QFile::exists(out + QStringLiteral("/scene.nwb")));
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.told))) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out + QStringLiteral("/scene.dot")));
        EXPECT_FALSE(QFile::exists(out + QStringLiteral("/scene.nwb")));
    }
}
