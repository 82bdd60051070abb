// The checks against their thresholds, as a table of cases; the limits as the line gives
// them; a page of a hostile name that neither adds markup nor links out of its folder; a
// figure whose SVG is the same bytes every time.
#include "report/report.h"
#include "report/report_checks.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using ReportChecks::Check;
using ReportChecks::Outcome;

namespace {

// The baseline every case starts from: an "ok" run of 100 frames with nothing missing or damaged
// and 0 of 300 searched points not found. Each case changes only the facts it tests, so every
// other check stays at its clean outcome.
ReportChecks::Facts measured()
{
    ReportChecks::Facts f;
    f.status = QStringLiteral("ok");
    f.frames = 100;
    f.missing = 0;
    f.damaged = 0;
    f.lostItems = 0;
    f.notFound = 0;
    f.notFoundOf = 300;
    return f;
}

// A camera match as the summary gives it, with the verdict told (empty: not matched).
void camera(ReportChecks::Facts& f, const char* verdict)
{
    // The camera columns as the summary names them. The cells describe 3 of 103 expected frames
    // lost, where 3 / 103 = 2.9126 %.
    const QStringList columns{"camera_source", "frames_expected", "frames_in_file", "frames_lost",
                              "lost_share_percent", "largest_gap_s", "camera_verdict"};
    const QStringList cells{"v.camera.csv", "103", "100", "3", "2.9126", "0.12", QString::fromLatin1(verdict)};
    // An empty verdict (its first char is '\0') passes a row of as many empty cells as there are
    // columns, which is what an unmatched record looks like. Any other verdict passes the filled
    // cells.
    ReportChecks::addCameraFacts(columns, *verdict ? cells : QStringList(columns.size()), &f);
}

} // namespace

