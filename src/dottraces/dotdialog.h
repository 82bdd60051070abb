#pragma once
// The dot traces window's value dialog. The opener sets Init::DialogNr and calls
// DotDialog::Show(), which makes the dialog with that case's prompt and current value,
// fully selected. PLACEHOLDER for the cases the menu commands open (2, 3, 4, 5, 15); the
// cases of the dot window's own buttons come with that window.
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
