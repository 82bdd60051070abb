#include "platform/valuedialog.h"

#include "platform/form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

void applyFont(QWidget* w, const ValueDialogFont& font)
{
    switch (font.kind) {
    case ValueDialogFont::Kind::Inherit:
        break;
    case ValueDialogFont::Kind::PixelSize: {
        QFont f = w->font();
        f.setPixelSize(font.size);
        w->setFont(f);
        break;
    }
    case ValueDialogFont::Kind::Layout:
        applyLayoutFont(w, QStringLiteral("System"), font.size, false, false);
        break;
    }
}

} // namespace

ValueInputDialog::ValueInputDialog(const ValueDialogLayout& layout, QWidget* parent) : QDialog(parent)
{
    setObjectName(layout.name);
    setWindowTitle(layout.title);
    setModal(true);
    if (layout.fixedSize) {
        setFixedSize(layout.size);
    } else {
        if (!layout.minimumSize.isEmpty())
            setMinimumSize(layout.minimumSize);
        resize(layout.size);
    }

    using Part = ValueDialogLayout::Part;
    for (Part part : layout.order) {
        switch (part) {
        case Part::Label:
            DialogLabel = new QLabel(QStringLiteral("Input text:"), this);
            DialogLabel->setObjectName(QStringLiteral("DialogLabel"));
            DialogLabel->setGeometry(layout.label);
            DialogLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            applyFont(DialogLabel, layout.labelFont);
            break;
        case Part::Edit:
            EditInput = new QLineEdit(this);
            EditInput->setObjectName(layout.editName);
            EditInput->setGeometry(layout.edit);
            applyFont(EditInput, layout.editFont);
            break;
        case Part::Ok:
            OkButton = new QPushButton(QStringLiteral("OK"), this);
            OkButton->setObjectName(layout.okName);
            OkButton->setGeometry(layout.ok);
            OkButton->setDefault(true);
            applyFont(OkButton, layout.buttonFont);
            break;
        case Part::Cancel:
            CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
            CancelButton->setObjectName(layout.cancelName);
            CancelButton->setGeometry(layout.cancel);
            CancelButton->setAutoDefault(false);
            applyFont(CancelButton, layout.buttonFont);
            break;
        }
    }

    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ValueInputDialog::selectWholeText(QLineEdit* field)
{
    field->setFocus();
    field->setSelection(0, static_cast<int>(field->text().size()));
}

void ValueInputDialog::showValue(const QString& prompt, const QString& value)
{
    DialogLabel->setText(prompt);
    EditInput->setText(value);
    selectWholeText(EditInput);
}
