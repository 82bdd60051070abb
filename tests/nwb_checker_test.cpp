// The NWB checker itself: a file `tolvane track --nwb` wrote from the clip whose camera
// dropped frames passes tests/nwb/nwb_check.py, and every copy of it broken by h5py into a
// fault (frame numbers as seconds, a rate truncated, time not the longest dimension, the
// subject's fields missing, a column colnames leaves out, an index beyond its target, a part
// the schema does not allow...) is refused with that fault named (tests/nwb/nwb_refuses.py).
#include "batch_track_fixture.h"
#include "nwb_cases.h"
#include "nwb_support.h"

using namespace NwbCases;

TEST_F(BatchTrack, TheNwbCheckerPassesTheProgramsFileAndRefusesEachBrokenCopy)
{
    NWB_SKIP_WITHOUT_H5PY();
    const QString meta = NwbSupport::writeMetadata(dir->filePath(QStringLiteral("meta.json")));
    const QString setup = dir->filePath(QStringLiteral("dots.setup.json"));
    QString message;
    ASSERT_TRUE(SetupFile::save(setup, sceneSetup(true, false, false), &message)) << message.toStdString();
    const QString out = dir->filePath(QStringLiteral("checked"));
    const Outcome r =
        track(trackArgs(setup, {dropped}, out, {QStringLiteral("--nwb"), QStringLiteral("--nwb-metadata"), meta}));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Outputs o = outputsOf(out, QStringLiteral("dropped"));
    const NwbSupport::Run run = NwbSupport::script(QStringLiteral("nwb_refuses.py"), {o.nwb, o.csv, o.json, dropped});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("broken copies is refused"))) << run.out.toStdString();
}
