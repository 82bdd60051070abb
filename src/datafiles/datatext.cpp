#include "datafiles/datatext.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <charconv>
#include <cmath>

namespace DataFiles {

QString intText(int32_t v)
{
    return QString::number(v);
}

QString doubleText(double v)
{
    // std::to_chars without a precision gives the shortest text that round-trips, in
    // plain or exponent form, never with the locale's decimal comma.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    if (res.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buf, res.ptr - buf);
}

QString boolText(bool v)
{
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

QString lineSafe(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return out;
}

QString bareFileName(const QString& name)
{
    qsizetype cut = -1;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            cut = i;
    }
    return name.mid(cut + 1);
}

namespace {

bool isBlank(char c)
{
    return c == ' ';
}

} // namespace

bool parseDouble(QByteArrayView field, double* out)
{
    const char* p = field.data();
    const char* end = p + field.size();
    while (p < end && isBlank(*p))
        ++p;
    while (end > p && isBlank(end[-1]))
        --end;
    // A leading '+' is allowed but from_chars does not read it.
    if (p < end && *p == '+' && !(p + 1 < end && p[1] == '-'))
        ++p;
    // Check the shape first: from_chars would also take "inf", "nan" and "infinity".
    const char* q = p;
    if (q < end && *q == '-')
        ++q;
    bool digits = false;
    while (q < end && *q >= '0' && *q <= '9') {
        ++q;
        digits = true;
    }
    if (q < end && *q == '.') {
        ++q;
        while (q < end && *q >= '0' && *q <= '9') {
            ++q;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        bool expDigits = false;
        while (q < end && *q >= '0' && *q <= '9') {
            ++q;
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    if (q != end)
        return false;
    double v = 0;
    auto res = std::from_chars(p, end, v);
    if (res.ec != std::errc() || res.ptr != end || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool parseInt(QByteArrayView field, int32_t* out)
{
    double v = 0;
    if (!parseDouble(field, &v))
        return false;
    if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool parseBool(QByteArrayView field)
{
    return field.size() == 4 && QByteArrayView(field).compare("true", Qt::CaseInsensitive) == 0;
}

QString decodeText(QByteArrayView field)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(field);
    if (utf8.hasError())
        return QString::fromLatin1(field.data(), field.size());
    return s;
}

bool LineReader::next(QByteArrayView* line)
{
    if (m_pos >= m_data.size())
        return false;
    const qsizetype start = m_pos;
    qsizetype i = start;
    while (i < m_data.size() && m_data[i] != '\n' && m_data[i] != '\r')
        ++i;
    *line = m_data.sliced(start, i - start);
    if (i < m_data.size()) {
        if (m_data[i] == '\r' && i + 1 < m_data.size() && m_data[i + 1] == '\n')
            ++i;
        ++i;
    }
    m_pos = i;
    ++m_line;
    return true;
}

bool field(QByteArrayView line, int n, QByteArrayView* out)
{
    FieldCursor c(line);
    return n >= 1 && c.skip(n - 1) && c.next(out);
}

bool FieldCursor::next(QByteArrayView* out)
{
    if (m_done)
        return false;
    qsizetype i = m_pos;
    while (i < m_line.size() && m_line[i] != '\t')
        ++i;
    *out = m_line.sliced(m_pos, i - m_pos);
    if (i >= m_line.size())
        m_done = true;
    else
        m_pos = i + 1;
    return true;
}

bool FieldCursor::skip(int n)
{
    QByteArrayView dummy;
    for (int i = 0; i < n; ++i)
        if (!next(&dummy))
            return false;
    return true;
}

QString unreadable(const QString& path, const QString& why)
{
    return QStringLiteral("The file \"%1\" could not be read: %2. Nothing was changed.")
        .arg(QFileInfo(path).fileName(), why);
}

} // namespace DataFiles
