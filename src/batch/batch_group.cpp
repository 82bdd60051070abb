/*
 * Checks a batch's recording groups, turns a clip's flash onsets into one line of text and back,
 * and runs both ends of a group's exchange. planGroups runs first and marks each grouped clip's
 * options with its group name, its place and the group's videos. Waits is built from those options
 * in the same index order, so a clip's line in the answer sits at its groupIndex. Waits takes
 * told() and ended() as jobs report, and ready() gives each waiting job its group's answer once.
 * fitInGroup reads that answer from a descriptor and fits the shared drift.
 */
#include "batch/batch_group.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <map>
#include <poll.h>
#include <unistd.h>

namespace BatchGroup {

namespace {

// A number as text that reads back to the same double.
QString exact(double v)
{
    // Seventeen significant digits in 'g' form make any double read back bit for bit, so every job
    // fits from the same numbers the clip measured.
    return QString::number(v, 'g', 17);
}

// How long a waiting job sleeps between looks at a stop.
constexpr int kWaitMs = 200;

// The answer's last line: the answer is whole.
constexpr char kEnd[] = "end";

// Equal pointers, both null included, count as the same events; otherwise the file's hash and its
// event times must both match.
bool sameEvents(const BatchResults::Options& a, const BatchResults::Options& b)
{
    if (a.events == b.events)
        return true;
    // One file named two ways is read twice, into the same events.
    return a.events && b.events && a.events->sha256 == b.events->sha256 && a.events->times == b.events->times;
}

} // namespace

QString planGroups(const std::vector<BatchCommand::Entry>& entries, std::vector<BatchResults::Options>* perEntry)
{
    // The std::map keeps groups in name order, so when several groups are faulty the first by name
    // is the one reported.
    std::map<QString, std::vector<size_t>> groups;
    // The bound on both sizes keeps an entry without options from being indexed.
    for (size_t k = 0; k < entries.size() && k < perEntry->size(); ++k)
        if (!entries[k].recordingGroup.isEmpty())
            groups[entries[k].recordingGroup].push_back(k);
    for (const auto& [name, members] : groups) {
        // A group of one clip has no second clip to share a drift with, so it stops the batch.
        if (members.size() < 2)
            return QStringLiteral("the recording group \"%1\" has one clip, %2: a group shares one drift between "
                                  "clips of one recording; name at least two, or leave the clip's recording_group "
                                  "empty to fit it alone")
                .arg(name, entries[members[0]].video);
        QStringList videos;
        for (size_t k : members)
            videos << entries[k].video;
        // Every member is compared with the group's first clip, and the sync column is compared
        // case-folded, so "Flash" and "flash" name one column.
        const BatchResults::Options& first = (*perEntry)[members[0]];
        for (size_t k : members) {
            const BatchResults::Options& o = (*perEntry)[k];
            if (!o.events)
                return QStringLiteral("%1 is in the recording group \"%2\" but has no recording to sync to: give the "
                                      "group's events (--sync-events, or the list's sync_events)")
                    .arg(entries[k].video, name);
            if (!sameEvents(o, first) || o.syncColumn.toCaseFolded() != first.syncColumn.toCaseFolded())
                return QStringLiteral("the clips of the recording group \"%1\" are synced to different events (%2 to "
                                      "%3, %4 to %5): the clips of a group share one recording")
                    .arg(name, entries[members[0]].video,
                         QFileInfo(first.syncEvents).fileName() + (first.syncColumn.isEmpty() ? QString() : QLatin1Char(' ') + first.syncColumn),
                         entries[k].video,
                         QFileInfo(o.syncEvents).fileName() + (o.syncColumn.isEmpty() ? QString() : QLatin1Char(' ') + o.syncColumn));
        }
        // Places follow ascending entry index, and Waits later numbers its members in the same
        // order.
        for (size_t i = 0; i < members.size(); ++i) {
            BatchResults::Options& o = (*perEntry)[members[i]];
            o.recordingGroup = name;
            o.groupIndex = int(i);
            o.groupVideos = videos;
        }
    }
    // An empty string means every group passed and its clips are marked.
    return QString();
}

// Cells are the frame interval, the start or "-", the onset count, then frame, time and
// uncertainty for each onset, joined by spaces: two onsets give 3 + 6 = 9 cells.
QString onsetsText(const std::vector<RecordingSync::FlashOnset>& onsets, double frameInterval,
                   std::optional<double> startsAt)
{
    QStringList cells{exact(frameInterval), startsAt ? exact(*startsAt) : QStringLiteral("-"),
                      QString::number(onsets.size())};
    for (const RecordingSync::FlashOnset& f : onsets)
        cells << QString::number(f.frame) << exact(f.time) << exact(f.uncertainty);
    return cells.join(QLatin1Char(' '));
}

std::optional<RecordingSync::GroupMember> memberOf(const QString& text)
{
    // Runs of spaces give no empty cells, so only the count of real cells is checked.
    const QStringList cells = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (cells.size() < 3)
        return std::nullopt;
    RecordingSync::GroupMember m;
    bool ok = false;
    m.frameInterval = cells[0].toDouble(&ok);
    // The negated comparison also refuses a NaN interval, which fails every comparison.
    if (!ok || !(m.frameInterval > 0))
        return std::nullopt;
    if (cells[1] != QLatin1String("-")) {
        m.videoStartsAt = cells[1].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    const qsizetype n = cells[2].toLongLong(&ok);
    // The count must match the cells exactly: n = 2 needs exactly 9 cells, and extra or missing
    // cells make the text unreadable.
    if (!ok || n < 0 || cells.size() != 3 + 3 * n)
        return std::nullopt;
    for (qsizetype i = 0; i < n; ++i) {
        RecordingSync::FlashOnset f;
        bool a = false, b = false, c = false;
        f.frame = cells[3 + 3 * i].toInt(&a);
        f.time = cells[4 + 3 * i].toDouble(&b);
        f.uncertainty = cells[5 + 3 * i].toDouble(&c);
        if (!a || !b || !c)
            return std::nullopt;
        m.onsets.push_back(f);
    }
    return m;
}

// Every video starts outside any group at -1, and groups are numbered in the order their first
// clip appears.
Waits::Waits(const std::vector<BatchResults::Options>& perVideo) : m_groupOf(perVideo.size(), -1)
{
    std::map<QString, int> index;
    for (size_t v = 0; v < perVideo.size(); ++v) {
        const QString& name = perVideo[v].recordingGroup;
        if (name.isEmpty())
            continue;
        auto it = index.find(name);
        if (it == index.end()) {
            it = index.emplace(name, int(m_groups.size())).first;
            m_groups.emplace_back();
        }
        Group& g = m_groups[size_t(it->second)];
        g.videos.push_back(int(v));
        // told and ended run parallel to videos, one slot per member.
        g.told.emplace_back();
        g.ended.push_back(false);
        m_groupOf[v] = it->second;
    }
}

std::vector<int> Waits::groupOf(int video) const
{
    if (video < 0 || size_t(video) >= m_groupOf.size() || m_groupOf[size_t(video)] < 0)
        return {};
    return m_groups[size_t(m_groupOf[size_t(video)])].videos;
}

void Waits::told(int video, const QString& onsets)
{
    if (video < 0 || size_t(video) >= m_groupOf.size() || m_groupOf[size_t(video)] < 0)
        return;
    Group& g = m_groups[size_t(m_groupOf[size_t(video)])];
    for (size_t i = 0; i < g.videos.size(); ++i)
        if (g.videos[i] == video && !g.ended[i])
            g.told[i] = onsets;
}

void Waits::ended(int video)
{
    if (video < 0 || size_t(video) >= m_groupOf.size() || m_groupOf[size_t(video)] < 0)
        return;
    Group& g = m_groups[size_t(m_groupOf[size_t(video)])];
    for (size_t i = 0; i < g.videos.size(); ++i)
        if (g.videos[i] == video)
            g.ended[i] = true;
}

// A group is complete when each member has either told or ended; answered keeps it from being
// answered twice.
std::vector<std::pair<int, QByteArray>> Waits::ready()
{
    std::vector<std::pair<int, QByteArray>> out;
    for (Group& g : m_groups) {
        if (g.answered)
            continue;
        bool complete = true;
        for (size_t i = 0; i < g.videos.size(); ++i)
            complete = complete && (g.told[i] || g.ended[i]);
        if (!complete)
            continue;
        g.answered = true;
        // A clip whose job ended without onsets is a clip without flashes: refused alone,
        // left out of the fit, and the others keep their places.
        QByteArray answer;
        for (const std::optional<QString>& t : g.told)
            answer += (t ? QByteArray("told ") + t->toUtf8() : QByteArray("none")) + '\n';
        answer += QByteArray(kEnd) + '\n';
        // Only jobs that told and are still running get the answer; an ended clip's line still
        // holds its place.
        for (size_t i = 0; i < g.videos.size(); ++i)
            if (g.told[i] && !g.ended[i])
                out.emplace_back(g.videos[i], answer);
    }
    return out;
}

std::optional<RecordingSync::SyncResult> fitInGroup(int fd, const QString& toldOnsets, const BatchResults::Options& o,
                                                    const std::function<void()>& meanwhile, QString* why, QString* note)
{
    QByteArray answer;
    // The loop runs until the end line arrives, calling meanwhile on each pass, at least every 200
    // ms, so a stop is taken while the job waits.
    while (!answer.endsWith(QByteArray(kEnd) + '\n')) {
        if (meanwhile)
            meanwhile();
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, kWaitMs);
        // An interrupted poll counts as a timeout and the wait goes on.
        if (n < 0 && errno != EINTR) {
            *why = QStringLiteral("the onsets of the other clips of its recording group could not be heard");
            return std::nullopt;
        }
        if (n <= 0)
            continue;
        char buf[65536];
        const ssize_t got = read(fd, buf, sizeof(buf));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A read of zero bytes means the command closed its end before the group was complete.
        if (got <= 0) {
            *why = QStringLiteral("the batch ended before the other clips of its recording group told their flashes");
            return std::nullopt;
        }
        answer.append(buf, got);
    }
    // Splitting on '\n' leaves an empty piece after the final newline, so three clips give five
    // pieces and clips = 3.
    const QList<QByteArray> lines = answer.split('\n');
    // The answer's lines: one per clip, then the end, then nothing.
    const qsizetype clips = lines.size() - 2;
    std::vector<RecordingSync::GroupMember> members;
    for (qsizetype i = 0; i < clips; ++i) {
        const QByteArray& line = lines[i];
        // A clip with no onsets still gets a member, without onsets, so each member's index
        // matches its groupIndex.
        if (line == "none") {
            members.emplace_back();
            members.back().frameInterval = 1;
            continue;
        }
        const std::optional<RecordingSync::GroupMember> m =
            line.startsWith("told ") ? memberOf(QString::fromUtf8(line.mid(5))) : std::nullopt;
        if (!m) {
            *why = QStringLiteral("the onsets of clip %1 of its recording group could not be read").arg(i + 1);
            return std::nullopt;
        }
        members.push_back(*m);
    }
    // The clip's own onsets must come back as it told them, in its place.
    if (o.groupIndex < 0 || o.groupIndex >= clips || lines[o.groupIndex] != "told " + toldOnsets.toUtf8()) {
        *why = QStringLiteral("the onsets its recording group was fitted to are not those it told");
        return std::nullopt;
    }
    RecordingSync::SyncOptions options;
    options.flashTime = o.syncFlashTime;
    RecordingSync::GroupResult g = RecordingSync::FitRecordingGroup(members, *o.events, options);
    RecordingSync::SyncResult own = std::move(g.members[size_t(o.groupIndex)]);
    if (!g.accepted()) {
        // The group's reason first; a clip refused alone as well says so too.
        own.refusal = own.refusal.isEmpty() || own.refusal == g.refusal
            ? QStringLiteral("its recording group \"%1\" is refused: %2").arg(o.recordingGroup, g.refusal)
            : QStringLiteral("its recording group \"%1\" is refused: %2; this clip alone: %3")
                  .arg(o.recordingGroup, g.refusal, own.refusal);
        own.fit.valid = false;
    } else if (!own.accepted()) {
        own.refusal = QStringLiteral("this clip of the recording group \"%1\" is refused alone, so it takes no part "
                                     "in the group's drift: %2")
                          .arg(o.recordingGroup, own.refusal);
    } else {
        // Only an accepted clip's fit carries the group name.
        own.fit.recordingGroup = o.recordingGroup;
    }
    *note = QStringLiteral("recording group \"%1\": one drift fitted to the flashes of %2 of its %3 clips, %4 ppm")
                .arg(o.recordingGroup)
                .arg(g.clipsFitted)
                .arg(clips)
                .arg(g.accepted() ? RecordingSync::WithError((g.slope - 1.0) * 1e6, g.slopeSe * 1e6, 1, true)
                                  : QStringLiteral("refused"));
    return own;
}

} // namespace BatchGroup
