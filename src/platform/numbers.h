#pragma once
// The one set of number <-> text rules used everywhere in the program.
#include <QRgb>
#include <QString>
#include <cstdint>

// Truncates toward zero. NaN gives 0 and values beyond the Int32 range saturate, so
// a division by zero upstream can never turn into undefined behaviour here.
int32_t Int(double x);

QString Str(int32_t v);
// Shortest text with at most 7 significant digits, no trailing zeros, no bare point.
QString Str(double v);
inline QString Str(float v) { return Str(static_cast<double>(v)); }

// Picture masks: '#' optional digit, '0' required digit, '.' the point, a leading '+'
// forces the sign. Rounds half away from zero.
QString Format(double v, const QString& mask);

// The longest leading decimal number after blanks (C locale); no number gives 0.
double Val(const QString& s);

// Grey level 0 (black) .. 100 (white) of a pixel. Integer arithmetic on purpose:
// every threshold in the analyses compares against these exact steps.
inline int GreyLevel(QRgb c)
{
    int m = qRed(c);
    if (qGreen(c) > m) m = qGreen(c);
    if (qBlue(c) > m) m = qBlue(c);
    return m * 100 / 255;
}

// GreyLevel of n pixels in a row, several at a time where the processor allows: the
// searches read whole rows of their squares and planes this way.
void GreyLevels(const QRgb* pixels, int n, uint8_t* out);
