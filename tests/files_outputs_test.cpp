// Outputs on a real file system, with real links: a save never writes through a link, a
// name is the same file as another by where it really leads (folders reached through
// links, hard links), a name longer than the file system takes is told as such and never
// taken for a new file, and the room outputs need is asked of the disk before a run. The
// size estimates hold for the widest values the writers can write.
#include "datafiles/results_table.h"
#include "datafiles/trackedfile.h"
#include "platform/atomicsave.h"
#include "platform/filecheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class Outputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(out()));
        ASSERT_TRUE(QDir().mkpath(elsewhere()));
    }
    QString out() const { return tmp.filePath(QStringLiteral("out")); }
    QString elsewhere() const { return tmp.filePath(QStringLiteral("elsewhere")); }
    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir tmp;
};

// A link under the output's name, whatever it leads to, is refused: the file it leads to
// keeps its bytes, a link to nothing makes no file where it points, and nothing is left
// beside the link.
TEST_F(Outputs, ASaveNeverWritesThroughALink)
{
    const QString precious = elsewhere() + QStringLiteral("/precious.dot");
    ASSERT_TRUE(put(precious, "the only copy\n"));
    const QString sibling = out() + QStringLiteral("/other.dot");
    ASSERT_TRUE(put(sibling, "another output\n"));
    const struct {
        const char* name;
        QString target;
    } cases[] = {
        {"to a file outside the folder", precious},
        {"to nothing outside the folder", elsewhere() + QStringLiteral("/new.dot")},
        {"to a file beside it", sibling},
        {"relative, out and back", QStringLiteral("../elsewhere/precious.dot")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = out() + QStringLiteral("/sample.dot");
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(c.target, path));
        const QStringList before = entries(out());
        QString message;
        EXPECT_FALSE(AtomicSave::saveBytes(path, "tracked\n", &message));
        EXPECT_TRUE(message.contains(QStringLiteral("could not be saved: it is a link to"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("never writes through a link"))) << message.toStdString();
        EXPECT_EQ(contentOf(precious), QByteArray("the only copy\n"));
        EXPECT_EQ(contentOf(sibling), QByteArray("another output\n"));
        EXPECT_FALSE(QFileInfo::exists(elsewhere() + QStringLiteral("/new.dot")));
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        EXPECT_EQ(entries(out()), before);
        EXPECT_FALSE(FileCheck::whyNotSavable(path).isEmpty());
    }
}

// A save replaces the name itself: a file replaced keeps its permissions, a new one gets
// those of any new file (the umask), and no temporary stays behind.
// Another process's batch starting in the same folder removes the temporaries left by
// killed saves while this one saves: a save's temporary stays locked until it has its
// name. Unlocked once closed, before its rename, a save of four tracked in parallel by
// Snakemake lost its temporary to the next one's start and failed ("No such file or
// directory").
TEST_F(Outputs, ASaveUnderWayKeepsItsTemporaryFromACleanerUntilRenamed)
{
    const QString target = tmp.filePath(QStringLiteral("busy.dot"));
    std::atomic<bool> saving{true};
    std::thread cleaner([&] {
        while (saving.load())
            AtomicSave::removeLeftovers(tmp.path());
    });
    int failed = 0;
    QString message;
    for (int i = 0; i < 3000; ++i) {
        QString why;
        if (!AtomicSave::saveBytes(target, QByteArray::number(i), &why)) {
            ++failed;
            message = why;
        }
    }
    saving = false;
    cleaner.join();
    EXPECT_EQ(failed, 0) << message.toStdString();
    EXPECT_EQ(contentOf(target), QByteArray("2999"));
}

TEST_F(Outputs, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask)
{
    const QString kept = out() + QStringLiteral("/kept.dot");
    ASSERT_TRUE(put(kept, "old\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    QString message;
    ASSERT_TRUE(AtomicSave::saveBytes(kept, "new\n", &message)) << message.toStdString();
    EXPECT_EQ(contentOf(kept), QByteArray("new\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const mode_t mask = ::umask(027);
    const QString fresh = out() + QStringLiteral("/fresh.dot");
    const bool saved = AtomicSave::saveBytes(fresh, "x\n", &message);
    ::umask(mask);
    ASSERT_TRUE(saved) << message.toStdString();
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(out()), (QStringList{QStringLiteral("fresh.dot"), QStringLiteral("kept.dot")}));

    // A file its owner made read-only is not replaced, as a save in place could not.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0440), 0);
        EXPECT_FALSE(AtomicSave::saveBytes(kept, "newer\n", &message));
        EXPECT_TRUE(message.endsWith(QStringLiteral("Permission denied"))) << message.toStdString();
        EXPECT_EQ(contentOf(kept), QByteArray("new\n"));
    }
}

// A name at the file system's limit is saved (its temporary's name is short); one byte
// longer is refused for its length, before anything is written, and never taken for a
// new file.
TEST_F(Outputs, ANameLongerThanTheFileSystemTakesIsToldAsSuch)
{
    const long nameMax = ::pathconf(QFile::encodeName(out()).constData(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 10);
    const QString atLimit = out() + QLatin1Char('/') + QString(int(nameMax) - 5, QLatin1Char('n')) + QStringLiteral(".json");
    QString message;
    EXPECT_EQ(FileCheck::whyNameTooLong(atLimit), QString());
    EXPECT_TRUE(AtomicSave::saveBytes(atLimit, "{}\n", &message)) << message.toStdString();
    EXPECT_EQ(contentOf(atLimit), QByteArray("{}\n"));

    const QString tooLong = out() + QLatin1Char('/') + QString(int(nameMax) - 4, QLatin1Char('n')) + QStringLiteral(".json");
    const QString expected = QStringLiteral("its name is %1 bytes long, longer than the %2 this file system takes")
                                 .arg(nameMax + 1)
                                 .arg(nameMax);
    EXPECT_EQ(FileCheck::whyNameTooLong(tooLong), expected);
    EXPECT_EQ(FileCheck::whyNotSavable(tooLong), expected);
    EXPECT_FALSE(AtomicSave::saveBytes(tooLong, "{}\n", &message));
    EXPECT_TRUE(message.endsWith(expected)) << message.toStdString();
    // Counted in the bytes the system stores: two bytes a letter here.
    const QString wide = out() + QLatin1Char('/') + QString(int(nameMax) / 2 + 1, QChar(0x00e9));
    EXPECT_FALSE(FileCheck::whyNameTooLong(wide).isEmpty());
    // Asked of the disk a folder not made yet would be made on.
    EXPECT_EQ(FileCheck::whyNameTooLong(out() + QStringLiteral("/not/made/") + QFileInfo(tooLong).fileName()), expected);
    EXPECT_EQ(entries(out()), QStringList{QFileInfo(atLimit).fileName()});
}

// Two names are one file by where they really lead: a folder reached through a link, a
// hard link, a link to the file, "..", whether the file exists yet or not.
TEST_F(Outputs, SameFileByWhereNamesReallyLead)
{
    const QString alias = tmp.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(out(), alias));
    const QString made = out() + QStringLiteral("/made.dot");
    ASSERT_TRUE(put(made, "x"));
    ASSERT_EQ(::link(QFile::encodeName(made).constData(), QFile::encodeName(elsewhere() + QStringLiteral("/hard.dot")).constData()), 0);
    ASSERT_TRUE(QFile::link(made, elsewhere() + QStringLiteral("/soft.dot")));
    const struct {
        QString a, b;
        bool same;
    } cases[] = {
        {out() + QStringLiteral("/sample.dot"), alias + QStringLiteral("/sample.dot"), true},
        {out() + QStringLiteral("/sample.dot"), elsewhere() + QStringLiteral("/../out/./sample.dot"), true},
        {made, alias + QStringLiteral("/made.dot"), true},
        {made, elsewhere() + QStringLiteral("/hard.dot"), true},
        {made, elsewhere() + QStringLiteral("/soft.dot"), true},
        {out() + QStringLiteral("/sample.dot"), out() + QStringLiteral("/sample.csv"), false},
        {out() + QStringLiteral("/sample.dot"), elsewhere() + QStringLiteral("/sample.dot"), false},
        {made, out() + QStringLiteral("/none/made.dot"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " | " + c.b.toStdString());
        EXPECT_EQ(FileCheck::sameFile(c.a, c.b), c.same);
        EXPECT_EQ(FileCheck::sameFile(c.b, c.a), c.same);
    }
    const FileCheck::RealFile r = FileCheck::realFile(alias + QStringLiteral("/sample.dot"));
    EXPECT_EQ(r.folder, QFileInfo(out()).canonicalFilePath());
    EXPECT_EQ(r.name, QStringLiteral("sample.dot"));
    EXPECT_FALSE(r.exists);
    const FileCheck::RealFile none = FileCheck::realFile(out() + QStringLiteral("/none/made.dot"));
    EXPECT_TRUE(none.folder.isEmpty());
    EXPECT_EQ(none.why, QStringLiteral("No such file or directory"));
}

// Whether writing a name would land outside a folder: its real folder, and for a link
// where it leads (also to nothing).
TEST_F(Outputs, LiesOutsideTheFolderByWhereItReallyLeads)
{
    const QString alias = tmp.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(out(), alias));
    ASSERT_TRUE(QDir().mkpath(out() + QStringLiteral("/sub")));
    ASSERT_TRUE(put(elsewhere() + QStringLiteral("/file"), "x"));
    ASSERT_TRUE(QFile::link(elsewhere() + QStringLiteral("/file"), out() + QStringLiteral("/out-link.dot")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../elsewhere/new.dot"), out() + QStringLiteral("/dangling.dot")));
    ASSERT_TRUE(QFile::link(QStringLiteral("sub/x.dot"), out() + QStringLiteral("/in-link.dot")));
    ASSERT_TRUE(QFile::link(elsewhere(), out() + QStringLiteral("/away")));
    ASSERT_TRUE(QFile::link(out() + QStringLiteral("/loop2"), out() + QStringLiteral("/loop1")));
    ASSERT_TRUE(QFile::link(out() + QStringLiteral("/loop1"), out() + QStringLiteral("/loop2")));
    const struct {
        QString path;
        bool outside;
    } cases[] = {
        {out() + QStringLiteral("/a.dot"), false},
        {out() + QStringLiteral("/sub/a.dot"), false},
        {alias + QStringLiteral("/a.dot"), false},
        {out() + QStringLiteral("/in-link.dot"), false},
        {out() + QStringLiteral("/out-link.dot"), true},
        {out() + QStringLiteral("/dangling.dot"), true},
        {out() + QStringLiteral("/away/a.dot"), true},
        {out() + QStringLiteral("/../a.dot"), true},
        {tmp.filePath(QStringLiteral("out-other/a.dot")), true},
        {out() + QStringLiteral("/loop1"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(FileCheck::liesOutside(c.path, out()), c.outside);
        EXPECT_EQ(FileCheck::liesOutside(c.path, alias), c.outside);
    }
}

// The room asked of the disk: what this user may still write there, per disk, for a
// folder not made yet the disk it will be made on.
TEST_F(Outputs, RoomIsAskedOfTheDiskBeforeARun)
{
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(out()).constData(), &vfs), 0);
    const qint64 free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    const QString later = out() + QStringLiteral("/not/made/yet");
    EXPECT_EQ(FileCheck::whyNoRoom(later, 0), QString());
    EXPECT_EQ(FileCheck::whyNoRoom(later, free / 2), QString());
    const QString refused = FileCheck::whyNoRoom(later, free + (qint64(1) << 40));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("the disk of \"%1\" has ").arg(QDir::toNativeSeparators(out()))))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral(" free, and the outputs need about "))) << refused.toStdString();
    // Two outputs on one disk count together.
    const qint64 share = free / 10 * 6;
    EXPECT_EQ(FileCheck::whyNoRoom({{out() + QStringLiteral("/a.dot"), share}}), QString());
    EXPECT_FALSE(FileCheck::whyNoRoom({{out() + QStringLiteral("/a.dot"), share}, {later + QStringLiteral("/b.dot"), share}})
                     .isEmpty());
}

// The estimates hold for the widest rows the writers make: every value at its widest for
// the largest frame at zoom 8.
TEST(OutputSizes, EstimatesHoldForTheWidestValues)
{
    using DataFiles::Kind;
    DataFiles::TrackedData d;
    d.kind = Kind::Dot;
    d.format = 1;
    d.movieFileName = QString(200, QLatin1Char('m'));
    d.dataFileName = QString(200, QLatin1Char('d'));
    d.totalNrFrames = 2000000;
    d.fps = 29.97;
    d.frameSizeX = d.frameSizeY = 16384;
    d.zoom = 8;
    d.itemCount = 250;
    d.startTrackNr = 1999900;
    d.stopTrackNr = 2000000;
    d.nrTrackedFrames = d.frameCount();
    d.syncData = true;
    d.led = Area{-131072, -131072, 131072, 131072};
    for (int32_t f = 0; f < d.frameCount(); ++f) {
        d.syncCounts.push_back(-2147483647);
        for (int32_t v = 0; v < d.valuesPerFrame(); ++v)
            d.values.push_back(v % 2 ? -131072 : 131072);
    }
    QString text;
    QTextStream out(&text);
    DataFiles::write(out, d);
    out.flush();
    const qint64 written = text.toUtf8().size();
    EXPECT_LE(written, DataFiles::expectedBytes(d.frameCount(), d.valuesPerFrame()));
    // Not so far above that a disk with room for the file is refused.
    EXPECT_LE(DataFiles::expectedBytes(d.frameCount(), d.valuesPerFrame()), 2 * written + 512 * 1024);

    for (const bool synced : {false, true}) {
        ResultsTable::Input in;
        in.data = &d;
        for (int32_t f = d.startTrackNr; f <= d.stopTrackNr; ++f)
            in.times.push_back((f - 1) / 29.97);
        if (synced) {
            in.fit.valid = true;
            in.fit.offset = -1.0 / 3.0;
            in.fit.slope = 1.0 + 1e-7 / 3.0;
        }
        d.calibPixels = 7;
        d.calibMillimeters = 3.0;
        ASSERT_EQ(ResultsTable::check(in), QString());
        const qint64 table = ResultsTable::csv(in).size() + ResultsTable::json(in, {}, {}).size();
        EXPECT_LE(table, ResultsTable::expectedBytes(Kind::Dot, synced, d.frameCount(), d.itemCount));
    }
}

} // namespace