TEST(ReportChecks, OutcomesFollowTheThresholds)
{
    // Per ThresholdsFromTheLine, the defaults are damage {0, 0.05}, sync {20, 40} ms and waves
    // {0.9, 0.5}. A warn limit of 0 is why a single missing frame already warns.
    const ReportChecks::Thresholds defaults;
    ReportChecks::Thresholds loose;
    // For damage the share is missing plus damaged over frames, and only a share above the fail
    // limit fails. So 5/100 = 0.05 warns while 6/100 fails. Under these loose limits 6/100 passes
    // and 15/100 warns.
    loose.damage = {0.1, 0.2};
    loose.notFound = {0.5, 0.9};
    loose.sync = {50, 100};
    // For waves a higher r2 is better, so warn sits above fail. With the defaults 0.7 warns and
    // 0.4 fails. Here 0.4 is still above 0.1, so it only warns.
    loose.waves = {0.5, 0.1};
    // Each case pairs a name, a change to the baseline facts, the thresholds to use, the check to
    // read and its expected outcome. Several lambdas set two fields with the comma operator.
    const struct {
        const char* what;
        std::function<void(ReportChecks::Facts&)> set;
        const ReportChecks::Thresholds* t;
        Check check;
        Outcome outcome;
    } cases[] = {
        {"clean run", [](auto&) {}, &defaults, Check::Damage, Outcome::Pass},
        {"one missing frame warns", [](auto& f) { f.missing = 1; }, &defaults, Check::Damage, Outcome::Warn},
        {"5 of 100 is at the limit", [](auto& f) { f.missing = 2, f.damaged = 3; }, &defaults, Check::Damage, Outcome::Warn},
        {"6 of 100 fails", [](auto& f) { f.missing = 3, f.damaged = 3; }, &defaults, Check::Damage, Outcome::Fail},
        {"6 of 100 passes loose limits", [](auto& f) { f.damaged = 6; }, &loose, Check::Damage, Outcome::Pass},
        {"15 of 100 warns loose limits", [](auto& f) { f.damaged = 15; }, &loose, Check::Damage, Outcome::Warn},
        {"unknown counts are not checked", [](auto& f) { f.missing = -1; }, &defaults, Check::Damage, Outcome::None},
        {"no point lost", [](auto&) {}, &defaults, Check::NotFound, Outcome::Pass},
        {"30 of 300 points at the limit", [](auto& f) { f.notFound = 30; }, &defaults, Check::NotFound, Outcome::Warn},
        {"31 of 300 points fail", [](auto& f) { f.notFound = 31; }, &defaults, Check::NotFound, Outcome::Fail},
        {"not-found unknown", [](auto& f) { f.notFound = -1; }, &defaults, Check::NotFound, Outcome::None},
        {"nothing searched", [](auto& f) { f.notFoundOf = 0; }, &defaults, Check::NotFound, Outcome::None},
        {"no sync asked", [](auto&) {}, &defaults, Check::Sync, Outcome::None},
        {"sync fit refused", [](auto& f) { f.synced = true; }, &defaults, Check::Sync, Outcome::Fail},
        {"residual 12 ms", [](auto& f) { f.synced = true, f.syncLargestMs = 12; }, &defaults, Check::Sync, Outcome::Pass},
        {"residual 25 ms", [](auto& f) { f.synced = true, f.syncLargestMs = 25; }, &defaults, Check::Sync, Outcome::Warn},
        {"residual 41 ms", [](auto& f) { f.synced = true, f.syncLargestMs = 41; }, &defaults, Check::Sync, Outcome::Fail},
        {"residual 41 ms loose", [](auto& f) { f.synced = true, f.syncLargestMs = 41; }, &loose, Check::Sync, Outcome::Pass},
        {"no waves asked", [](auto&) {}, &defaults, Check::Waves, Outcome::None},
        {"waves without r2", [](auto& f) { f.wavesAsked = true, f.waves = 0; }, &defaults, Check::Waves, Outcome::Pass},
        {"r2 0.95", [](auto& f) { f.wavesAsked = true, f.waves = 2, f.wavesLeastR2 = 0.95; }, &defaults, Check::Waves, Outcome::Pass},
        {"r2 0.7", [](auto& f) { f.wavesAsked = true, f.waves = 2, f.wavesLeastR2 = 0.7; }, &defaults, Check::Waves, Outcome::Warn},
        {"r2 0.4", [](auto& f) { f.wavesAsked = true, f.waves = 2, f.wavesLeastR2 = 0.4; }, &defaults, Check::Waves, Outcome::Fail},
        {"r2 0.4 loose", [](auto& f) { f.wavesAsked = true, f.waves = 2, f.wavesLeastR2 = 0.4; }, &loose, Check::Waves, Outcome::Warn},
        {"frames of a run", [](auto&) {}, &defaults, Check::Frames, Outcome::Pass},
        {"nothing found", [](auto& f) { f.status = QStringLiteral("nothing found"); }, &defaults, Check::Frames, Outcome::Fail},
        {"not tracked", [](auto& f) { f = {}, f.status = QStringLiteral("failed"); }, &defaults, Check::Frames, Outcome::Fail},
        {"not started", [](auto& f) { f = {}, f.status = QStringLiteral("not started"); }, &defaults, Check::Frames, Outcome::None},
        {"no camera record", [](auto&) {}, &defaults, Check::Camera, Outcome::None},
        {"camera lost none", [](auto& f) { camera(f, "pass"); }, &defaults, Check::Camera, Outcome::Pass},
        {"camera lost a few", [](auto& f) { camera(f, "warn"); }, &defaults, Check::Camera, Outcome::Warn},
        {"camera lost too many", [](auto& f) { camera(f, "fail"); }, &defaults, Check::Camera, Outcome::Fail},
        // A record the frames could not be matched to vouches for nothing.
        {"camera not matched", [](auto& f) { camera(f, ""); }, &defaults, Check::Camera, Outcome::Fail},
    };
    // Every case starts from fresh baseline facts, so no change from an earlier case leaks into
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportChecks::Facts f = measured();
        c.set(f);
        const std::vector<ReportChecks::Result> r = ReportChecks::evaluate(f, *c.t);
        // evaluate yields one result per check, in the order of the Check enum. The result at a
        // check's index must name that check, which the next line asserts.
        ASSERT_EQ(r.size(), size_t(ReportChecks::kChecks));
        EXPECT_EQ(r[size_t(c.check)].check, c.check);
        // Outcomes are compared as ints so that a mismatch prints as a number.
        EXPECT_EQ(int(r[size_t(c.check)].outcome), int(c.outcome));
        // A figure that is not known is never written as one.
        EXPECT_FALSE(r[size_t(c.check)].figure.contains(QStringLiteral("-1")));
    }
}

