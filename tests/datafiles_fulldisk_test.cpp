// Saving onto a disk that fills up: every writer of the data files, text and binary,
// fails with a message that names the file, and leaves the file that was there byte for
// byte, with no temporary beside it.
#include "datafiles/binaryfile.h"
#include "datafiles/textexport.h"
#include "datafiles/trackedfile.h"
#include "datafiles_test_support.h"

#include "support/full_disk.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace DataFiles;
using namespace DataFilesTest;

namespace {

struct Writer {
    const char* name;
    const char* file;
    std::function<void(TrackingState&)> fill;
    std::function<bool(const QString& path, TrackingState&, QString* message)> save;
};

void PrintTo(const Writer& w, std::ostream* os)
{
    *os << w.name;
}

bool saveCaptured(Kind kind, const QString& path, TrackingState& state, QString* message)
{
    QString problem;
    const std::optional<TrackedData> d = capture(kind, state, &problem);
    EXPECT_TRUE(d.has_value()) << problem.toStdString();
    return d && DataFiles::save(path, *d, message);
}

const Writer kWriters[] = {
    {"dotText", "clip.dot", [](TrackingState&) { fillDotStore(); },
     [](const QString& p, TrackingState& s, QString* m) { return saveCaptured(Kind::Dot, p, s, m); }},
    {"areaText", "clip.are", [](TrackingState&) { fillAreaStore(); },
     [](const QString& p, TrackingState& s, QString* m) { return saveCaptured(Kind::Area, p, s, m); }},
    {"borderText", "clip.bor", [](TrackingState& s) { fillBorderStore(s); },
     [](const QString& p, TrackingState& s, QString* m) { return saveCaptured(Kind::Border, p, s, m); }},
    {"syncText", "clip.led", [](TrackingState&) { fillSyncStore(); },
     [](const QString& p, TrackingState& s, QString* m) { return saveCaptured(Kind::Sync, p, s, m); }},
    {"dotBinary", "clip.dot", [](TrackingState&) { fillDotStore(); },
     [](const QString& p, TrackingState& s, QString* m) { return saveBinary(p, Kind::Dot, s, m); }},
    {"areaBinary", "clip.are", [](TrackingState&) { fillAreaStore(); },
     [](const QString& p, TrackingState& s, QString* m) { return saveBinary(p, Kind::Area, s, m); }},
    {"borderBinary", "clip.bor", [](TrackingState& s) { fillBorderStore(s); },
     [](const QString& p, TrackingState& s, QString* m) { return saveBinary(p, Kind::Border, s, m); }},
    {"dotTextExport", "clip.txt", [](TrackingState&) { fillDotStore(); },
     [](const QString& p, TrackingState&, QString* m) { return saveDotTextExport(p, m); }},
    {"borderTextExport", "clip.txt", [](TrackingState& s) { fillBorderStore(s); },
     [](const QString& p, TrackingState& s, QString* m) { return saveBorderTextExport(p, s, m); }},
    {"testSave", "TestSave.txt", [](TrackingState&) {},
     [](const QString& p, TrackingState&, QString* m) { return saveTestSave(p, true, m); }},
};

class SaveOntoFullDisk : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override
    {
        resetStore();
        GetParam().fill(state);
    }
    TrackingState state;
};

} // namespace

TEST_P(SaveOntoFullDisk, LeavesTheOldFileAndSaysWhy)
{
    const Writer& w = GetParam();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QString message;
    // The writer works where there is room, so what fails below is the disk.
    ASSERT_TRUE(w.save(tmp.filePath(QLatin1String(w.file)), state, &message)) << message.toStdString();

    const QString folder = tmp.filePath(QStringLiteral("disk"));
    FullDisk disk(folder);
    if (disk.how() == FullDisk::How::Impossible)
        GTEST_SKIP() << "this system can neither mount a small file system nor limit the file size";
    const QString path = folder + QLatin1Char('/') + QLatin1String(w.file);
    const QByteArray before = "the file saved yesterday\n";
    ASSERT_TRUE(writeAll(path, before));
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files);
    disk.fill();

    message.clear();
    const bool saved = w.save(path, state, &message);
    disk.release();

    EXPECT_FALSE(saved) << disk.describe();
    EXPECT_EQ(readAll(path), before);
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("could not be saved: "))) << message.toStdString();
    QStringList filesAfter = QDir(folder).entryList(QDir::Files);
    filesAfter.removeAll(QStringLiteral("filler"));
    QStringList expected = filesBefore;
    expected.removeAll(QStringLiteral("filler"));
    EXPECT_EQ(filesAfter, expected) << "no temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, SaveOntoFullDisk, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });
