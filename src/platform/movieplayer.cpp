#include "platform/movieplayer.h"

#include "platform/movie.h"
#include "platform/numbers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kBarHeight = 24;
// The windows read frames through their own reader; the player only needs a short
// history for stepping back, so it keeps its cache small.
constexpr int64_t kPlayerCacheBytes = int64_t(64) << 20;
} // namespace

MoviePlayer::MoviePlayer(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("controllerBar"));
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(2);

    auto makeButton = [this](QStyle::StandardPixmap icon, const QString& name, const QString& tip) {
        auto* b = new QToolButton(m_bar);
        b->setObjectName(name);
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    m_play = makeButton(QStyle::SP_MediaPlay, QStringLiteral("playButton"), tr("Play"));
    m_back = makeButton(QStyle::SP_MediaSeekBackward, QStringLiteral("stepBackButton"), tr("Step back"));
    m_forward = makeButton(QStyle::SP_MediaSeekForward, QStringLiteral("stepForwardButton"), tr("Step forward"));
    m_slider = new QSlider(Qt::Horizontal, m_bar);
    m_slider->setObjectName(QStringLiteral("positionSlider"));
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_time = new QLabel(m_bar);
    m_time->setObjectName(QStringLiteral("timeLabel"));
    QFont small = m_time->font();
    small.setPixelSize(10);
    m_time->setFont(small);

    row->addWidget(m_play);
    row->addWidget(m_slider, 1);
    row->addWidget(m_time);
    row->addWidget(m_back);
    row->addWidget(m_forward);

    connect(m_play, &QToolButton::clicked, this, &MoviePlayer::togglePlay);
    connect(m_back, &QToolButton::clicked, this, &MoviePlayer::stepBackward);
    connect(m_forward, &QToolButton::clicked, this, &MoviePlayer::stepForward);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (v != m_frame)
            seekFrame(v);
    });
    connect(&m_timer, &QTimer::timeout, this, &MoviePlayer::tick);

    updateControls();
}

MoviePlayer::~MoviePlayer() = default;

void MoviePlayer::setMovie(std::unique_ptr<MovieReader> movie)
{
    m_timer.stop();
    m_movie = std::move(movie);
    m_picture = QImage();
    m_frame = 0;
    if (m_movie) {
        m_movie->setCacheLimit(kPlayerCacheBytes);
        if (m_autoResize)
            setPictureSize(m_movie->width(), m_movie->height());
        showFrame(0);
        // Until the user plays or steps, the player only shows this picture; the windows
        // read frames through a reader of their own meanwhile.
        m_movie->releaseDecoder();
    }
    updateControls();
    update();
}

void MoviePlayer::setBorder(bool on)
{
    m_border = on;
    update();
}

void MoviePlayer::setHasStep(bool on)
{
    m_hasStep = on;
    updateControls();
}

void MoviePlayer::setController(int style)
{
    m_controller = style;
    layoutBar();
    updateControls();
    update();
}

int MoviePlayer::controllerHeight() const
{
    return m_controller != 0 ? kBarHeight : 0;
}

void MoviePlayer::setPictureSize(int w, int h)
{
    resize(std::max(w, 0), std::max(h, 0) + controllerHeight());
}

QSize MoviePlayer::pictureSize() const
{
    return QSize(width(), std::max(height() - controllerHeight(), 0));
}

int MoviePlayer::frameCount() const
{
    return m_movie ? m_movie->frameCount() : 0;
}

void MoviePlayer::play()
{
    if (!m_movie)
        return;
    if (m_frame >= frameCount() - 1)
        showFrame(0);
    m_playStartFrame = m_frame;
    m_clock.start();
    const double rate = m_movie->frameRate();
    m_timer.start(std::clamp(static_cast<int>(1000.0 / rate), 1, 1000));
    updateControls();
    if (onPlay)
        onPlay();
    emit played();
}

void MoviePlayer::pause()
{
    m_timer.stop();
    updateControls();
}

void MoviePlayer::togglePlay()
{
    if (isPlaying())
        pause();
    else
        play();
}

void MoviePlayer::stepForward()
{
    seekFrame(m_frame + 1);
}

void MoviePlayer::stepBackward()
{
    seekFrame(m_frame - 1);
}

void MoviePlayer::seekFrame(int index)
{
    pause();
    if (m_movie)
        showFrame(std::clamp(index, 0, frameCount() - 1));
}

void MoviePlayer::tick()
{
    if (!m_movie) {
        pause();
        return;
    }
    const double due = m_playStartFrame + std::floor(m_clock.elapsed() / 1000.0 * m_movie->frameRate());
    const int last = frameCount() - 1;
    if (due >= last) {
        showFrame(last);
        pause();
        return;
    }
    if (static_cast<int>(due) != m_frame)
        showFrame(static_cast<int>(due));
}

void MoviePlayer::showFrame(int index)
{
    m_frame = index;
    // An undecodable frame leaves the last good picture up: this is only a view.
    const QImage pic = m_movie->frame(index);
    if (!pic.isNull())
        m_picture = pic;
    {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(index);
    }
    m_time->setText(Format(FrameTime(index, m_movie->frameRate()), QStringLiteral("0.00")) + QStringLiteral(" s"));
    update();
    emit frameChanged(index);
}

void MoviePlayer::updateControls()
{
    const bool has = m_movie != nullptr;
    m_play->setEnabled(has);
    m_back->setEnabled(has);
    m_forward->setEnabled(has);
    m_slider->setEnabled(has);
    m_back->setVisible(m_hasStep);
    m_forward->setVisible(m_hasStep);
    m_play->setIcon(style()->standardIcon(isPlaying() ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_play->setToolTip(isPlaying() ? tr("Pause") : tr("Play"));
    {
        const QSignalBlocker block(m_slider);
        m_slider->setRange(0, std::max(frameCount() - 1, 0));
        m_slider->setValue(m_frame);
    }
    if (!has)
        m_time->clear();
}

void MoviePlayer::layoutBar()
{
    m_bar->setVisible(m_controller != 0);
    m_bar->setGeometry(0, std::max(height() - kBarHeight, 0), width(), kBarHeight);
}

void MoviePlayer::resizeEvent(QResizeEvent*)
{
    layoutBar();
}

void MoviePlayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QSize area = pictureSize();
    p.fillRect(0, 0, area.width(), area.height(), Qt::black);
    if (!m_picture.isNull() && area.width() > 0 && area.height() > 0)
        p.drawImage(QRect(QPoint(0, 0), area), m_picture);
    if (m_border && area.width() > 0 && area.height() > 0) {
        p.setPen(QColor(64, 64, 64));
        p.drawRect(0, 0, area.width() - 1, area.height() - 1);
    }
}

void MoviePlayer::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Space:
        togglePlay();
        return;
    case Qt::Key_Right:
        if (m_hasStep)
            stepForward();
        return;
    case Qt::Key_Left:
        if (m_hasStep)
            stepBackward();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}
