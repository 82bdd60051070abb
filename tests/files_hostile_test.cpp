// Whatever the user picks in a file dialog: a named pipe, a device, a socket, a folder or a
// link that leads nowhere is refused at once by every command that opens a file, with a
// message naming what it is, and the store stays as it was; files far larger than any of
// their kind are refused whole; every writer refuses to replace what is not a file and
// tells the system's reason when the disk fills during a save; the file dialogs list a
// folder without opening the files in it.
#include "datafiles/binaryfile.h"
#include "datafiles/textexport.h"
#include "datafiles/trackedfile.h"
#include "datafiles_window_fixture.h"
#include "dottraces/dotwindow.h"
#include "mainwindow/mainwindow.h"
#include "platform/filecheck.h"
#include "platform/filedialogs.h"
#include "platform/movie.h"
#include "platform/services.h"
#include "state/init.h"
#include "support/full_disk.h"
#include "support/scripted_services.h"
#include "tracking/trackingwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QAbstractButton>
#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace DataFilesTest;

namespace {

// A command that blocks would hang the whole suite. The watchdog first opens the pipes
// of the folder for writing, which lets a reader that waits on one go on (and the test
// fail); a command that still does not return ends the program with a message.
class Watchdog {
public:
    Watchdog(const QString& folder, const char* what) : m_folder(folder), m_what(what)
    {
        m_thread = std::thread([this] { watch(); });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_done; }))
            return;
        m_fired = true;
        for (const QFileInfo& f : QDir(m_folder).entryInfoList(QDir::System | QDir::Files)) {
            const int fd = ::open(QFile::encodeName(f.absoluteFilePath()).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        if (m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_done; }))
            return;
        std::fprintf(stderr, "%s blocked and did not return\n", m_what);
        std::_Exit(1);
    }

    QString m_folder;
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// ---------------------------------------------------------------------------------------
// What a dialog may hand over instead of a file.

struct Hostile {
    const char* name;
    const char* says;
    bool (*make)(const QString& path);
};

void PrintTo(const Hostile& h, std::ostream* os)
{
    *os << h.name;
}

bool makePipe(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool makeDeviceLink(const QString& path)
{
    return ::symlink("/dev/zero", QFile::encodeName(path).constData()) == 0;
}

bool makeSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    if (size_t(name.size()) >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);   // the socket's name stays in the folder
    return ok;
}

bool makeFolder(const QString& path)
{
    return QDir().mkdir(path);
}

bool makeDanglingLink(const QString& path)
{
    return ::symlink(QFile::encodeName(path + QStringLiteral(".gone")).constData(),
                     QFile::encodeName(path).constData()) == 0;
}

const Hostile kHostile[] = {
    {"pipe", "is a named pipe", makePipe},
    {"zero", "is a device", makeDeviceLink},
    {"socket", "is a socket", makeSocket},
    {"folder", "is a folder", makeFolder},
    {"dangling", "a link that leads to no file", makeDanglingLink},
};

// ---------------------------------------------------------------------------------------
// Every command that opens a file the user chose.

struct Opener {
    const char* name;
    const char* extension;
    void (*run)();
};

void PrintTo(const Opener& o, std::ostream* os)
{
    *os << o.name;
}

const Opener kOpeners[] = {
    {"OpenDotFile", ".dot", [] { TrackingWindow::instance().OpenDot2(); }},
    {"OpenAreaFile", ".are", [] { TrackingWindow::instance().OpenArea2(); }},
    {"OpenBorderFile", ".bor", [] { TrackingWindow::instance().OpenBorder2(); }},
    {"OpenBinaryDotFile", ".dot", [] { TrackingWindow::instance().OpenDot(); }},
    {"OpenBinaryBorderFile", ".bor", [] { TrackingWindow::instance().OpenBorder(); }},
    {"ReadDotList", ".txt", [] { DotWindow::instance().ReadDotList(); }},
    {"ReadChainList", ".txt", [] { DotWindow::instance().ReadChainList(); }},
    {"OpenVideo", ".mp4", [] { MainWindow::instance().FileOpenVideo(); }},
    {"OpenCalibrationPicture", ".jpg", [] { MainWindow::instance().FileOpenCalibrationFrame(); }},
};

class OpenerFiles : public TrackingWindowFiles {
protected:
    void SetUp() override
    {
        TrackingWindowFiles::SetUp();
        DotWindow::instance();
        fillDotStore();
        // The name a save proposes for it is the one it has.
        Init::MovieFileName = QStringLiteral("clip.mov");
        // A list of each kind read before, which a refused file must leave in place.
        Init::NrDotpairs = 1;
        Init::DotList.set(1, 1, 1);
        Init::DotList.set(1, 2, 2);
        Init::DotListAvailable = true;
        DotWindow::instance().DotListName = QStringLiteral("pairs.txt");
        Init::ChainListAvailable = true;
        Init::ChainName = QStringLiteral("chain.txt");
    }

