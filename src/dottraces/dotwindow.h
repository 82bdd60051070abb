#pragma once
// The dot traces window. PLACEHOLDER: only what the menu commands, the picture export
// and printing reach is here (accessor, canvas, the plot entry points, the list readers
// and the killing of all marks); the traces window itself is still to be built.
#include "platform/canvas.h"
#include "platform/form.h"

#include <QString>

class DotWindow : public Form {
    Q_OBJECT
public:
    // The one instance, made hidden on first use with its open handler run once.
    static DotWindow& instance();
    static bool exists();

    Canvas* dotCanvas() const;

    // The user's header text, edited by case 15 of DotDialog.
    QString UserHeaderString;
    bool UserHeader = false;

    void Event_Open();
    void PlotDotTracings();
    void PlotDotPatterns();
    // Replots the page shown: traces for Init::DotPlotMode 1, patterns for 2.
    void UpdateDotWindow();
    void ReadDotList();
    void ReadChainList();
    // Marks every dot mark deleted (one beep each) and empties the count.
    void KillAllDotMarks();

protected:
    DotWindow();
};
