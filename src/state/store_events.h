#pragma once
// Tells the windows that the store changed in a way one of them shows, so the window that
// changed it need not know, or include, the windows that show it.
#include <QObject>

class StoreEvents : public QObject {
    Q_OBJECT

public:
    static StoreEvents& instance();

signals:
    // The facts of the information bars changed (a tracked-data file was read: its name,
    // and the movie name, rate, frame count and duration it brought).
    void infoChanged();
    // The data the result windows plot changed: a run ended, a data or list file was
    // read, or a video was opened. Every result window follows (takes the frame range,
    // and replots at once if shown).
    void dataChanged();

private:
    StoreEvents() = default;
};
