#pragma once
// The tracking window's value dialog: one whole number for the setting chosen by
// Init::TrackDialogNr (2 dot search size, 3 border steps, 4 flipped band height,
// 5 scan pixels, 6 dot line thickness, 7 correlation range, 8 border line thickness).
//
// An opener sets Init::TrackDialogNr and calls TrackDialog::Show(), which makes the
// dialog, runs it modally through the services and applies OK once it has closed.
#include "platform/valuedialog.h"

class TrackDialog : public ValueInputDialog {
    Q_OBJECT
public:
    explicit TrackDialog(QWidget* parent = nullptr);

    // Shows the dialog for the current case; returns QDialog::Accepted or Rejected.
    static int Show();

    // Prompt and current value of the case, fully selected.
    void Event_Open();
    // Stores the typed number, updates the caption or menu text that shows it and
    // redraws the tracking window.
    void OkButton_Action();
    // Nothing is stored.
    void CancelButton_Action() {}
    void HighLightText(QLineEdit* field);
};