    // The store with what the list, video and picture commands keep beside it.
    QString everything() const
    {
        const MainWindow& m = MainWindow::instance();
        QStringList p{fingerprint(w->state())};
        p << QString::number(Init::NrDotpairs) << QString::number(Init::DotList(1, 1))
          << QString::number(Init::DotList(1, 2)) << QString::number(Init::DotListAvailable)
          << DotWindow::instance().DotListName << QString::number(Init::ChainListAvailable) << Init::ChainName
          << QString::number(m.CalibPicture.cacheKey()) << QString::number(m.CalibPictAvailable)
          << QString::number(Init::CalibFrameSizeX) << QString::number(Init::CalibFrameSizeY)
          << QString::number(quintptr(m.CurrMovie.get())) << QString::number(Init::MovieAvailable);
        return p.join(QLatin1Char('|'));
    }

    // Runs the command on the file at path; it must refuse it with one message that names
    // the file and says `says`, and change nothing.
    void expectRefusal(const Opener& o, const QString& path, const char* says)
    {
        const QString before = everything();
        scripted().openFiles.push_back(path);
        bool fired;
        {
            Watchdog dog(dir.path(), o.name);
            o.run();
            fired = dog.fired();
        }
        EXPECT_FALSE(fired) << o.name << " blocked on " << path.toStdString();
        EXPECT_TRUE(scripted().openFiles.empty());
        ASSERT_EQ(scripted().messages.size(), 1);
        const QString& m = scripted().messages[0];
        EXPECT_TRUE(m.contains(QFileInfo(path).fileName())) << m.toStdString();
        EXPECT_TRUE(m.contains(QLatin1String(says))) << m.toStdString();
        EXPECT_EQ(everything(), before);
    }
};

class RefusesWhatIsNoFile : public OpenerFiles,
                            public ::testing::WithParamInterface<std::tuple<Opener, Hostile>> {};

TEST_P(RefusesWhatIsNoFile, AtOnceNamingWhatItIs)
{
    const auto& [opener, hostile] = GetParam();
    const QString path = dir.filePath(QLatin1String(hostile.name) + QLatin1String(opener.extension));
    ASSERT_TRUE(hostile.make(path)) << path.toStdString();
    expectRefusal(opener, path, hostile.says);
}

INSTANTIATE_TEST_SUITE_P(EveryOpener, RefusesWhatIsNoFile,
                         ::testing::Combine(::testing::ValuesIn(kOpeners), ::testing::ValuesIn(kHostile)),
                         [](const ::testing::TestParamInfo<std::tuple<Opener, Hostile>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_"
                                    + std::get<1>(info.param).name;
                         });

// Files longer than any of their kind: refused whole with the limit named, never read in
// part (a list whose first line is 10 MB of zeros was once read as 0 pairs). A data file's
// limit is what the program writes for the frames and items its header names; a binary
// file must be exactly as long as its header says.
TEST_F(OpenerFiles, RefusesFilesLargerThanAnyOfTheirKind)
{
    struct Case {
        const Opener& opener;
        QByteArray head;
        qint64 size;
        const char* says;
    };
    const Case cases[] = {
        {kOpeners[0], dotText(), FileCheck::kMaxDataFileBytes + 1, "larger than 384 MB, more than a dot file of 3 frames holds"},
        {kOpeners[3], QByteArray(), FileCheck::kMaxDataFileBytes + 1, "the number of dots, 808464432, lies outside 0 to 250"},
        {kOpeners[5], QByteArray(), (qint64(10) << 20) + 2, "larger than 4 MB"},
        {kOpeners[6], QByteArray(), (qint64(4) << 20) + 1, "larger than 4 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener.name);
        scripted().reset();
        const QString path = dir.filePath(QStringLiteral("large") + QLatin1String(c.opener.extension));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(c.head), c.head.size());
        // Zeros (the digit) up to the size, then one pair: a list that would read as
        // announcing 0 pairs if it were cut short.
        const QByteArray zeros(1 << 20, '0');
        while (f.size() + zeros.size() <= c.size - 2)
            ASSERT_EQ(f.write(zeros), zeros.size());
        ASSERT_TRUE(f.write(QByteArray(c.size - 2 - f.size(), '0')) >= 0);
        ASSERT_EQ(f.write("1\n"), 2);
        f.close();
        ASSERT_EQ(QFileInfo(path).size(), c.size);
        expectRefusal(c.opener, path, c.says);
    }
}

// ---------------------------------------------------------------------------------------
// Every writer of a file the user named.

QImage noise(int w, int h, quint32 seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator g(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, g.generate() | 0xff000000u);
    return img;
}

