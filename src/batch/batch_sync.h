#pragma once
// The sync of `tolvane track`'s videos to their recordings. Every events file the batch
// names (on the line, or per video in its list) is read and checked once, before any video
// is tracked, and each job fits its video to the events it was handed; the fit comes back
// to the command on the job's "sync" line, for the summary's columns.
#include "batch/batch_list.h"
#include "batch/batch_results.h"
#include "batch/batch_setup.h"
#include "batch/batch_summary.h"
#include "state/records.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace BatchSync {

// The results options of each entry: the line's, with the entry's own events, column and
// start where its list row gives them, and the events read (each file and column once, for
// all the videos that name them). Empty, or why the batch cannot start: a file that cannot
// be read as events, or a set-up with no light marker to fit them to.
QString readEvents(const std::vector<BatchCommand::Entry>& entries, const QHash<QString, std::shared_ptr<const BatchSetup::Setup>>& setups,
                   const BatchResults::Options& line, std::vector<BatchResults::Options>* perEntry);

// What the job's sync line carries of an accepted fit to the command (the cells of
// RecordingSync::SummaryCells, which hold no space), and the cells read back from it.
QString fitCells(const RecordingFit& fit);
QStringList cellsOf(const QString& rest);

// The summary's columns for a batch that syncs: the events file of each video, its
// SHA-256, then the fit's (the drift a recording group's, for its clips), then, with
// `grouped`, the clip's recording group. A row's cells in that order (none of a fit that
// was refused or not made).
QStringList summaryColumns(bool grouped = false);
QStringList summaryCells(const BatchCommand::SummaryRow& row, bool grouped = false);

// The camera records (--camera-record, a list's camera_record, or one named after the
// video beside it) and exposure pulses (--strobe-events) of each entry, read and checked
// once before any video is tracked, into `perEntry` (as readEvents made it). Empty, or why
// the batch cannot start.
QString readCameraRecords(const std::vector<BatchCommand::Entry>& entries, const BatchResults::Options& line,
                          std::vector<BatchResults::Options>* perEntry);

// The job's camera line: the match's summary cells but its source (CameraRecord::
// SummaryCells, none holding a space), and read back with the source put first.
QString cameraCells(const CameraRecord::Match& m);
QStringList cameraCellsOf(const QString& source, const QString& rest);
// The summary's columns for a batch with camera records, and a row's cells.
QStringList cameraColumns();
QStringList cameraSummaryCells(const BatchCommand::SummaryRow& row);

} // namespace BatchSync
