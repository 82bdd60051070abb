#pragma once
// The text a control of a window shows, found by its name: a label's, a button's or check
// box's caption, a line edit's contents. A name that is none of these fails the test and
// gives an empty text.
#include <QString>

class Form;

QString controlText(const Form& form, const char* name);
