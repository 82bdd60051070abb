#pragma once
// The play-back window. PLACEHOLDER: only what the Windows menu and the picture export
// reach is here (accessor, canvas, current frame, the two drawing entry points); replay
// and movie writing are still to be built.
#include "platform/canvas.h"
#include "platform/form.h"

#include <cstdint>

class PlayBackWindow : public Form {
    Q_OBJECT
public:
    // The one instance, made hidden on first use with its open handler run once.
    static PlayBackWindow& instance();
    static bool exists();

    Canvas* playBackCanvas() const;

    int32_t CurrFrameNr = 0;

    void Event_Open();
    // Shows frame CurrFrameNr of the movie and rewrites the information bar.
    void UpdatePlayBackFrame();
    // Draws the current frame with its overlays into the canvas or the export picture.
    void PlayBackTrackedData();
    void UpdateInfoBar();

protected:
    PlayBackWindow();
};
