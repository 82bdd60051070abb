#pragma once
// What a one-page PDF written by Qt draws, read back from its content stream: the page's
// size, the clip the plot is drawn within, the box of every path it paints (filled or
// stroked, with its colour), where its pictures and texts stand. Everything in points
// with the origin at the page's top left, as QPageLayout::paintRect(Point) gives them.
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QRegularExpression>
#include <QTransform>
#include <QtEndian>

#include <cmath>

struct PdfPage {
    int pages = 0;
    QSizeF media;                  // the MediaBox
    QRectF clip;                   // the first clip set
    struct Ink {
        QRectF box;
        QColor colour;
    };
    QList<Ink> paths;              // painted paths
    QList<QRectF> images;          // where each picture is drawn
    QList<QPointF> texts;          // where each text starts
    int imageObjects = 0;          // picture objects the file holds

    // The box of the paths painted in `colour` (any colour when invalid).
    QRectF ink(const QColor& colour = QColor()) const
    {
        QRectF r;
        for (const Ink& i : paths)
            if (!colour.isValid() || i.colour == colour)
                r = r.isEmpty() ? i.box.adjusted(0, 0, 1e-9, 1e-9) : r.united(i.box.adjusted(0, 0, 1e-9, 1e-9));
        return r;
    }
};

inline QByteArray pdfFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline PdfPage readPdfPage(const QString& path)
{
    const QByteArray bytes = pdfFile(path);
    PdfPage page;
    const QString text = QString::fromLatin1(bytes);
    page.pages = int(text.count(QRegularExpression(QStringLiteral(R"(/Type\s*/Page(?!s))"))));
    page.imageObjects = int(text.count(QRegularExpression(QStringLiteral(R"(/Subtype\s*/Image)"))));
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])")).match(text);
    if (box.hasMatch())
        page.media = QSizeF(box.captured(1).toDouble(), box.captured(2).toDouble());
    // PDF y grows upwards from the bottom; ours downwards from the top.
    const QTransform toTop(1, 0, 0, -1, 0, page.media.height());

    qsizetype at = 0;
    while ((at = bytes.indexOf("stream\n", at)) >= 0) {
        const qsizetype begin = at + 7;
        const qsizetype end = bytes.indexOf("endstream", begin);
        if (end < 0)
            break;
        at = end + 9;
        // Only deflated streams can be content; pictures may be stored otherwise.
        const QByteArray dictionary = bytes.mid(std::max<qsizetype>(0, begin - 7 - 200), 200);
        if (!dictionary.mid(dictionary.lastIndexOf("obj")).contains("FlateDecode"))
            continue;
        // Content streams are deflated; qUncompress wants the expected size in front.
        QByteArray packed(4, '\0');
        qToBigEndian<quint32>(64u << 20, packed.data());
        packed += bytes.mid(begin, end - begin);
        const QByteArray content = qUncompress(packed);
        if (!content.contains(" cm"))
            continue;
        struct State {
            QTransform ctm;
            QColor fill = Qt::black, stroke = Qt::black;
        };
        QList<State> stack{State()};
        QList<double> nums;
        // The points of the path under way (a rectangle of no size is "null" to QRectF).
        QPolygonF path;
        bool clipNext = false;
        QTransform textMatrix;
        auto add = [&](double x, double y) {
            path << toTop.map(stack.last().ctm.map(QPointF(x, y)));
        };
        auto colour = [&]() { return QColor::fromRgbF(float(nums[nums.size() - 3]), float(nums[nums.size() - 2]),
                                                      float(nums[nums.size() - 1])); };
        for (const QByteArray& token : content.simplified().split(' ')) {
            bool number = false;
            const double v = token.toDouble(&number);
            if (number) {
                nums << v;
                continue;
            }
            State& s = stack.last();
            if (token == "q") {
                stack << s;
            } else if (token == "Q" && stack.size() > 1) {
                stack.removeLast();
            } else if (token == "cm" && nums.size() >= 6) {
                const qsizetype n = nums.size();
                const QTransform m(nums[n - 6], nums[n - 5], nums[n - 4], nums[n - 3], nums[n - 2], nums[n - 1]);
                s.ctm = m * s.ctm;
            } else if ((token == "m" || token == "l") && nums.size() >= 2) {
                add(nums[nums.size() - 2], nums.last());
            } else if (token == "c" && nums.size() >= 6) {
                for (int k = 3; k >= 1; --k)
                    add(nums[nums.size() - 2 * k], nums[nums.size() - 2 * k + 1]);
            } else if (token == "re" && nums.size() >= 4) {
                const qsizetype n = nums.size();
                add(nums[n - 4], nums[n - 3]);
                add(nums[n - 4] + nums[n - 2], nums[n - 3] + nums[n - 1]);
            } else if (token == "W" || token == "W*") {
                clipNext = true;
            } else if (token == "n" || token == "S" || token == "s" || token == "f" || token == "f*" || token == "B" ||
                       token == "B*" || token == "F") {
                if (clipNext && page.clip.isNull())
                    page.clip = path.boundingRect();
                else if (token != "n" && !path.isEmpty())
                    page.paths << PdfPage::Ink{path.boundingRect(), token == "S" || token == "s" ? s.stroke : s.fill};
                clipNext = false;
                path.clear();
            } else if ((token == "scn" || token == "rg") && nums.size() >= 3) {
                s.fill = colour();
            } else if ((token == "SCN" || token == "RG") && nums.size() >= 3) {
                s.stroke = colour();
            } else if (token == "Do") {
                page.images << toTop.mapRect(s.ctm.mapRect(QRectF(0, 0, 1, 1)));
            } else if (token == "Tm" && nums.size() >= 6) {
                const qsizetype n = nums.size();
                textMatrix = QTransform(nums[n - 6], nums[n - 5], nums[n - 4], nums[n - 3], nums[n - 2], nums[n - 1]);
            } else if (token == "Td" && nums.size() >= 2) {
                page.texts << toTop.map(s.ctm.map(textMatrix.map(QPointF(nums[nums.size() - 2], nums.last()))));
            }
            if (!token.startsWith('/'))
                nums.clear();
        }
    }
    return page;
}
