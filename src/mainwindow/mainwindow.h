#pragma once
// The start window: information bar, the movie player and the calibration canvas.
// It opens the video into the frame source, which every window takes its frames from.
#include "platform/form.h"
#include "platform/singleton.h"
#include "state/records.h"

#include <QImage>
#include <memory>

class Canvas;
class Graphics;
class MoviePlayer;
class MovieReader;
class QCloseEvent;

class MainWindow : public Form, public SingleInstance<MainWindow> {
    Q_OBJECT
    friend SingleInstance<MainWindow>;

public:
    ~MainWindow() override;

    // The opened video; empty until one is opened. It is the frame source's movie, which
    // the other windows take from the frame source itself.
    std::unique_ptr<MovieReader>& CurrMovie;
    // The picture of frame n (1..Init::TotalNrFrames at Init::newFPS), the nth picture of
    // the video, from the frame source; a null image outside that range, without a movie
    // or when the frame cannot be decoded.
    QImage PictureOfFrame(int32_t n);

    // Start and end of the calibration drag, canvas pixels.
    std::shared_ptr<PointClass> FirstClick, LastClick;
    // 1 video mode (player shown), 2 calibration mode (canvas shown); always the selected
    // page of TabPanel1 plus 1.
    int32_t MainWindowMode = 0;
    // The picture on the calibration canvas: a picture file or a frame of the video.
    QImage CalibPicture;
    // A calibration picture file has been read.
    bool CalibPictAvailable = false;

    Canvas* calibCanvas() const;
    MoviePlayer* moviePlayer() const;

    // Control events
    void PushButtonInc_Action();
    void PushButtonDec_Action();
    void PushButtonControl_Action();
    void CalibCanvas_Open();
    void CalibCanvas_MouseMove(int32_t x, int32_t y);
    void CalibCanvas_MouseUp(int32_t x, int32_t y);
    void CalibCanvas_MouseDrag(int32_t x, int32_t y);
    bool CalibCanvas_MouseDown(int32_t x, int32_t y);
    void CalibCanvas_Paint(Graphics& g);
    void MoviePlayer1_Play();
    void TabPanel1_Change();
    void RadioButtonH_Action();
    void RadioButtonV_Action();
    void PushFPS_Action();
    void PushTotalNrFrames_Action();
    void PushCalibMM_Action();
    void PushCalibPixels_Action();
    void PushXCalib_Action();
    void PushYCalib_Action();

    void Event_Open();
    void UpdateInfoBar();
    void DrawCalibScale();
    void ZoomMainWindow();
    void PlotMark(int32_t x, int32_t y);

    // File > Open Video: asks for a file and opens it (OpenVideo).
    void FileOpenVideo();
    // Opens the video at `path` as the program's video. A file that cannot be read as a
    // video gives a message and changes nothing; returns whether the video was opened.
    bool OpenVideo(const QString& path);
    // File > Open Calibration: switches to calibration mode and asks for a picture.
    void FileOpenCalibrationFrame();

    // While a run, replay or movie writing goes on, a command that would change the video,
    // the frame range or the tracked data beeps and does nothing: true then.
    static bool RefusedWhileBusy();

    // A frame count typed by hand: below 1 gives 1; the frame tables grow to hold it, and
    // a count whose tables would not fit beeps, shows why and keeps the video's count.
    static int32_t LimitFrameCount(int32_t n);
    // Calibrated means a positive length in both pixels and millimetres.
    static void UpdateCalibrated();

protected:
    MainWindow();
    void closeEvent(QCloseEvent* e) override;

private:
    void buildLayout();
    void bindEvents();
    void sizeCalibCanvas(int32_t w, int32_t h);
    void openValueDialog(int32_t nr);
    void setCaption(const QString& button, const QString& caption);
    // The zoom the calibration drag was made at: its points are canvas pixels of that zoom.
    double m_calibDragZoom = 1.0;
};
