#pragma once
// A movie player control: the picture of a movie above a controller bar with play/pause,
// single steps and a position slider. It owns its own reader, apart from the one the
// windows take their frames from, so playing never moves the frame they are looking at.
#include <QElapsedTimer>
#include <QImage>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class MovieReader;
class QLabel;
class QSlider;
class QToolButton;

class MoviePlayer : public QWidget {
    Q_OBJECT
public:
    explicit MoviePlayer(QWidget* parent = nullptr);
    ~MoviePlayer() override;

    // Shows the movie from its first frame; nullptr empties the player. Any playing stops.
    void setMovie(std::unique_ptr<MovieReader> movie);
    MovieReader* movie() const { return m_movie.get(); }
    bool hasMovie() const { return m_movie != nullptr; }

    // The control's settings. AutoResize fits the picture area to the movie's own size
    // when a movie is set; Border outlines the picture; HasStep shows the step buttons;
    // Controller 0 hides the bar, any other style shows it. Speaker is kept as a setting
    // only: the player has no sound.
    void setAutoResize(bool on) { m_autoResize = on; }
    bool autoResize() const { return m_autoResize; }
    void setBorder(bool on);
    bool border() const { return m_border; }
    void setHasStep(bool on);
    bool hasStep() const { return m_hasStep; }
    void setController(int style);
    int controller() const { return m_controller; }
    void setSpeaker(bool on) { m_speaker = on; }
    bool speaker() const { return m_speaker; }

    // The picture area; the controller bar lies below it, so the control is that much
    // taller. Sizes below 0 count as 0.
    void setPictureSize(int w, int h);
    QSize pictureSize() const;
    int controllerHeight() const;

    int currentFrame() const { return m_frame; }
    int frameCount() const;
    bool isPlaying() const { return m_timer.isActive(); }
    // The picture shown (null before a movie is set).
    QImage currentPicture() const { return m_picture; }

    // Starts playing (from the start again when at the last frame) and raises Play.
    void play();
    void pause();
    void togglePlay();
    void stepForward();
    void stepBackward();
    // Shows frame `index`, clamped to the movie; stops playing.
    void seekFrame(int index);

    // The control's Play event: the user started the movie.
    std::function<void()> onPlay;

    // Test support: the controls of the bar.
    QToolButton* playButton() const { return m_play; }
    QToolButton* stepBackButton() const { return m_back; }
    QToolButton* stepForwardButton() const { return m_forward; }
    QSlider* slider() const { return m_slider; }

signals:
    void played();
    void frameChanged(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void showFrame(int index);
    void tick();
    void layoutBar();
    void updateControls();

    std::unique_ptr<MovieReader> m_movie;
    QImage m_picture;
    int m_frame = 0;
    QTimer m_timer;
    // Playing keeps to the clock: the frame shown is the one due at the time elapsed
    // since the start, so a slow decode skips frames instead of slowing the movie down.
    QElapsedTimer m_clock;
    int m_playStartFrame = 0;

    bool m_autoResize = false;
    bool m_border = false;
    bool m_hasStep = true;
    int m_controller = 2;
    bool m_speaker = false;

    QWidget* m_bar;
    QToolButton* m_play;
    QToolButton* m_back;
    QToolButton* m_forward;
    QSlider* m_slider;
    QLabel* m_time;
};
