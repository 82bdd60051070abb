#include "platform/numbers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdlib>
#include <limits>
#include <charconv>

int32_t Int(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

QString Str(int32_t v)
{
    return QString::number(v);
}

QString Str(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (v == 0)
        return QStringLiteral("0");
    // %g with 7 significant digits drops trailing zeros and the bare point by itself.
    QString s = QString::asprintf("%.7g", v);
    return s;
}

namespace {

// Rounds |v| to `decimals` places, half away from zero, as a digit string without point.
// Works on the decimal text of the value so that 2.675 rounds as the user reads it.
QString roundedDigits(double av, int decimals, int* intDigits)
{
    // 17 significant digits reproduce the double exactly; round on that text.
    QString t = QString::asprintf("%.*f", decimals + 3 > 20 ? 20 : decimals + 3, av);
    // t has decimals+3 fraction digits; round on digit decimals+1 using the exact text.
    int point = t.indexOf('.');
    QString intPart = point < 0 ? t : t.left(point);
    QString frac = point < 0 ? QString() : t.mid(point + 1);
    while (frac.size() < decimals + 1)
        frac += '0';
    QString digits = intPart + frac.left(decimals);
    bool up = frac.at(decimals) >= '5';
    if (up) {
        int i = digits.size() - 1;
        while (i >= 0) {
            if (digits[i] == '9') {
                digits[i] = '0';
                --i;
            } else {
                digits[i] = QChar(digits[i].unicode() + 1);
                break;
            }
        }
        if (i < 0) {
            digits.prepend('1');
            intPart.prepend('1');
        }
    }
    *intDigits = digits.size() - decimals;
    return digits;
}

} // namespace

QString Format(double v, const QString& mask)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    QString m = mask;
    bool forceSign = false;
    if (m.startsWith('+')) {
        forceSign = true;
        m.remove(0, 1);
    }
    // A trailing '%' shows the value as a percentage.
    bool percent = false;
    if (m.endsWith('%')) {
        percent = true;
        m.chop(1);
        v *= 100.0;
    }
    int point = m.indexOf('.');
    QString intMask = point < 0 ? m : m.left(point);
    QString fracMask = point < 0 ? QString() : m.mid(point + 1);
    int decimals = fracMask.size();
    int requiredInt = intMask.count('0');

    bool negative = v < 0;
    double av = std::fabs(v);
    if (std::isinf(av))
        av = std::numeric_limits<double>::max();
    int intDigits = 0;
    QString digits = roundedDigits(av, decimals, &intDigits);
    QString ip = digits.left(intDigits);
    QString fp = digits.mid(intDigits);
    // strip leading zeros of the integer part, then pad to the required digits (at least one)
    while (ip.size() > 1 && ip[0] == '0')
        ip.remove(0, 1);
    if (ip == "0" && requiredInt == 0)
        ip.clear();
    while (ip.size() < std::max(requiredInt, 1))
        ip.prepend('0');
    // '#' after the point: trailing zeros there may go
    int requiredFrac = 0;
    for (int i = 0; i < fracMask.size(); ++i)
        if (fracMask[i] == '0')
            requiredFrac = i + 1;
    while (fp.size() > requiredFrac && fp.endsWith('0'))
        fp.chop(1);
    auto allZero = [](const QString& t) {
        for (QChar c : t)
            if (c != '0')
                return false;
        return true;
    };
    const bool isZero = allZero(ip) && allZero(fp);
    QString out = ip;
    if (!fp.isEmpty())
        out += '.' + fp;
    if (negative && !isZero)
        out.prepend('-');
    else if (forceSign)
        out.prepend(negative && !isZero ? '-' : '+');
    if (percent)
        out += '%';
    return out;
}

double Val(const QString& s)
{
    QByteArray b = s.toLatin1();
    const char* p = b.constData();
    while (*p == ' ' || *p == '\t')
        ++p;
    // Accept [sign] digits [. digits] [e [sign] digits]; strtod would also read hex, inf and nan.
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    const char* digitsStart = q;
    while (*q >= '0' && *q <= '9')
        ++q;
    bool any = q > digitsStart;
    if (*q == '.') {
        ++q;
        const char* f = q;
        while (*q >= '0' && *q <= '9')
            ++q;
        any = any || q > f;
    }
    if (!any)
        return 0;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                ++e;
            q = e;
        }
    }
    // from_chars ignores the process locale, unlike strtod.
    const char* start = (*p == '+') ? p + 1 : p;
    double r = 0;
    auto res = std::from_chars(start, q, r);
    if (res.ec != std::errc() || std::isinf(r))
        return 0;
    return r;
}

void GreyLevels(const QRgb* pixels, int n, uint8_t* out)
{
    int i = 0;
#if defined(__SSE2__)
    // Four pixels per step: the brightest of the three colour bytes of each, then
    // m x 100 / 255 as (x + 1 + (x >> 8)) >> 8 with x = m x 100, exact for x < 65535.
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128i hundred = _mm_set1_epi16(100);
    const __m128i one = _mm_set1_epi16(1);
    const auto eight = [&](int at) {
        __m128i m[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + at + 4 * h));
            const __m128i mx = _mm_max_epu8(_mm_max_epu8(p, _mm_srli_epi32(p, 8)), _mm_srli_epi32(p, 16));
            m[h] = _mm_and_si128(mx, low);
        }
        // Eight values of at most 255 in 16-bit lanes.
        const __m128i m16 = _mm_packs_epi32(m[0], m[1]);
        const __m128i x = _mm_mullo_epi16(m16, hundred);
        const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
        const __m128i bytes = _mm_packus_epi16(q, q);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), bytes);
    };
    for (; i + 8 <= n; i += 8)
        eight(i);
    // A search square's rows are rarely a whole number of steps: the last eight pixels of
    // the row once more, some of them again, rather than the rest one at a time.
    if (i < n && n >= 8) {
        eight(n - 8);
        i = n;
    }
#endif
    for (; i < n; ++i)
        out[i] = static_cast<uint8_t>(GreyLevel(pixels[i]));
}
