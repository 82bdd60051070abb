#pragma once
// The dot traces window's value dialog. The opener sets Init::DialogNr and calls
// DotDialog::Show(), which makes the dialog with that case's prompt and current value,
// fully selected: the menu's cases 2 (begin frame), 3 (window), 4 (zoom step), 5 (dot
// size) and 15 (header text), and the window's buttons' cases 6 (amplification), 9 and 10
// (zooms, in per cent), 11 (reference time), 13 (LED amplification) and 14 (bracket).
#include "platform/valuedialog.h"

class DotDialog : public ValueInputDialog {
    Q_OBJECT
public:
    explicit DotDialog(QWidget* parent = nullptr);

    // Makes the dialog for the current case and runs it modally. OK stores the typed
    // value; Cancel of the header case switches the user header off. Either way the
    // dot traces are replotted.
    static int Show();

    void Event_Open();
    void OkButton_Action();
    void CancelButton_Action();

private:
    // What OK does with the typed text, once the dialog has closed.
    void StoreValue(const QString& text);
};