// Many frames, so that every data file is larger than the room a filling disk leaves.
void widen()
{
    Init::StartTrackNr = 1;
    Init::StopTrackNr = 3000;
    Init::NrTrackedFrames = 3000;
    Init::TotalNrFrames = 3000;
}

bool exportPicture(const QString& path, QString* message)
{
    scripted().exportFiles.push_back(path);
    const int before = int(scripted().messages.size());
    const bool saved = ExportPicture(noise(300, 300, 7));
    if (scripted().messages.size() > before)
        *message = scripted().messages.last();
    return saved;
}

bool writeMovie(const QString& path, QString* message)
{
    std::unique_ptr<MovieWriter> movie = MovieWriter::create(path, 25.0, 160, 120, MovieCodec::MotionJpeg, message);
    if (!movie)
        return false;
    for (int i = 0; i < 40; ++i)
        if (!movie->append(noise(160, 120, quint32(i)), message))
            return false;
    return movie->finish(message);
}

// Every data writer on files of 3000 frames, and the picture and movie writers.
std::vector<Writer> writers()
{
    std::vector<Writer> w = dataWriters(&widen);
    w.push_back({"saveAsJpeg", "clip.jpg", [](TrackingState&) {},
                 [](const QString& p, TrackingState&, QString* m) { return exportPicture(p, m); }});
    w.push_back({"movie", "clip.mov", [](TrackingState&) {},
                 [](const QString& p, TrackingState&, QString* m) { return writeMovie(p, m); }});
    return w;
}

class EveryWriter : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override
    {
        scripted().reset();
        resetStore();
        GetParam().fill(state);
        ASSERT_TRUE(tmp.isValid());
    }
    QStringList entries(const QString& folder) const
    {
        QStringList e = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        e.removeAll(QStringLiteral("filler"));
        return e;
    }
    TrackingState state;
    QTemporaryDir tmp;
};

// A pipe or a folder under the chosen name is never replaced: the save is refused before
// anything is written, saying what the name stands for.
TEST_P(EveryWriter, NeverReplacesWhatIsNoFile)
{
    const Writer& w = GetParam();
    const QString ext = QFileInfo(QLatin1String(w.file)).suffix();
    for (const Hostile* h : {&kHostile[0], &kHostile[3]}) {
        SCOPED_TRACE(h->name);
        const QString path = tmp.filePath(QLatin1String(h->name) + QLatin1Char('.') + ext);
        ASSERT_TRUE(h->make(path));
        const QStringList before = entries(tmp.path());
        QString message;
        bool saved;
        {
            Watchdog dog(tmp.path(), w.name);
            saved = w.save(path, state, &message);
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(message.contains(QLatin1String(h->says))) << message.toStdString();
        EXPECT_EQ(entries(tmp.path()), before) << "nothing written beside it";
        const QFileInfo after(path);
        EXPECT_FALSE(after.isFile()) << "replaced by a file";
        EXPECT_TRUE(after.exists());
    }
}

// A disk that fills while the file is being written: the old file stays byte for byte,
// no temporary stays behind, and the message gives the system's reason.
TEST_P(EveryWriter, ADiskThatFillsDuringTheSaveIsNamedAsTheReason)
{
    const Writer& w = GetParam();
    const QString folder = tmp.filePath(QStringLiteral("disk"));
    FullDisk disk(folder);
    if (disk.how() == FullDisk::How::Impossible)
        GTEST_SKIP() << "this system can neither mount a small file system nor limit the file size";
    const QString path = folder + QLatin1Char('/') + QLatin1String(w.file);
    const QByteArray before = "the file saved yesterday\n";
    ASSERT_TRUE(writeAll(path, before));
    const QStringList entriesBefore = entries(folder);
    // Room for a part of the file: the disk fills in the middle of the save.
    disk.fill(8192);

    QString message;
    const bool saved = w.save(path, state, &message);
    disk.release();

    EXPECT_FALSE(saved) << disk.describe();
    const char* reason = disk.how() == FullDisk::How::Tmpfs ? "No space left on device" : "File too large";
    EXPECT_TRUE(message.contains(QLatin1String(reason))) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(path))) << message.toStdString();
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(entries(folder), entriesBefore) << "no temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(Writers, EveryWriter, ::testing::ValuesIn(writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The file dialogs.

