#pragma once
// A question with a few answers, each a button with a key of its own: the prompt before
// unsaved work would be lost (Save, Discard, Cancel) and the offer of work kept from a
// program that died (Restore, Discard, Later). Run through services().RunModal, so tests
// answer it by its keys. The first answer is the default (Return); Esc gives the escape
// answer.
#include <QDialog>
#include <QString>

#include <vector>

class QKeyEvent;

class ChoiceDialog : public QDialog {
    Q_OBJECT

public:
    struct Choice {
        QString name;  // object name of its button ("PushSave")
        QString text;  // its caption, with & before its key letter ("&Save")
        int key;       // Qt::Key that gives it without a modifier or with Alt
        int code;      // what RunModal returns for it (never 0, which Esc gives)
    };

    ChoiceDialog(const QString& objectName, const QString& title, const QString& text, std::vector<Choice> choices,
                 QWidget* parent = nullptr);

    QString text() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::vector<Choice> m_choices;
};
