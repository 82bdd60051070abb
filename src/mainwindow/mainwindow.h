#pragma once
// The start window: information bar, the movie player and the calibration canvas.
// It holds the one open video that every window takes its frames from.
#include "platform/form.h"
#include "state/records.h"

#include <QImage>
#include <memory>

class MovieReader;

class MainWindow : public Form {
    Q_OBJECT
public:
    static MainWindow& instance();
    static bool exists();
    ~MainWindow() override;

    // The opened video; empty until one is opened.
    std::unique_ptr<MovieReader> CurrMovie;
    // The current picture of CurrMovie after its position was set to frame n, i.e.
    // n x (1 / Init::newFPS) seconds; a null image when there is no movie or the frame
    // cannot be decoded.
    QImage PictureOfFrame(int32_t n);

    std::shared_ptr<PointClass> FirstClick, LastClick;
    int32_t MainWindowMode = 0;
    QImage CalibPicture;
    bool CalibPictAvailable = false;

    void Event_Open();
    void UpdateInfoBar();
    void DrawCalibScale();
    void ZoomMainWindow();

protected:
    MainWindow();
};
