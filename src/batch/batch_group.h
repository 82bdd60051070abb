#pragma once
// Clips of one recording in a batch (a list's `recording_group`) share one drift, fitted to
// the flashes of all of them at once. Each clip is a job of its own: a job of a group
// tracks its clip, tells its flash onsets (JobProtocol::kFlashes) and waits; once every
// clip of the group has told its onsets or ended without them, the command hands each
// waiting job the onsets of all, in list order, and each job fits the group itself
// (RecordingSync::FitRecordingGroup) from the same inputs. Every clip's table then has the
// same drift, whatever order the jobs ran in and however many ran at once.
//
// A waiting job holds its tracked data in memory and no slot of --jobs: a group of many
// long clips holds that many runs' data at once.
#include "analysis/recording_group.h"
#include "batch/batch_list.h"
#include "batch/batch_results.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace BatchGroup {

// Checks the list's groups and marks each clip of one in its results options (its group,
// place and the group's videos). Empty, or why the batch cannot start: a group of one
// clip, a clip of a group with no recording to sync to, or clips of one group synced to
// different events files or columns.
QString planGroups(const std::vector<BatchCommand::Entry>& entries, std::vector<BatchResults::Options>* perEntry);

// A clip's onsets as its job tells them, every number exact ("17 significant digits"), and
// read back; nullopt for text that is not such.
QString onsetsText(const std::vector<RecordingSync::FlashOnset>& onsets, double frameInterval,
                   std::optional<double> startsAt);
std::optional<RecordingSync::GroupMember> memberOf(const QString& text);

// The command's side: which clips of each group have told their onsets or ended, and the
// answer each waiting job gets once its group is complete.
class Waits {
public:
    explicit Waits(const std::vector<BatchResults::Options>& perVideo);

    bool any() const { return !m_groups.empty(); }
    // Every video of the group of `video`, itself among them; empty when it is in none.
    std::vector<int> groupOf(int video) const;
    void told(int video, const QString& onsets);
    // The video's job ended (or never started) without telling: it is left out of the fit.
    void ended(int video);
    // The waiting videos of the groups now complete, each with its answer, each once.
    std::vector<std::pair<int, QByteArray>> ready();

private:
    struct Group {
        std::vector<int> videos;
        std::vector<std::optional<QString>> told;
        std::vector<bool> ended;
        bool answered = false;
    };
    std::vector<Group> m_groups;
    std::vector<int> m_groupOf;
};

// The job's side, once it has told its onsets: waits on `fd` for the group's answer,
// calling `meanwhile` now and then (a stop is taken there), and fits the group from it.
// The clip's result (accepted, or refused with the group's reason); nullopt with *why when
// no answer came or it does not hold the onsets told. `note` gets what the group fit was.
std::optional<RecordingSync::SyncResult> fitInGroup(int fd, const QString& toldOnsets, const BatchResults::Options& o,
                                                    const std::function<void()>& meanwhile, QString* why, QString* note);

} // namespace BatchGroup
