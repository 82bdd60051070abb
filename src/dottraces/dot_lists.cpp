#include "dottraces/dot_lists.h"

#include "datafiles/datatext.h"
#include "platform/filecheck.h"

#include <QFileInfo>

namespace DotLists {

namespace {

QString quoted(QByteArrayView f)
{
    QString s = DataFiles::lineSafe(DataFiles::decodeText(f.first(std::min<qsizetype>(f.size(), 24))));
    if (f.size() > 24)
        s += QStringLiteral("...");
    return QLatin1Char('"') + s + QLatin1Char('"');
}

class ListParser {
public:
    ListParser(QByteArrayView bytes, int32_t lastDot) : m_lines(skipBom(bytes)), m_lastDot(lastDot) {}

    QString problem;

    bool line(QByteArrayView* out, const char* what)
    {
        if (m_lines.next(out))
            return true;
        problem = QStringLiteral("it ends early: line %1 (%2) is missing")
                      .arg(m_lines.lineNumber() + 1)
                      .arg(QLatin1String(what));
        return false;
    }

    bool integer(QByteArrayView f, const char* what, int32_t* out)
    {
        if (DataFiles::parseInt(f, out))
            return true;
        if (f.trimmed().isEmpty())
            problem = QStringLiteral("line %1 holds no number where %2 belongs")
                          .arg(m_lines.lineNumber())
                          .arg(QLatin1String(what));
        else
            problem = QStringLiteral("line %1 holds %2 where %3 belongs")
                          .arg(m_lines.lineNumber())
                          .arg(quoted(f), QLatin1String(what));
        return false;
    }

    // Line 1: how many pairs or links follow.
    bool count(int32_t most, const char* noun, int32_t* n)
    {
        const QByteArray what = QByteArray("the number of ") + noun;
        QByteArrayView l;
        if (!line(&l, what.constData()) || !integer(l, what.constData(), n))
            return false;
        if (*n < 0 || *n > most) {
            problem = QStringLiteral("line 1 announces %1 %2, but a list holds 0 to %3")
                          .arg(*n)
                          .arg(QLatin1String(noun))
                          .arg(most);
            return false;
        }
        return true;
    }

    bool dot(QByteArrayView f, int32_t* out)
    {
        if (!integer(f, "a dot number", out))
            return false;
        if (*out >= 1 && *out <= m_lastDot)
            return true;
        if (m_lastDot < 1)
            problem = QStringLiteral("line %1 names dot %2, but no dots are tracked").arg(m_lines.lineNumber()).arg(*out);
        else
            problem = QStringLiteral("line %1 names dot %2, but the tracked dots are 1 to %3")
                          .arg(m_lines.lineNumber())
                          .arg(*out)
                          .arg(m_lastDot);
        return false;
    }

private:
    static QByteArrayView skipBom(QByteArrayView b)
    {
        return b.startsWith("\xEF\xBB\xBF") ? b.sliced(3) : b;
    }

    DataFiles::LineReader m_lines;
    int32_t m_lastDot;
};

QString failure(const QString& path, const char* kind, const QString& problem)
{
    return QStringLiteral("The file \"%1\" could not be read as a %2: %3. Nothing was changed.")
        .arg(QFileInfo(path).fileName(), QLatin1String(kind), problem);
}

template <typename List, typename Parse>
std::optional<List> readList(const QString& path, const char* kind, QString* message, Parse parse)
{
    // A list is a few dozen short lines: a file far larger (a video chosen by mistake) is
    // refused whole rather than read in part.
    QString why;
    const std::optional<QByteArray> bytes =
        FileCheck::readWhole(path, FileCheck::kMaxListFileBytes, QStringLiteral("list file"), &why);
    if (!bytes) {
        *message = DataFiles::unreadable(path, why);
        return std::nullopt;
    }
    QString problem;
    std::optional<List> list = parse(*bytes, &problem);
    if (!list)
        *message = failure(path, kind, problem);
    return list;
}

} // namespace

std::optional<PairList> ParsePairList(QByteArrayView bytes, int32_t lastDot, QString* problem)
{
    ListParser p(bytes, lastDot);
    PairList list;
    int32_t n = 0;
    bool ok = p.count(kMaxPairs, "pairs", &n);
    for (int32_t i = 1; ok && i <= n; ++i) {
        QByteArrayView l, fa, fb;
        std::array<int32_t, 2> pair{};
        ok = p.line(&l, "a pair of dots") && DataFiles::field(l, 1, &fa) && p.dot(fa, &pair[0]);
        if (!ok)
            break;
        if (!DataFiles::field(l, 2, &fb)) {
            p.problem = QStringLiteral("line %1 holds one dot number where a pair, separated by a TAB, belongs")
                            .arg(i + 1);
            ok = false;
            break;
        }
        ok = p.dot(fb, &pair[1]);
        if (ok)
            list.pairs.push_back(pair);
    }
    if (!ok) {
        *problem = p.problem;
        return std::nullopt;
    }
    return list;
}

std::optional<ChainList> ParseChainList(QByteArrayView bytes, int32_t lastDot, QString* problem)
{
    ListParser p(bytes, lastDot);
    ChainList list;
    int32_t n = 0;
    bool ok = p.count(kMaxChainLinks, "links", &n);
    for (int32_t i = 1; ok && i <= n + 1; ++i) {
        QByteArrayView l;
        int32_t member = 0;
        ok = p.line(&l, "a member of the chain") && p.dot(l, &member);
        if (ok)
            list.members.push_back(member);
    }
    if (!ok) {
        *problem = p.problem;
        return std::nullopt;
    }
    return list;
}

std::optional<PairList> ReadPairList(const QString& path, int32_t lastDot, QString* message)
{
    return readList<PairList>(path, "dot-pair list", message, [lastDot](QByteArrayView b, QString* problem) {
        return ParsePairList(b, lastDot, problem);
    });
}

std::optional<ChainList> ReadChainList(const QString& path, int32_t lastDot, QString* message)
{
    return readList<ChainList>(path, "chain list", message, [lastDot](QByteArrayView b, QString* problem) {
        return ParseChainList(b, lastDot, problem);
    });
}

} // namespace DotLists
