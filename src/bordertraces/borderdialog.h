#pragma once
// The border traces window's value dialog. The opener sets Init::BorderDialogNr and calls
// BorderDialog::Show(), which makes the dialog with that case's prompt and current value,
// fully selected. PLACEHOLDER for the cases the menu commands open (1, 2, 3, 4, 15); the
// cases of the border window's own buttons come with that window.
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
