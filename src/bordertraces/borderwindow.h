#pragma once
// The border traces and maps window. PLACEHOLDER: only what the menu commands, the
// picture export and printing reach is here (accessor, canvas, the plot entry points and
// the killing of all marks); the window itself is still to be built.
#include "platform/canvas.h"
#include "platform/form.h"

#include <QString>
#include <cstdint>

class BorderWindow : public Form {
    Q_OBJECT
public:
    // The one instance, made hidden on first use with its open handler run once.
    static BorderWindow& instance();
    static bool exists();

    Canvas* borderCanvas() const;

    // The user's header text (case 4 of BorderDialog) and the frame skip (case 15).
    QString UserHeaderString;
    bool UserHeader = false;
    int32_t SkipDist = 0;

    // --- Set from outside: the tracking run and value dialog, the border file reader ---
    // Number of border traces (one per scan step) plotted and rows mapped.
    int32_t NrBorderTraces = 0;
    // The map's grey range: CurrMinVal is drawn black, CurrMaxVal white.
    int32_t CurrMinVal = 0;
    int32_t CurrMaxVal = 0;
    // ---

    void Event_Open();
    void PlotBorderTraces();
    void PlotDmap();
    // Sets the title, then plots the page of Init::BorderPlotMode (1 traces, 2 map).
    void PlotBorderCanvas();
    // Marks every border mark deleted (one beep each) and empties the count.
    void KillAllBorderMarks();

protected:
    BorderWindow();
};
