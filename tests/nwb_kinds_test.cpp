// `tolvane track ... --nwb`: areas and a curved border (uncalibrated: pixels); each file
// read back with h5py and checked against the schema's facts and the results table and JSON
// of the same run.
#include "batch_track_fixture.h"
#include "nwb_cases.h"
#include "nwb_support.h"

using namespace NwbCases;

TEST_F(BatchTrack, AreasAndCurvedBorderNwbFilesHoldTheTablesValuesAndTimes)
{
    NWB_SKIP_WITHOUT_H5PY();
    const std::vector<Case> cases = {
        {"areas", areasSetup(), false, {{"scene", {QStringLiteral("processing/behavior/Position/area_3=framesx2")}}}},
        {"curved", curvedSetup(), false,
         {{"scene",
           {QStringLiteral("processing/behavior/BehavioralTimeSeries/diameter=framesxitems"),
            QStringLiteral("processing/behavior/BehavioralTimeSeries/border_b_y=framesxitems")}}}},
    };
    run(cases, dir, clip, dropped);
}
