// A refused save names the system's reason, also where Qt has its own words for it: a
// file on a read-only disk is "Read-only file system", whether it exists or not.
#include "platform/atomicsave.h"
#include "platform/filecheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// Writes a file for the user id map of a new user namespace.
bool writeMap(const char* file, const QByteArray& text)
{
    QFile f(QString::fromLatin1(file));
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Run as a child of the test below, in mount and user namespaces of its own: mounts a
// small disk over the folder it is given, writes a file there, makes the disk read-only
// and saves over the file and under a new name. Prints the two messages, or SKIP.
TEST(SaveReasons, ChildSavesOnAReadOnlyDisk)
{
    const QByteArray folder = qgetenv("TOLVANE_READONLY_DISK");
    if (folder.isEmpty())
        GTEST_SKIP() << "only run by ReadOnlyDiskIsNamed";
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        std::printf("SKIP no mount namespace\n");
        return;
    }
    if (uid != 0) {
        writeMap("/proc/self/setgroups", "deny");
        writeMap("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1");
        writeMap("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1");
    }
    // Nothing of what follows reaches the namespace the test runs in.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=1m") != 0) {
        std::printf("SKIP no mount\n");
        return;
    }
    const QString dir = QString::fromLocal8Bit(folder);
    ASSERT_TRUE(AtomicSave::saveBytes(dir + QStringLiteral("/old.dot"), "before", nullptr));
    ASSERT_EQ(::mount("tmpfs", folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    QString overOld, asNew;
    EXPECT_FALSE(AtomicSave::saveBytes(dir + QStringLiteral("/old.dot"), "after", &overOld));
    EXPECT_FALSE(AtomicSave::saveBytes(dir + QStringLiteral("/new.dot"), "after", &asNew));
    std::printf("OLD %s\nNEW %s\n", qPrintable(overOld), qPrintable(asNew));
}

TEST(SaveReasons, ReadOnlyDiskIsNamed)
{
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVANE_READONLY_DISK"), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SaveReasons.ChildSavesOnAReadOnlyDisk")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    if (out.contains(QStringLiteral("SKIP no ")))
        GTEST_SKIP() << "this system gives a test no mount namespace";
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
    const QString native = QDir::toNativeSeparators(dir.path());
    EXPECT_TRUE(out.contains(QStringLiteral("OLD The file \"%1/old.dot\" could not be saved: Read-only file system\n")
                                 .arg(native)))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("NEW The file \"%1/new.dot\" could not be saved: Read-only file system\n")
                                 .arg(native)))
        << out.toStdString();
}
#endif

// The reason is the system's, asked of it, for a file and for a folder.
TEST(SaveReasons, WhyNotWritableAsksTheSystem)
{
    QTemporaryDir dir;
    EXPECT_EQ(FileCheck::whyNotWritable(dir.filePath(QStringLiteral("new.txt"))), QString());
    EXPECT_EQ(FileCheck::whyNotWritable(dir.filePath(QStringLiteral("none/new.txt"))),
              QStringLiteral("No such file or directory"));
}

} // namespace
