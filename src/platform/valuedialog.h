#pragma once
// The small value dialog every window opens: a prompt, one edit field, OK and Cancel.
// A window's dialog describes its layout once and keeps its own cases and effects. OK
// and Cancel only close the dialog; the opener applies OK once RunModal has returned.
#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

// How a part's font is set: left alone, only its pixel size changed, or as the plain
// "System" layout font of that size (which also sets bold and italic off explicitly, so
// the part no longer follows a bold or italic dialog font).
struct ValueDialogFont {
    enum class Kind { Inherit, PixelSize, Layout };
    Kind kind = Kind::Inherit;
    int size = 0;
};

struct ValueDialogLayout {
    enum class Part { Label, Edit, Ok, Cancel };

    QString name;           // the dialog's objectName
    QString title;
    QSize size;
    bool fixedSize = false;
    QSize minimumSize;      // not fixed: none when left empty
    // Creation order, each part once: it sets the order of the children and so the tab chain.
    std::array<Part, 4> order{Part::Label, Part::Edit, Part::Ok, Part::Cancel};
    QRect label, edit, ok, cancel;
    QString editName = QStringLiteral("EditInput");
    QString okName = QStringLiteral("OkButton");
    QString cancelName = QStringLiteral("CancelButton");
    ValueDialogFont labelFont, editFont, buttonFont;
};

class ValueInputDialog : public QDialog {
    Q_OBJECT
public:
    // Selects the whole text of the field, focused, so typing replaces it.
    static void selectWholeText(QLineEdit* field);

    QLabel* DialogLabel = nullptr;   // objectName "DialogLabel"
    QLineEdit* EditInput = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    ValueInputDialog(const ValueDialogLayout& layout, QWidget* parent);

    // The prompt of a case and its current value, fully selected.
    void showValue(const QString& prompt, const QString& value);
};
