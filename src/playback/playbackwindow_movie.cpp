// Writing the play-back movie: every frame of the tracked range composed with its overlays
// into a white picture and appended to a new movie at 25 frames per second. The cancel
// gesture (or closing the window) ends the movie after the frames written so far; a
// failure leaves no file and names its reason.
#include "playback/playbackwindow.h"

#include "playback/playback_model.h"
#include "platform/busy.h"
#include "platform/keys.h"
#include "platform/movie.h"
#include "platform/numbers.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "state/init.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QStringList>

#include <algorithm>

namespace {

// What a failure says, followed by the writer's own reason.
QString notWritten(const QString& reason)
{
    return QStringLiteral("The movie could not be written: ") + reason;
}

// The canvas shows the frame being written whenever the window gets its turn of the event
// loop (every ~30 ms): composing the view of every frame, most of which the screen never
// shows, would take as long again as composing the movie frames. A little under the
// turn's period, so the view is fresh whenever the screen is updated.
constexpr qint64 kViewEveryMs = 25;

// What the compression dialog offered last, offered again next time.
int g_lastCodec = -1;
int g_lastQuality = PlayBackModel::kDefaultQuality;

// The writer of a movie of frames of `size`, its compression and file asked of the user;
// null with *cancelled where the user cancelled, else with *error saying why it cannot be
// made. The compression is chosen first, so a cancel makes nothing and the name proposed
// next has a container that can hold it.
std::unique_ptr<MovieWriter> askForWriter(QSize size, QString* error, bool* cancelled)
{
    const QList<MovieCodec> codecs = MovieWriter::availableCodecs();
    QStringList names;
    for (MovieCodec c : codecs)
        names << MovieWriter::codecName(c);
    int chosen = g_lastCodec >= 0 && g_lastCodec < codecs.size() ? g_lastCodec
                                                                   : std::max(0, int(codecs.indexOf(MovieCodec::H264)));
    int quality = g_lastQuality;
    if (!services().ChooseCompression(names, &chosen, &quality) || chosen < 0 || chosen >= codecs.size()) {
        *cancelled = true;
        return nullptr;
    }
    g_lastCodec = chosen;
    g_lastQuality = quality;
    const MovieCodec codec = codecs[chosen];

    const QString path = services().GetSaveFile(QStringLiteral("video/quicktime;video/mp4;video/avi"),
                                                QStringLiteral("NewMovie") + PlayBackModel::MovieExtension(codec));
    if (path.isEmpty()) {
        *cancelled = true;
        return nullptr;
    }
    // Checked before any frame is encoded: a target that is a folder or no plain file
    // (found otherwise only when the finished movie is renamed onto it), then, as the
    // writer is made, a container that cannot hold the codec and a place where no file
    // can be made.
    MovieWriter::Options options;
    options.quality = PlayBackModel::EncoderQuality(codec, quality);
    if (!MovieWriter::checkTarget(path, error))
        return nullptr;
    return MovieWriter::create(path, PlayBackModel::kMovieRate, size.width(), size.height(), codec, options, error);
}

} // namespace

void PlayBackWindow::PushButtonMakeMovie_Action()
{
    MakeMovie();
}

void PlayBackWindow::endMovie(const QString& caption)
{
    CreateMovie = false;
    if (auto* bar = get<QProgressBar>(QStringLiteral("ProgressBar1"))) {
        bar->hide();
        bar->setValue(0);
    }
    setCaption(QStringLiteral("PushButtonMakeMovie"), caption);
}

void PlayBackWindow::MakeMovie()
{
    // A second start while a replay or a movie runs is ignored.
    Busy::Guard guard;
    if (!guard.acquired())
        return;
    LoopScope loop(*this);

    // The movie's picture goes with the movie, after its writer (declared below, so gone
    // first): a made movie leaves no frame-sized picture held.
    struct DropPicture {
        QImage& picture;
        ~DropPicture() { picture = QImage(); }
    } dropPicture{MoviePicture};
    const QSize size =
        PlayBackModel::MovieFrameSize(Init::FrameOrgX, Init::FrameOrgY, Init::FrameSizeX, Init::FrameSizeY, Init::Zoom);
    CreateMovie = true;
    if (size.isEmpty()) {
        // No frame to write (no frame size yet, or an origin that leaves nothing): said
        // before any dialog asks for what cannot be made.
        services().MsgBox(
            notWritten(QStringLiteral("the frame size, zoom and frame origin leave no picture to write.")));
        endMovie(QStringLiteral("make movies"));
        return;
    }

    QString error;
    bool cancelled = false;
    const std::unique_ptr<MovieWriter> writer = askForWriter(size, &error, &cancelled);
    if (!writer) {
        if (cancelled) {
            services().Beep();
            endMovie(QStringLiteral("Finished"));
        } else {
            services().MsgBox(notWritten(error));
            endMovie(QStringLiteral("make movies"));
        }
        return;
    }

    // One picture serves every frame; each frame starts white.
    MoviePicture = PlotTarget::whitePicture(size.width(), size.height());
    auto* bar = get<QProgressBar>(QStringLiteral("ProgressBar1"));
    Keys::resetCancel();
    // The tracked range, as far as there are frames: those of the video, or without one
    // those the buffers hold. Frame 0 and frames past the end have no picture.
    const int32_t first = std::max(Init::StartTrackNr, 1);
    const int32_t last = std::min(Init::StopTrackNr, Init::MovieAvailable ? std::min(Init::TotalNrFrames, Init::LastFrame())
                                                                          : Init::LastFrame());
    bool failed = false;
    QElapsedTimer viewShown;
    for (int32_t i = first; i <= last; ++i) {
        // A stop ends the movie after the frames written so far, which make a movie of
        // their own.
        if (Keys::UserCancelled() || m_closed)
            break;
        CurrFrameNr = i;
        setCaption(QStringLiteral("PushButtonMakeMovie"), QStringLiteral(" Frame = ") + Str(i));
        if (bar) {
            bar->setVisible(true);
            setProgressLater(bar, PlayBackModel::Progress(i, first, last));
        }
        if (Init::PlotFrameBackGround && Init::MovieAvailable)
            takeFrame();
        UpdateInfoBar();

        // The frame rectangle gets the frame or white in every movie frame; only a band of
        // the frame origin around it needs the white of a new picture.
        if (Init::FrameOrgX != 0 || Init::FrameOrgY != 0)
            MoviePicture.fill(Qt::white);
        {
            // Only around the drawing: a paint while the loop yields goes to the canvas.
            PlotTarget::Redirect toMovie(MoviePicture, PlotTarget::Kind::MovieFrame);
            PlayBackTrackedData();
        }
        if (!writer->append(MoviePicture, &error)) {
            failed = true;
            break;
        }
        if (!viewShown.isValid() || viewShown.elapsed() >= kViewEveryMs || i == last) {
            PlayBackCanvasRefresh();
            viewShown.start();
        }
        Keys::yieldEvents();
    }
    // The canvas is left on the last frame written.
    PlayBackCanvasRefresh();
    // Either way the partial file goes: the writer removes it when finishing fails.
    if (failed || !writer->finish(&error)) {
        writer->abort();
        services().MsgBox(notWritten(error));
        endMovie(QStringLiteral("make movies"));
        return;
    }
    services().Beep();
    endMovie(QStringLiteral("Finished"));
}
