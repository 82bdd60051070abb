#pragma once
#include <QColor>
#include <QRgb>

// An opaque RGB colour. Its zero value is black, as every colour global starts out.
struct Color {
    int r = 0, g = 0, b = 0;
    constexpr Color() = default;
    constexpr Color(int red, int green, int blue) : r(red), g(green), b(blue) {}
    QRgb rgb() const { return qRgb(r, g, b); }
    QColor qcolor() const { return QColor(r, g, b); }
    static Color fromRgb(QRgb c) { return Color(qRed(c), qGreen(c), qBlue(c)); }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color RGB(int r, int g, int b) { return Color(r, g, b); }
