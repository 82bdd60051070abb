// File > Save Report... and File > Export NWB... run beside the window with a progress
// dialog, and a stop (the dialog's Cancel, the cancel gesture) ends them with nothing
// saved: an older report or NWB file stays byte for byte as it was, no part of a new one
// and no temporary is left, and nothing is told as a fault. The work is held at a stopping
// point until the stop has reached it, so each case stops it where it says, however fast
// the machine is.
#include "batch_track_fixture.h"
#include "nwb_support.h"

#include "app/app.h"
#include "datafiles/longwork.h"
#include "mainwindow/filewait.h"
#include "platform/keys.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

enum class StopBy { CancelButton, CancelGesture };

// Holds the work at its first stopping point at or past `share` until the window has asked
// it to stop (bounded, so a stop that never comes fails the test rather than hanging it),
// while a timer on the window's thread gives the stop as a user would.
class HeldStop {
public:
    HeldStop(double share, StopBy by) : m_share(share)
    {
        DataFiles::setStoppingPoint([this](const DataFiles::WorkState& work) {
            if (m_held || work.done.load() < m_share)
                return;
            m_held = true;
            m_heldAt = work.done.load();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!work.stop.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_reached = work.stop.load();
        });
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, by] {
            if (!m_held)
                return;
            if (by == StopBy::CancelGesture) {
                Keys::requestCancel();
                m_timer.stop();
                return;
            }
            // The dialog shows once the work has lasted a moment: its Cancel, clicked.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QProgressDialog*>(w);
                    d && d->objectName() == QLatin1String("FileProgress") && d->isVisible())
                    if (auto* cancel = d->findChild<QPushButton*>()) {
                        cancel->click();
                        m_timer.stop();
                        return;
                    }
        });
        m_timer.start();
    }
    ~HeldStop()
    {
        DataFiles::setStoppingPoint({});
        Keys::resetCancel();
    }
    // The work was held where asked and the stop reached it there.
    bool stoppedThere() const { return m_held && m_reached; }
    double heldAt() const { return m_heldAt; }

private:
    double m_share;
    std::atomic<bool> m_held{false}, m_reached{false};
    std::atomic<double> m_heldAt{-1};
    QTimer m_timer;
};

// The files of a folder with their bytes.
std::map<QString, QByteArray> folder(const QString& path)
{
    std::map<QString, QByteArray> out;
    for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files | QDir::Hidden))
        out[f.fileName()] = fileBytes(f.filePath());
    return out;
}

void append(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
}

class WindowSaves : public BatchTrack {
protected:
    void SetUp() override
    {
        BatchTrack::SetUp();
        ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
        ASSERT_NO_FATAL_FAILURE(TrackedClip::trackDots(layout(), 0, QPoint(0, 0)));
        FileWait::install();
        Keys::resetCancel();
    }
    void TearDown() override
    {
        DataFiles::setWaiter({});
        DataFiles::setStoppingPoint({});
        Keys::resetCancel();
    }
};

const struct {
    const char* what;
    double share;   // the stopping point: the first at or past this share of the work
    StopBy by;
} kStops[] = {
    {"the first stopping point, Cancel clicked", 0.0, StopBy::CancelButton},
    {"the first stopping point, the cancel gesture", 0.0, StopBy::CancelGesture},
    // The report's is after every figure and the page were made, the NWB file's before
    // its image is taken: nothing is left to do but save.
    {"the last stopping point, Cancel clicked", 0.9, StopBy::CancelButton},
};

} // namespace

TEST_F(WindowSaves, AStoppedSaveReportLeavesTheOlderReportAsItWas)
{
    int k = 0;
    for (const auto& c : kStops) {
        SCOPED_TRACE(c.what);
        const QString saved = dir->filePath(QStringLiteral("report-cancel-%1").arg(k++));
        QDir().mkpath(saved);
        const QString page = saved + QStringLiteral("/scene.report.html");
        // The older report: the window's own, each file marked so that a save that went
        // through would show.
        scripted().saveFiles.push_back(page);
        App::instance().Invoke(QStringLiteral("FileSaveReport"));
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        const std::map<QString, QByteArray> made = folder(saved);
        ASSERT_GE(made.size(), 3u) << "the page, a figure's SVG and its PNG";
        for (const auto& [name, bytes] : made)
            ASSERT_NO_FATAL_FAILURE(append(saved + QLatin1Char('/') + name, "\n<!-- older -->\n"));
        const std::map<QString, QByteArray> older = folder(saved);

        {
            HeldStop stop(c.share, c.by);
            scripted().saveFiles.push_back(page);
            App::instance().Invoke(QStringLiteral("FileSaveReport"));
            EXPECT_TRUE(stop.stoppedThere()) << "held at " << stop.heldAt();
        }
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(folder(saved) == older) << "a file changed, came or went";

        // Not stopped, the same save replaces every file of the older report.
        scripted().saveFiles.push_back(page);
        App::instance().Invoke(QStringLiteral("FileSaveReport"));
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(folder(saved) == made);
    }
}

TEST_F(WindowSaves, AStoppedNwbExportLeavesTheOlderFileAsItWas)
{
    const QString meta = NwbSupport::writeMetadata(dir->filePath(QStringLiteral("cancel-meta.json")));
    int k = 0;
    for (const auto& c : kStops) {
        SCOPED_TRACE(c.what);
        const QString saved = dir->filePath(QStringLiteral("nwb-cancel-%1").arg(k++));
        QDir().mkpath(saved);
        const QString nwb = saved + QStringLiteral("/scene.nwb");
        scripted().openFiles.push_back(meta);
        scripted().saveFiles.push_back(nwb);
        App::instance().Invoke(QStringLiteral("FileExportNwb"));
        ASSERT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        ASSERT_NO_FATAL_FAILURE(append(nwb, "older"));
        const std::map<QString, QByteArray> older = folder(saved);
        ASSERT_EQ(older.size(), 1u);

        {
            HeldStop stop(c.share, c.by);
            scripted().openFiles.push_back(meta);
            scripted().saveFiles.push_back(nwb);
            App::instance().Invoke(QStringLiteral("FileExportNwb"));
            EXPECT_TRUE(stop.stoppedThere()) << "held at " << stop.heldAt();
        }
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(folder(saved) == older) << "the file changed, or another came";

        scripted().openFiles.push_back(meta);
        scripted().saveFiles.push_back(nwb);
        App::instance().Invoke(QStringLiteral("FileExportNwb"));
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(fileBytes(nwb).endsWith("older"));
    }
}
