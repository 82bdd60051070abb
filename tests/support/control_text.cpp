#include "support/control_text.h"

#include "platform/form.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

QString controlText(const Form& form, const char* name)
{
    QWidget* c = form.control(QLatin1String(name));
    if (auto* l = qobject_cast<QLabel*>(c))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(c))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(c))
        return e->text();
    ADD_FAILURE() << "no text control " << name;
    return QString();
}
