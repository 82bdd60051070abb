#pragma once
// The movie compression dialog: the encoders this build of the video library has, and a
// quality from 1 to 100. Chosen before the movie file is made, so a cancel makes nothing.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QSlider;

class CompressionDialog : public QDialog {
    Q_OBJECT
public:
    CompressionDialog(const QStringList& codecs, int chosen, int quality, QWidget* parent = nullptr);

    int chosen() const;
    int quality() const;

private:
    void showQuality(int value);
    QComboBox* m_codecs;
    QSlider* m_quality;
    QLabel* m_qualityText;
};
