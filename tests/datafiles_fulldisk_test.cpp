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

// The data writers, and the test save beside them.
std::vector<Writer> writers()
{
    std::vector<Writer> w = dataWriters();
    w.push_back({"testSave", "TestSave.txt", [](TrackingState&) {},
                 [](const QString& p, TrackingState&, QString* m) { return saveTestSave(p, true, m); }});
    return w;
}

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

INSTANTIATE_TEST_SUITE_P(EveryWriter, SaveOntoFullDisk, ::testing::ValuesIn(writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });
