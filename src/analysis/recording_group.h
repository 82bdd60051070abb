#pragma once
// Clips recorded one after another by one camera beside one recording share its clock's
// drift: a clip of seconds has too few flashes, spread too little, to fit a drift of its
// own (a free fit of a 10 s clip may be thousands of ppm off). Each clip is matched to the
// events alone, by its own flashes; the drift is then fitted to every clip's pairs at
// once, each clip with an offset of its own. Where each clip starts on the camera's clock
// is not known, so the drift comes from the flashes within each clip: k clips of one
// length settle it about sqrt(k) times better than one.
#include "analysis/recording_sync.h"

#include <QString>

#include <optional>
#include <vector>

namespace RecordingSync {

struct GroupMember {
    std::vector<FlashOnset> onsets;
    double frameInterval = 0;
    // The recording time of this clip's time 0, when known (SyncOptions::videoStartsAt):
    // each clip starts at a time of its own.
    std::optional<double> videoStartsAt;
};

struct GroupResult {
    // Each member's fit: its own offset, the group's drift; refused members give their
    // own reason (their pairs are not in the group's fit).
    std::vector<SyncResult> members;
    double slope = 1, slopeSe = 0;
    int clipsFitted = 0;
    QString refusal;   // the group's, when the clips do not share one drift

    bool accepted() const { return refusal.isEmpty(); }
};

// Matches every member to the events (FitToEvents, as alone, with the member's own start
// in place of `options`'s) and fits recording time =
// a_i + b x video time to the kept pairs of the members accepted, with one b. Each member
// then carries a_i, b, their standard errors (the offset's with the frame quantisation, as
// alone) and its pairs' residuals about its line. Refused as a group, with the reason and
// what to do, when fewer than two members are accepted on their own, the drift lies
// beyond the cap, or a member's pairs leave the shared line by more than their bound
// (clips of different cameras, or a recording restarted between them).
GroupResult FitRecordingGroup(const std::vector<GroupMember>& members, const Events& events,
                              const SyncOptions& options = {});

} // namespace RecordingSync
