// The play-back window's core: the instance and its end, the event wiring, the opening,
// the message line.
#include "playback/playbackwindow.h"

#include "platform/keys.h"
#include "platform/numbers.h"
#include "state/init.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// A blank frame picture of the video's size; none while the size is not known.
QImage newFramePicture()
{
    if (Init::FrameSizeX <= 0 || Init::FrameSizeY <= 0)
        return QImage();
    QImage p(Init::FrameSizeX, Init::FrameSizeY, QImage::Format_RGB32);
    if (!p.isNull())
        p.fill(Qt::white);
    return p;
}

} // namespace

PlayBackWindow::PlayBackWindow()
    : Form(QStringLiteral("Play-Back Window (#4)"), 1500, 962), FrameViewControls(&PlayBackWindow::UpdatePlayBackFrame)
{
    CreateControls();
    bindEvents();
    // The controls' own Open events come after their creation, before the window's.
    Placard1_Open();
    EditPlayStep_Open();
}

Canvas* PlayBackWindow::playBackCanvas() const
{
    return get<Canvas>(QStringLiteral("PlayBackCanvas"));
}

void PlayBackWindow::bindEvents()
{
    auto button = [this](const char* name, void (PlayBackWindow::*handler)()) {
        if (auto* b = get<QPushButton>(QString::fromLatin1(name)))
            connect(b, &QPushButton::clicked, this, handler);
    };
    // A check box's Action follows every change of its value, also one made in code.
    auto check = [this](const char* name, void (PlayBackWindow::*handler)()) {
        if (auto* b = get<QCheckBox>(QString::fromLatin1(name)))
            connect(b, &QCheckBox::toggled, this, handler);
    };
    // An edit field takes its value at every change of its text.
    auto edit = [this](const char* name, void (PlayBackWindow::*handler)()) {
        if (auto* e = get<QLineEdit>(QString::fromLatin1(name)))
            connect(e, &QLineEdit::textChanged, this, handler);
    };

    bindFrameViewControls();
    button("PushButFrameBackward", &PlayBackWindow::PushButFrameBackward_Action);
    button("PushButton2", &PlayBackWindow::PushButton2_Action);
    button("PushButFrameForward", &PlayBackWindow::PushButFrameForward_Action);
    button("PushButton1", &PlayBackWindow::PushButton1_Action);
    edit("StepLabel", &PlayBackWindow::StepLabel_SelChange);
    button("PushButton8", &PlayBackWindow::PushButton8_Action);
    button("PushButton9", &PlayBackWindow::PushButton9_Action);
    button("PushPlay", &PlayBackWindow::PushPlay_Action);
    button("PushPlayFast", &PlayBackWindow::PushPlayFast_Action);
    button("PushtoEnd", &PlayBackWindow::PushtoEnd_Action);
    button("PushPlayBack", &PlayBackWindow::PushPlayBack_Action);
    button("PushPlayBackFast", &PlayBackWindow::PushPlayBackFast_Action);
    button("PushtoBeg", &PlayBackWindow::PushtoBeg_Action);
    edit("EditPlayStep", &PlayBackWindow::EditPlayStep_SelChange);
    button("PushButtonMakeMovie", &PlayBackWindow::PushButtonMakeMovie_Action);
    edit("EditTrackStopNr", &PlayBackWindow::EditTrackStopNr_SelChange);
    edit("EditTrackStartNr", &PlayBackWindow::EditTrackStartNr_SelChange);
    check("CheckPlotCurrentFrame", &PlayBackWindow::CheckPlotCurrentFrame_Action);
    check("CheckDisplaySelectedArea", &PlayBackWindow::CheckDisplaySelectedArea_Action);
    check("CheckPlotDotNumbers", &PlayBackWindow::CheckPlotDotNumbers_Action);
    check("CheckPlotDots", &PlayBackWindow::CheckPlotDots_Action);
    check("CheckDisplayArrows", &PlayBackWindow::CheckDisplayArrows_Action);
    check("CheckDisplayCalibScale", &PlayBackWindow::CheckDisplayCalibScale_Action);
    check("CheckDisplayBorderDots", &PlayBackWindow::CheckDisplayBorderDots_Action);

    if (Canvas* canvas = playBackCanvas()) {
        canvas->onMouseDrag = [this](int x, int y) { PlayBackCanvas_MouseDrag(x, y); };
        canvas->onMouseMove = [this](int x, int y) { PlayBackCanvas_MouseMove(x, y); };
        canvas->onMouseDown = [this](int x, int y) { return PlayBackCanvas_MouseDown(x, y); };
        canvas->onPaint = [this](Graphics& g) { PlayBackCanvas_Paint(g); };
    }
}

// ---------------------------------------------------------------------------------------
// Closing

