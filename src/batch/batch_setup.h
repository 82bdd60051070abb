#pragma once
// The set-up of `tolvane track`: a set-up file (NAME.setup.json, every item of every mode,
// see datafiles/setupfile.h), or a data file the program saved, read back for what a user
// would re-create by hand on another video of the same scene. Its settings come from the
// header; its items (dots, areas, the border selection, the marker rectangle) are those
// of its first tracked frame.
//
// Each kind of file keeps only part of what a run needs. What it lacks and a run cannot
// do without makes the set-up refused (a curved border keeps no curve nodes, a dot that
// is not found in the first frame has nowhere to be clicked); what it lacks but a newly
// opened tracking window supplies the same way to every user (the zoom and frame origin a
// marker file does not carry, the marker threshold of a file from a version that did not
// keep it) is taken from there and told. Either way the set-up is read once into a set-up
// file's terms, and placed as the window's File > Open Set-up places one.
#include "datafiles/setupfile.h"
#include "datafiles/trackedfile.h"
#include "state/records.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace BatchSetup {

struct Setup {
    DataFiles::Kind kind = DataFiles::Kind::Dot;  // a data file's kind
    QString extension;  // ".dot", ".are", ".bor", ".led": the outputs' too
    QStringList extensions;  // every output's: one per kind a set-up file holds
    // What is placed, in a set-up file's terms: a set-up file's own, or a data file's
    // view, scale and searches with the items of its first tracked frame. Where a data
    // file keeps nothing, a newly started program's values stand (SetupFile::Setup's own),
    // as the notes say.
    SetupFile::Setup placed;
    // Whether the range is the set-up's own (a set-up file's); a data file's was that of
    // the video it was tracked on.
    bool ownRange = false;
    // What the set-up leaves to a newly started program, for the user to be told.
    QStringList notes;
};

// The kind a set-up file name stands for, by its extension (any case); nullopt for
// another.
std::optional<DataFiles::Kind> kindOfName(const QString& path);

// Reads the set-up at path and checks that a run can be made from it. nullopt with
// *message saying what is wrong or missing.
std::optional<Setup> read(const QString& path, QString* message);

// Reads a marker (.led) file, which the program otherwise only writes: the header, and
// the marker rectangle when the file has one. nullopt with *problem when the file is not
// such a file.
std::optional<Setup> parseMarkerFile(QByteArrayView bytes, QString* problem);

// Whether a set-up file holds items of the kind (its output is then written).
bool jsonHolds(const SetupFile::Setup& s, DataFiles::Kind kind);

// The kinds whose files the set-up's run writes, in the order of its extensions.
std::vector<DataFiles::Kind> outputKinds(const Setup& setup);

} // namespace BatchSetup
