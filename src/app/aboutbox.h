#pragma once
// The about box: product name, version and date, the maker's contact block and OK.
// Modal; made anew for every showing and destroyed when it closes.
#include <QDialog>

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    // Makes the box and runs it modally until OK (or Return, or the close box).
    static int Show();

    void PushButton1_Action();

    static QString ContactText();
};
