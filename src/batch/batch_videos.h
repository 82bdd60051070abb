#pragma once
// A batch as the command plans it and its jobs run it: each video with its set-up, its
// outputs and its summary row.
#include "batch/batch_list.h"
#include "batch/batch_results.h"
#include "batch/batch_resume.h"
#include "batch/batch_setup.h"
#include "batch/batch_summary.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace BatchCommand {

struct Planned {
    Entry entry;
    std::shared_ptr<const BatchSetup::Setup> setup;  // the entry's set-up, read once for all its rows
    QStringList outputs;  // the data files
    QStringList written;  // every file the video's job writes, and its record
    BatchResults::Options results;  // its table, waves and sync, its events read
    QString record;       // what --skip-existing looks at (batch_resume.h)
    QString reportPage;   // --report's page, written once the batch is done; empty without
    BatchResume::Stamp stamp;
    int64_t framePixels = 0;  // a picture's pixels as the video's header tells them; 0 unknown or --threads
};

struct Batch {
    std::vector<Planned> planned;
    std::vector<SummaryRow> rows;  // one per planned video
    QString summaryPath;
};

} // namespace BatchCommand
