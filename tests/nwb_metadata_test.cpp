// `tolvane track ... --nwb`: metadata that an archive would refuse stop the batch before
// anything is tracked, naming what is missing or malformed; options fill what a file lacks.
#include "batch_track_fixture.h"
#include "nwb_support.h"

// Metadata an archive refuses: the batch stops before tracking, names what is wrong, and
// writes nothing; the options give what the file lacks.
TEST_F(BatchTrack, IncompleteNwbMetadataStopTheBatchBeforeAnyTracking)
{
    // Every case below reuses this one set-up of dots; only the metadata file and the extra
    // options change from case to case.
    const QString setup = dir->filePath(QStringLiteral("meta-dots.setup.json"));
    QString message;
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, false, false), &message)) << message.toStdString();
    // One case per row: the metadata bytes, the options added to the command line, and a piece of
    // text the error output must contain, where an empty `told` marks a case the batch must
    // accept.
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
        // Every case overwrites the same refused.json, so each run reads only its own case's
        // metadata.
        const QString meta = NwbSupport::writeMetadata(dir->filePath(QStringLiteral("refused.json")), c.json);
        // Each case gets its own output folder, named from a hash of its name, so one case's files
        // cannot make another case's existence checks pass.
        const QString out = dir->filePath(QStringLiteral("refused-") + QString::number(qHash(QLatin1String(c.name))));
        const Outcome r = track(trackArgs(setup, {clip}, out,
                                          QStringList{QStringLiteral("--nwb"), QStringLiteral("--nwb-metadata"), meta}
                                              + c.options));
        // `told` is never null here, so looking at its first character tests for the empty string,
        // which is the accepted case. With "species by option", `--species` supplies the species
        // the file lacks.
        if (*c.told == 0) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            // A written scene.nwb shows that the option really completed the metadata, not just
            // that the run exited with 0.
            EXPECT_TRUE(QFile::exists(out + QStringLiteral("/scene.nwb")));
            continue;
        }
        // Exit code 2 is the refusal expected here, and the error must name the fault, e.g.
        // "species is missing".
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.told))) << r.err.toStdString();
        // If scene.dot is missing as well, the batch stopped before tracking and not only before
        // the NWB export.
        EXPECT_FALSE(QFile::exists(out + QStringLiteral("/scene.dot")));
        EXPECT_FALSE(QFile::exists(out + QStringLiteral("/scene.nwb")));
    }
}
