#pragma once
// The border traces window's value dialog. The opener sets Init::BorderDialogNr and calls
// BorderDialog::Show(), which makes the dialog afresh with that case's prompt and current
// value, fully selected. The menu opens cases 1 (begin frame), 2 (window), 3 (dot size),
// 4 (header text) and 15 (skip); the window's buttons 6 (amplification), 9 and 10 (zooms,
// as percentages), 11 (reference time), 13 (marker row amplification) and 14 (bracket).
// A number without a case shows "Input text:" and stores nothing.
#include "platform/valuedialog.h"

class BorderDialog : public ValueInputDialog {
    Q_OBJECT
public:
    explicit BorderDialog(QWidget* parent = nullptr);

    // Makes the dialog for the current case and runs it modally. OK stores the typed
    // value; Cancel of the header case switches the user header off. Either way the
    // border window is replotted.
    static int Show();

    void Event_Open();
    void PushOk_Action();
    void PushCancel_Action();

private:
    void StoreValue(const QString& text);
};
