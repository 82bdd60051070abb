#pragma once
// The play-back window: replays frames of the video with the tracked dots, areas, borders
// and scale bar drawn over them, steps and plays through a range, and writes the overlaid
// frames of the tracked range into a new movie. It tracks nothing: its gestures only read
// out the pixel under the pointer and shift the frame.
//
// The drawing itself is PlayBackOverlay's, on any PlotTarget.
#include "platform/canvas.h"
#include "platform/form.h"
#include "platform/singleton.h"
#include "tracking/frame_view_controls.h"

#include <QImage>
#include <QString>
#include <cstdint>

// The one instance, PlayBackWindow::instance(), is made hidden on first use with its open
// handler run once. Closing the window destroys it (after a replay or movie run in hand
// has ended); the next call makes a new one.
class PlayBackWindow : public Form,
                       public SingleInstance<PlayBackWindow>,
                       public FrameViewControls<PlayBackWindow> {
    Q_OBJECT
    friend SingleInstance<PlayBackWindow>;

public:

    Canvas* playBackCanvas() const;

    // The frame shown and the pointer, as the frame view controls expect them.
    int32_t CurrFrameNr = 0;
    bool ShiftFrame = false;
    int32_t previousX = 0, previousY = 0;  // anchor of the shift drag
    int32_t Cx = 0, Cy = 0;
    int32_t PositionMark = 0;              // never a distance mark here: the read-out stays plain
    int32_t PlayFrameStep = 0;
    int32_t UpOrDown = 0;                  // border arrows without a tracking window
    // A movie run, and its frame picture.
    bool CreateMovie = false;
    QImage MoviePicture;

    // Where the frame view controls find the fields above.
    PlayBackWindow& frameState() { return *this; }

    // Fields of the play-back window.
    int32_t OrgX = 0, OrgY = 0;           // stay 0: added to the scale bar and the drag anchor
    int32_t StartFrameNr = 0, StopFrameNr = 0;  // range of ">" and "<", "|<" and ">|"
    int32_t PlayBackMessageNr = 0;
    bool DisplaySelectedArea = false;
    bool DisplayDotNumbers = false;
    bool DisplaySelectedAreaArrows = false;
    bool DisplayDots = false;
    bool DisplayCalibScale = false;
    bool DisplayBorderDots = false;

    // The zoom, flip and shift handlers are FrameViewControls'.
    void Placard1_Open();
    // Stepping
    void PushButFrameBackward_Action();
    void PushButton2_Action();
    void PushButFrameForward_Action();
    void PushButton1_Action();
    void PushButton8_Action();
    void PushButton9_Action();
    void StepLabel_SelChange();
    // Transport
    void PushPlay_Action();
    void PushPlayFast_Action();
    void PushtoEnd_Action();
    void PushPlayBack_Action();
    void PushPlayBackFast_Action();
    void PushtoBeg_Action();
    void EditPlayStep_Open();
    void EditPlayStep_SelChange();
    void EditTrackStartNr_SelChange();
    void EditTrackStopNr_SelChange();
    void PushButtonMakeMovie_Action();
    // Display switches
    void CheckPlotCurrentFrame_Action();
    void CheckPlotDotNumbers_Action();
    void CheckPlotDots_Action();
    void CheckDisplaySelectedArea_Action();
    void CheckDisplayArrows_Action();
    void CheckDisplayBorderDots_Action();
    void CheckDisplayCalibScale_Action();
    // Canvas
    void PlayBackCanvas_MouseMove(int32_t x, int32_t y);
    bool PlayBackCanvas_MouseDown(int32_t x, int32_t y);
    void PlayBackCanvas_MouseDrag(int32_t x, int32_t y);
    void PlayBackCanvas_Paint(Graphics& g);

    // Window events
    void Event_Open();
    bool Event_KeyDown(const QString& key);
    void Event_MouseEnter();

    // Fetches frame CurrFrameNr from the movie, flips it as set and shows it on the canvas
    // at the zoom and frame origin with its overlays; rewrites the information bar in
    // every case.
    void UpdatePlayBackFrame();
    void ReSizePlayBackCanvas();
    // Repaints the canvas now: the whole view is composed into its image.
    void PlayBackCanvasRefresh();
    void UpdateInfoBar();
    void InitPlayBackWindow();
    void HandleMessages(int32_t n);
    // The frame routine: composes frame CurrFrameNr with its overlays into the window's
    // PlotTarget, the canvas unless an export or print has redirected drawing. Into a
    // movie frame it composes the movie's variant (scale bar first, borders whatever their
    // switches).
    void PlayBackTrackedData();
    // Asks for a file and a compression, then writes the frames of the tracked range with
    // their overlays into a new movie at 25 frames per second. The cancel gesture or a
    // close ends the movie after the frames written so far; a failure says why and
    // leaves no file.
    void MakeMovie();

    // New data or a new video: a window made for another video (or before any) takes the
    // tracking range into its start and stop fields and the frame picture of the video's
    // size, and a shown window shows its frame again with the overlays of the data now.
    void FollowData();

    // True while a replay or a movie run of this window loops.
    bool isLooping() const { return m_loops > 0; }

protected:
    PlayBackWindow();
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;

private:
    void CreateControls();
    void bindEvents();

    // Fetches and flips frame CurrFrameNr into Init::PlayBackPicture and writes the frame
    // labels; false when no frame is taken (no video, or no frame picture yet).
    bool takeFrame();
    // What a control that changes the frame does: the frame taken, the information bar,
    // and the whole view composed on the canvas at once.
    void showFrame();
    // One frame of the stepping buttons and of the transport.
    void showStep();
    // A step back to frame f (forward: to f), beeping and stopping at the first (last)
    // frame; ignored while a replay or a movie runs.
    void stepBack(int64_t f);
    void stepForward(int64_t f);
    void showTransportFrame(bool countersFirst);
    // Loops of the transport: from frame `from` (brought into the range typed), shows each
    // frame while `more` holds for it and it is a frame of the video within Start..Stop,
    // moving by `next` after each; ends at the cancel gesture or a close. CurrFrameNr is
    // always the frame shown: it ends on the last one, and stays where it was when none is.
    template <typename More, typename Next>
    void replay(bool countersFirst, int32_t from, More more, Next next);
    int32_t fastStart() const;
    // The movie's last step: the bar hidden, the caption, CreateMovie cleared.
    void endMovie(const QString& caption);
    void setSwitch(const char* box, bool* flag);

    // Counts a loop of the window for its lifetime; a window closed while it ran is
    // destroyed once the loop has unwound.
    class LoopScope {
    public:
        explicit LoopScope(PlayBackWindow& w) : m_w(w) { ++m_w.m_loops; }
        ~LoopScope()
        {
            if (--m_w.m_loops == 0 && m_w.m_closed)
                m_w.deleteLater();
        }
        LoopScope(const LoopScope&) = delete;
        LoopScope& operator=(const LoopScope&) = delete;

    private:
        PlayBackWindow& m_w;
    };

    int32_t m_framesTaken = 0;  // Init::TotalNrFrames when the range fields were filled
    double m_rateTaken = 0;     // Init::newFPS when the step field was filled
    int m_loops = 0;        // replays and movie runs in hand (they do not nest, but a
                            // close must wait for the one that runs)
    bool m_closed = false;  // closed while looping: destroyed when the loop ends
};