// Qt's dialog, left to itself, opens a file it lists whose name does not tell its type,
// to read the type from the content; a file that blocks (a kernel log, a pipe on some
// desktops) then blocks the dialog. Ours lists a folder of pipes, devices and such files
// at once, and opens none of them: the kernel's open events on the folder say so.
TEST(FileDialogs, ListAFolderWithoutOpeningItsFiles)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString folder = tmp.path();
    ASSERT_TRUE(makePipe(folder + QStringLiteral("/pipe.dot")));
    ASSERT_TRUE(makeDeviceLink(folder + QStringLiteral("/zero.dot")));
    ASSERT_TRUE(makeSocket(folder + QStringLiteral("/socket")));
    ASSERT_TRUE(writeAll(folder + QStringLiteral("/notes"), "a file whose name tells nothing\n"));
    ASSERT_TRUE(writeAll(folder + QStringLiteral("/clip.dot"), "DotFileFormat\t1\n"));

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS), 0);

    bool listed = false;
    {
        Watchdog dog(folder, "the file dialog");
        std::unique_ptr<QFileDialog> dialog =
            FileDialogs::make(nullptr, QString(), folder, QStringLiteral("All files (*);;Dot files (*.dot)"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setViewMode(QFileDialog::Detail);
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        dialog->show();
        QElapsedTimer t;
        t.start();
        while (!listed && t.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const QModelIndex notes = model->index(folder + QStringLiteral("/notes"));
            const QModelIndex clip = model->index(folder + QStringLiteral("/clip.dot"));
            listed = notes.isValid() && clip.isValid() && !model->type(notes).isEmpty()
                     && !model->type(clip).isEmpty();

        }
        dialog->hide();
        EXPECT_FALSE(dog.fired());
    }
    EXPECT_TRUE(listed);

    QStringList opened;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->len > 0 && !(e->mask & IN_ISDIR))
                opened << QString::fromLocal8Bit(e->name);
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(watch);
    opened.removeDuplicates();
    EXPECT_TRUE(opened.isEmpty()) << "opened: " << opened.join(QLatin1Char(' ')).toStdString();
}

// The program's own dialogs, as the user meets them: a pipe chosen in the dialog of any
// command that opens or saves a file comes back at once and is refused with a message,
// and the program then takes its next command.
TEST_F(OpenerFiles, APipeChosenInTheRealDialogsIsRefusedAtOnce)
{
    struct Command {
        const char* name;
        const char* extension;
        std::function<void()> run;
    };
    std::vector<Command> commands;
    for (const Opener& o : kOpeners)
        commands.push_back({o.name, o.extension, o.run});
    commands.push_back({"SaveTrackedData", ".dot", [] { TrackingWindow::instance().SaveTrackedData2(); }});

    std::unique_ptr<Services> scriptedOnes = installServices(std::make_unique<QtServices>());
    QString pipe;
    QStringList shown;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            // Typed, as a user would: selectFile() leaves a name field that has the focus alone.
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(pipe);
            // Queued: the dialog may ask a question of its own, which this timer answers.
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Also the save dialog's question whether to replace what is there.
            shown << box->text();
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->accept();
        }
    });
    user.start(50);
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        pipe = dir.filePath(QStringLiteral("pipe-") + QLatin1String(c.name) + QLatin1String(c.extension));
        ASSERT_TRUE(makePipe(pipe));
        shown.clear();
        const QString before = everything();
        bool fired;
        {
            Watchdog dog(dir.path(), c.name);
            c.run();
            fired = dog.fired();
        }
        EXPECT_FALSE(fired);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.last().contains(QLatin1String("is a named pipe"))) << shown.last().toStdString();
        EXPECT_EQ(everything(), before);
        EXPECT_FALSE(QFileInfo(pipe).isFile());
    }
    user.stop();
    installServices(std::move(scriptedOnes));
}

// The types a dialog shows come from the names: our own kinds under our names for them,
// what the desktop calls other endings, and a plain "File" where the name tells nothing,
// whatever the file holds.
TEST(FileDialogs, TypesComeFromTheNamesAlone)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString pipe = tmp.filePath(QStringLiteral("pipe"));
    ASSERT_TRUE(makePipe(pipe));
    ASSERT_TRUE(writeAll(tmp.filePath(QStringLiteral("picture.png")), "DotFileFormat\t1\n"));
    ASSERT_TRUE(writeAll(tmp.filePath(QStringLiteral("clip.DOT")), "\x89PNG\r\n\x1a\n"));
    FileDialogs::NameOnlyIconProvider types;
    types.setKinds(QStringLiteral("Dot files (*.dot);;Area files (*.are *.area);;All files (*)"));
    EXPECT_EQ(types.type(QFileInfo(pipe)), QStringLiteral("File"));
    EXPECT_EQ(types.type(QFileInfo(tmp.path())), QStringLiteral("Folder"));
    EXPECT_EQ(types.type(QFileInfo(tmp.filePath(QStringLiteral("clip.DOT")))), QStringLiteral("Dot files"));
    EXPECT_EQ(types.type(QFileInfo(QStringLiteral("x.area"))), QStringLiteral("Area files"));
    EXPECT_TRUE(types.type(QFileInfo(tmp.filePath(QStringLiteral("picture.png")))).contains(QLatin1String("PNG")));
}

} // namespace
