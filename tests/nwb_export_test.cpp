// `tolvane track ... --nwb`: dots, a straight border and the marker (calibrated), and dots
// on a clip whose camera dropped frames; each file read back with h5py and checked against
// the schema's facts and the results table and JSON of the same run (every value, every
// frame's time to the microsecond, the frames missing).
#include "batch_track_fixture.h"
#include "nwb_cases.h"
#include "nwb_support.h"

using namespace NwbCases;

TEST_F(BatchTrack, DotsBorderAndMarkerNwbFilesHoldTheTablesValuesAndTimes)
{
    NWB_SKIP_WITHOUT_H5PY();
    const std::vector<Case> cases = {
        {"dots-border-marker", calibrated(sceneSetup(true, true, true)), false,
         {{"scene.dot",
           {QStringLiteral("processing/behavior/Position/dot_1=framesx2"),
            QStringLiteral("processing/behavior/Position/dot_3=framesx2")}},
          {"scene.bor",
           {QStringLiteral("processing/behavior/BehavioralTimeSeries/diameter=framesx20"),
            QStringLiteral("processing/behavior/BehavioralTimeSeries/border_a=framesx20")}},
          {"scene.led", {QStringLiteral("processing/behavior/BehavioralTimeSeries/marker_count=frames")}}}},
        {"damaged", sceneSetup(true, false, false), true,
         {{"dropped", {QStringLiteral("processing/behavior/Position/dot_2=framesx2")}}}},
    };
    run(cases, dir, clip, dropped);
}
