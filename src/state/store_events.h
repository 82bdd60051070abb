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

private:
    StoreEvents() = default;
};
