// File > Export NWB...: the window's file of a run equals `tolvane track --nwb`'s of the
// same video and set-up, apart from its identifier and creation date; metadata an archive
// would refuse stop it before the user is asked where to save.
#include "batch_track_fixture.h"
#include "nwb_support.h"
#include "app/app.h"

TEST_F(BatchTrack, TheWindowsNwbFileIsTheCommands)
{
    NWB_SKIP_WITHOUT_H5PY();
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString setup = saveFromWindow(QStringLiteral("nwb-window"));
    const QString meta = NwbSupport::writeMetadata(dir->filePath(QStringLiteral("window-meta.json")));

    const QString out = dir->filePath(QStringLiteral("nwb-track"));
    const Outcome r = track(trackArgs(setup, {clip}, out, {QStringLiteral("--nwb"), QStringLiteral("--nwb-metadata"), meta}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    QDir(dir->path()).mkpath(QStringLiteral("nwb-window-out"));
    const QString mine = dir->filePath(QStringLiteral("nwb-window-out/scene.nwb"));
    scripted().openFiles.push_back(meta);
    scripted().saveFiles.push_back(mine);
    App::instance().Invoke(QStringLiteral("FileExportNwb"));
    EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(QFile::exists(mine));
    const NwbSupport::Run same =
        NwbSupport::script(QStringLiteral("nwb_same.py"), {mine, out + QStringLiteral("/scene.nwb")});
    EXPECT_EQ(same.exitCode, 0) << same.out.toStdString();
}

TEST_F(BatchTrack, TheWindowRefusesIncompleteMetadataBeforeAskingWhereToSave)
{
    ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
    ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
    const QString meta = NwbSupport::writeMetadata(dir->filePath(QStringLiteral("window-bad.json")),
                                                   R"({"session_description": "x", "subject": {"sex": "X"}})");
    scripted().openFiles.push_back(meta);
    App::instance().Invoke(QStringLiteral("FileExportNwb"));
    ASSERT_EQ(scripted().messages.size(), 1);
    const QString told = scripted().messages.first();
    for (const char* part : {"session_start_time is missing", "experimenter is missing", "subject_id is missing",
                             "species is missing", "sex \"X\" is not one of M, F, U, O", "age is missing",
                             "the video \"scene.mp4\" tells no creation time", "Nothing was written."})
        EXPECT_TRUE(told.contains(QLatin1String(part))) << told.toStdString();
    EXPECT_TRUE(scripted().saveProposals.isEmpty());
}