// setThreshold takes "name=warn,fail" and returns an empty string on success, or else a reason.
// The rejected cases cover a damage warn above its fail, a waves warn below its fail, a share
// above 1, a missing second value, non-numbers, nan, and names with no limits (frames, camera,
// speed).
TEST(ReportChecks, ThresholdsFromTheLine)
{
    const struct {
        const char* text;
        bool ok;
        ReportChecks::Limits damage, sync, waves;
    } cases[] = {
        {"damage=0.01,0.2", true, {0.01, 0.2}, {20, 40}, {0.9, 0.5}},
        {"sync=5,10", true, {0, 0.05}, {5, 10}, {0.9, 0.5}},
        {"waves=0.8,0.6", true, {0, 0.05}, {20, 40}, {0.8, 0.6}},
        {"waves=0.6,0.8", false, {}, {}, {}},
        {"damage=0.2,0.1", false, {}, {}, {}},
        {"damage=0.1,2", false, {}, {}, {}},
        {"damage=0.1", false, {}, {}, {}},
        {"damage=a,b", false, {}, {}, {}},
        {"damage=nan,1", false, {}, {}, {}},
        {"frames=1,2", false, {}, {}, {}},
        {"camera=0,0.001", false, {}, {}, {}},
        {"speed=1,2", false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ReportChecks::Thresholds t;
        const QString why = ReportChecks::setThreshold(&t, QString::fromLatin1(c.text));
        EXPECT_EQ(why.isEmpty(), c.ok) << why.toStdString();
        // A rejected line leaves nothing worth comparing. For accepted lines, limits that were not
        // named keep their defaults; "sync=5,10" still leaves damage at {0, 0.05}.
        if (!c.ok)
            continue;
        EXPECT_EQ(t.damage.warn, c.damage.warn);
        EXPECT_EQ(t.damage.fail, c.damage.fail);
        EXPECT_EQ(t.sync.warn, c.sync.warn);
        EXPECT_EQ(t.sync.fail, c.sync.fail);
        EXPECT_EQ(t.waves.warn, c.waves.warn);
        EXPECT_EQ(t.waves.fail, c.waves.fail);
    }
}

TEST(ReportChecks, FramesInRanges)
{
    // Ranges are separated by spaces and a range counts both of its ends: "21-23 31" counts 21,
    // 22, 23 and 31, giving 4. A reversed range or a word gives -1, and the empty string gives 0.
    EXPECT_EQ(ReportChecks::framesInRanges(QString()), 0);
    EXPECT_EQ(ReportChecks::framesInRanges(QStringLiteral("21-23 31")), 4);
    EXPECT_EQ(ReportChecks::framesInRanges(QStringLiteral("5")), 1);
    EXPECT_EQ(ReportChecks::framesInRanges(QStringLiteral("9-3")), -1);
    EXPECT_EQ(ReportChecks::framesInRanges(QStringLiteral("3 frames")), -1);
}

// A video's name reaches the page as text only, and its page's links stay beside it.
TEST(ReportPage, AHostileNameIsEscapedAndLinksStayInTheFolder)
{
    Report::Input in;
    // A name holding markup, an ampersand, a quote and a '#' tests HTML escaping and URL encoding
    // at once.
    in.video = QStringLiteral("/data/<i onclick=alert(1)>&\"x#1.mp4");
    // A message holding ".." and markup must also reach the page only as text.
    in.message = QStringLiteral("../s<b>.setup.json");
    in.facts.status = QStringLiteral("ok");
    ReportFigures::Figure fig;
    fig.name = QStringLiteral("traces");
    fig.title = QStringLiteral("Dot traces");
    fig.width = 10;
    fig.height = 10;
    fig.draw = [](Graphics&) {};
    // The page sits in the output folder under the video's base name, with ".mp4" replaced by
    // ".report.html". The path itself is not escaped; only what is written into HTML is.
    const QString page = Report::pagePath(QStringLiteral("/out"), in.video);
    EXPECT_EQ(page, QStringLiteral("/out/<i onclick=alert(1)>&\"x#1.report.html"));
    // Passing the page's bare file name lets the figure's link be built relative to it. The
    // figure's SVG name is then the page's stem plus ".traces.svg".
    const QString html = QString::fromUtf8(Report::pageHtml(in, ReportChecks::evaluate(in.facts, {}), {fig},
                                                            QFileInfo(page).fileName()));
    EXPECT_FALSE(html.contains(QStringLiteral("<i "))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;i onclick=alert(1)&gt;&amp;&quot;x#1.mp4")));
    // The figure's link: a bare name, percent-encoded.
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"%3Ci%20onclick%3Dalert%281%29%3E%26%22x%231.report.traces.svg\""))) << html.toStdString();
    // Nothing to fetch and nothing to run.
    EXPECT_FALSE(html.contains(QStringLiteral("http")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
    // The page carries its own print stylesheet, with no external resources, as the "http" check
    // above requires.
    EXPECT_TRUE(html.contains(QStringLiteral("@media print")));
    // Not known is said, never written as -1.
    EXPECT_TRUE(html.contains(QStringLiteral("<td id=\"fact-frames\">not known</td>")));
    // The page is built from only a status, so every count is unknown. None of them may surface as
    // the -1 that stands for unknown.
    EXPECT_FALSE(html.contains(QStringLiteral(">-1<")));

    // An index entry links by the page's file name only, percent-encoded just as the figure's src
    // is.
    Report::Written w;
    w.video = QFileInfo(in.video).fileName();
    w.page = QFileInfo(page).fileName();
    w.status = QStringLiteral("ok");
    const QString index = QString::fromUtf8(Report::indexHtml({w}));
    EXPECT_FALSE(index.contains(QStringLiteral("<i ")));
    EXPECT_TRUE(index.contains(QStringLiteral("href=\"%3Ci%20onclick%3Dalert%281%29%3E%26%22x%231.report.html\""))) << index.toStdString();
}

// A fit whose matched flashes are not at hand draws no residual plot: the page says so
// where the figure would stand (before the frames' timeline), and never when there is a
// plot to show, a refused fit or no sync at all.
TEST(ReportPage, AFitWithoutItsResidualsSaysSoInPlaceOfTheFigure)
{
    // Three sync states: an accepted fit whose residuals are at hand, one without them, and a
    // refused fit with empty cells. The note appears only in the second, and the plot only in the
    // first.
    const struct {
        const char* what;
        bool fitCells;   // the summary's cells of an accepted fit
        bool flashes;    // its residuals at hand
        bool told, plotted;
    } cases[] = {
        {"accepted, residuals at hand", true, true, false, true},
        {"accepted, no residuals", true, false, true, false},
        {"refused", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report::Input in;
        in.video = QStringLiteral("/data/synced.mp4");
        in.facts = measured();
        in.firstFrame = 1;
        in.lastFrame = 100;
        in.fps = 25;
        in.syncColumns = {QStringLiteral("sync_offset_s"), QStringLiteral("sync_drift_ppm")};
        in.syncCells = c.fitCells ? QStringList{QStringLiteral("3.5"), QStringLiteral("120")} : QStringList{QString(), QString()};
        if (c.flashes)
            in.sync.flashes = {{0.5, 1.2, false}, {1.7, -0.8, false}, {3.1, 0.3, false}};
        // The bound is set in every case. Only the flashes and the fit cells decide whether a plot
        // is drawn.
        in.sync.boundMs = 20;
        // makeVideo returns every file it would write, with the page last, or nothing when it
        // stops.
        const std::optional<Report::Made> made = Report::makeVideo(QStringLiteral("/out/synced.report.html"), in, {});
        ASSERT_TRUE(made);
        ASSERT_FALSE(made->files.empty());
        EXPECT_EQ(made->files.back().first, QStringLiteral("/out/synced.report.html"));
        const QString html = QString::fromUtf8(made->files.back().second);
        // The note's position is kept so that, when it appears, it can be checked to come before
        // the frames timeline.
        const qsizetype none = html.indexOf(QStringLiteral("id=\"figure-sync-none\""));
        EXPECT_EQ(none >= 0, c.told) << html.toStdString();
        EXPECT_EQ(html.contains(QStringLiteral("id=\"figure-sync\"")), c.plotted);
        // No sync SVG is listed unless the plot is drawn, so the page never links a missing file.
        EXPECT_EQ(made->written.files.contains(QStringLiteral("/out/synced.report.sync.svg")), c.plotted);
        if (c.told) {
            EXPECT_LT(none, html.indexOf(QStringLiteral("id=\"figure-frames\"")));
        }
    }
}

// Work stopped part way makes nothing: the page is made only once every figure is.
TEST(ReportPage, AStopWhileTheFiguresAreMadeMakesNothing)
{
    Report::Input in;
    in.video = QStringLiteral("/data/v.mp4");
    in.facts = measured();
    in.firstFrame = 1;
    in.lastFrame = 100;
    in.fps = 25;
    in.sync.flashes = {{0.5, 1.2, false}, {1.7, -0.8, false}};
    std::vector<double> asked;
    // The callback gets the fraction done and returns whether to go on. It agrees once and refuses
    // on the second call.
    const std::optional<Report::Made> made = Report::makeVideo(QStringLiteral("/out/v.report.html"), in, {}, [&](double done) {
        asked.push_back(done);
        return asked.size() < 2;
    });
    // A refusal yields no Made at all, not a page with figures missing.
    EXPECT_FALSE(made);
    ASSERT_EQ(asked.size(), 2u);
    // The fractions rise from above 0 and stop short of 1, so the stop came before the page itself
    // was made.
    EXPECT_GT(asked[0], 0.0);
    EXPECT_LT(asked[0], asked[1]);
    EXPECT_LT(asked[1], 1.0);
}

// A page whose camera record says too many frames were lost does not read "pass": the
// camera's verdict is one of the checks the overall outcome is taken from.
TEST(ReportPage, TheCameraVerdictCountsInTheOverallOutcome)
{
    // Every other fact is clean, so the page's overall outcome must equal the camera's verdict,
    // "fail" included.
    for (const char* verdict : {"pass", "warn", "fail"}) {
        SCOPED_TRACE(verdict);
        Report::Input in;
        in.video = QStringLiteral("/data/lost.mp4");
        in.facts = measured();
        camera(in.facts, verdict);
        in.firstFrame = 1;
        in.lastFrame = 100;
        in.fps = 25;
        const std::optional<Report::Made> made = Report::makeVideo(QStringLiteral("/out/lost.report.html"), in, {});
        ASSERT_TRUE(made);
        const QString html = QString::fromUtf8(made->files.back().second);
        EXPECT_TRUE(html.contains(QStringLiteral("<span id=\"overall\" class=\"%1\">%1</span>").arg(QLatin1String(verdict))))
            << html.toStdString();
        // The lost-frame sentence repeats the summary's cells as they stand, including its
        // four-decimal percentage.
        EXPECT_TRUE(html.contains(QStringLiteral("3 of 103 frames lost (2.9126 %)")));
    }
}
