#pragma once
// The main window's value dialog: one number (calibration, scale-bar origin, frame rate
// or frame count) chosen by Init::MainDialogNr. Made on the stack by the button that
// opens it; the button applies StoreValue() once the dialog was accepted.
#include "platform/valuedialog.h"

class MainDialog : public ValueInputDialog {
    Q_OBJECT
public:
    explicit MainDialog(QWidget* parent = nullptr);

    // Fills the prompt and the current value of the case, fully selected.
    void Event_Open();
    void HighLighttext(QLineEdit* field);
    void OkButton_Action();
    void CancelButton_Action();

    // OK's effect: stores the typed value into the case's global and brings the captions,
    // the information bar and the tracking window up to date.
    void StoreValue();
};