void PlayBackWindow::closeEvent(QCloseEvent* e)
{
    Form::closeEvent(e);
    if (!e->isAccepted())
        return;
    // The next use of the accessor makes a new window. A replay or movie run of this one
    // is inside a call on this object: it is stopped, and the object goes when it has
    // unwound.
    forgetInstance();
    if (m_loops > 0) {
        m_closed = true;
        Keys::requestCancel();
    } else {
        deleteLater();
    }
}

void PlayBackWindow::keyPressEvent(QKeyEvent* e)
{
    if (Event_KeyDown(e->text()))
        return;
    Form::keyPressEvent(e);
}

void PlayBackWindow::enterEvent(QEnterEvent* e)
{
    Form::enterEvent(e);
    Event_MouseEnter();
}

// ---------------------------------------------------------------------------------------
// Helpers

void PlayBackWindow::HandleMessages(int32_t)
{
    // PlayBackMessageNr picks the message, and the window has one, the empty text: the
    // line is cleared whatever number is given.
    setCaption(QStringLiteral("MessageText"), QString());
}

// ---------------------------------------------------------------------------------------
// Opening

void PlayBackWindow::Event_Open()
{
    if (Canvas* canvas = playBackCanvas())
        canvas->setFocusPolicy(Qt::StrongFocus);

    CurrFrameNr = 1;
    setCaption(QStringLiteral("FrameNrLabel"), Format(Init::FrameNr, QStringLiteral("####")));
    setCaption(QStringLiteral("TimeLabel"), Format(Init::FrameTime, QStringLiteral("##.##")));

    Init::FrameStep = static_cast<float>(Init::newFPS);
    m_rateTaken = Init::newFPS;
    setCaption(QStringLiteral("StepLabel"), Str(Init::FrameStep));
    setCaption(QStringLiteral("StaticTextInterrupt"), Keys::cancelHint());
    FrameViewShared::ClearPointerReadout(*this);

    PlayFrameStep = 5;
    setCaption(QStringLiteral("EditPlayStep"), Str(PlayFrameStep));
    Init::Histoscale = 1.0;

    InitPlayBackWindow();
    ZoomTrackingWindow();

    // Replays start at the frame the start field shows.
    StartFrameNr = Init::StartTrackNr;
    StopFrameNr = Init::StopTrackNr;
    m_framesTaken = Init::TotalNrFrames;
    PlayBackMessageNr = 0;

    Init::PlotFrameBackGround = true;
    DisplaySelectedArea = DisplaySelectedAreaArrows = DisplayDotNumbers = DisplayDots = DisplayBorderDots =
        DisplayCalibScale = true;
    // The boxes follow the flags; their handlers would only redraw what is drawn below.
    for (const char* name : {"CheckPlotCurrentFrame", "CheckDisplaySelectedArea", "CheckDisplayArrows",
                             "CheckPlotDotNumbers", "CheckPlotDots", "CheckDisplayBorderDots",
                             "CheckDisplayCalibScale"}) {
        if (auto* box = get<QCheckBox>(QString::fromLatin1(name))) {
            const QSignalBlocker quiet(box);
            box->setChecked(true);
        }
    }

    Init::PlayBackPicture = newFramePicture();
    UpdatePlayBackFrame();
    PlayBackTrackedData();

    if (auto* bar = get<QProgressBar>(QStringLiteral("ProgressBar1"))) {
        bar->setGeometry(200, 175, 760, 24);
        bar->hide();
    }
}

void PlayBackWindow::InitPlayBackWindow()
{
    UpdateInfoBar();
    setCaption(QStringLiteral("EditTrackStartNr"), Str(Init::StartTrackNr));
    setCaption(QStringLiteral("EditTrackStopNr"), Str(Init::StopTrackNr));

    FrameViewShared::CheckFlipTypeMenu();

    ShiftFrame = false;
    if (Init::MovieAvailable)
        ReSizePlayBackCanvas();
}

void PlayBackWindow::FollowData()
{
    // The step of the step buttons is a second of the video: a video of another rate
    // brings its own.
    if (Init::newFPS != m_rateTaken) {
        m_rateTaken = Init::newFPS;
        Init::FrameStep = static_cast<float>(Init::newFPS);
        setCaption(QStringLiteral("StepLabel"), Str(Init::FrameStep));
    }
    if (Init::TotalNrFrames != m_framesTaken) {
        m_framesTaken = Init::TotalNrFrames;
        const QImage& picture = Init::PlayBackPicture;
        if (picture.isNull() || picture.width() != Init::FrameSizeX || picture.height() != Init::FrameSizeY)
            Init::PlayBackPicture = newFramePicture();
        // The range fields, the canvas at the frame's size.
        InitPlayBackWindow();
        StartFrameNr = Init::StartTrackNr;
        StopFrameNr = Init::StopTrackNr;
        if (CurrFrameNr < 1 || CurrFrameNr > Init::TotalNrFrames)
            CurrFrameNr = std::clamp(Init::StartTrackNr, 1, std::max(Init::TotalNrFrames, 1));
    }
    // The names of the data it replays.
    UpdateInfoBar();
    if (isVisible())
        UpdatePlayBackFrame();
}
