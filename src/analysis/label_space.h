#pragma once
// Room for the texts of a plot, so that no label is drawn over another: a label takes its
// box only where no box taken before lies, and one that finds its place taken is left out
// (the plots label every few ticks and rows, so a left-out label loses nothing a
// neighbour does not show).
#include "platform/graphics.h"

#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <vector>

class LabelSpace {
public:
    // The box of a text drawn at its baseline y from x, in the graphics' text size.
    // Coordinates far off any surface (a zoom typed far out) are held where box
    // arithmetic cannot overflow.
    static QRect box(const Graphics& g, const QString& text, int x, int y)
    {
        x = held(x);
        y = held(y);
        const int ascent = g.TextAscent();
        const int height = std::max(g.TextHeight(), ascent);
        return QRect(x, y - ascent, std::max(1, int(g.StringWidth(text) + 0.999)), height);
    }
    // The box of a text turned to read upwards, centred on (x, y) with its baseline on x
    // (DotTraces::DrawRotatedString): its letters stand left of x.
    static QRect upwardsBox(const Graphics& g, const QString& text, int x, int y)
    {
        x = held(x);
        y = held(y);
        const int ascent = g.TextAscent();
        const int length = std::max(1, int(g.StringWidth(text) + 0.999));
        return QRect(x - ascent, y - length / 2 - 1, std::max(g.TextHeight(), ascent), length + 2);
    }

    // `text` shortened in its middle with an ellipsis ("long-na…le.bor") so that it is at
    // most `width` wide in the graphics' text size; whole when it fits, "…" at the least.
    static QString elidedMiddle(const Graphics& g, const QString& text, double width)
    {
        if (g.StringWidth(text) <= width)
            return text;
        const QString dots = QStringLiteral("\u2026");
        // The most characters kept, by halving: the width grows with what is kept.
        qsizetype lo = 0, hi = text.size();
        const auto cut = [&](qsizetype keep) {
            const qsizetype head = (keep + 1) / 2, tail = keep / 2;
            return text.left(head) + dots + text.right(tail);
        };
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (g.StringWidth(cut(mid)) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        return cut(lo);
    }
    // A page header "<first><gap><second><gap2><tail>" that ends within `width` from its
    // start: the tail (the print date) always whole. When the whole would run further, the
    // gaps give up their blanks but three first, and only then are the two names shortened
    // in their middles (their starts and ends, where names of trials differ, stay), each
    // to its share of the room left.
    static QString headerWithTail(const Graphics& g, const QString& first, const QString& wideGap,
                                  const QString& second, const QString& wideGap2, const QString& tail, double width)
    {
        const QString whole = first + wideGap + second + wideGap2 + tail;
        if (g.StringWidth(whole) <= width)
            return whole;
        const auto narrowed = [](QString gap) {
            while (gap.startsWith(QLatin1String("    ")))
                gap.remove(0, 1);
            return gap;
        };
        const QString gap = narrowed(wideGap), gap2 = narrowed(wideGap2);
        if (const QString close = first + gap + second + gap2 + tail; g.StringWidth(close) <= width)
            return close;
        const double room = std::max(0.0, width - g.StringWidth(gap + gap2 + tail));
        const double w1 = g.StringWidth(first), w2 = g.StringWidth(second);
        // Each name gets half the room, and the shorter one gives the other what it leaves.
        double r1 = room / 2, r2 = room / 2;
        if (w1 < r1)
            r2 += r1 - w1;
        else if (w2 < r2)
            r1 += r2 - w2;
        return elidedMiddle(g, first, r1) + gap + elidedMiddle(g, second, r2) + gap2 + tail;
    }

    bool fits(const QRect& r) const
    {
        const QRect padded = r.adjusted(-kGap, 0, kGap, 0);
        for (const QRect& t : m_taken)
            if (padded.intersects(t))
                return false;
        return true;
    }
    // Takes the box when it is free; false, taking nothing, when it is not.
    bool take(const QRect& r)
    {
        if (!fits(r))
            return false;
        m_taken.push_back(r);
        return true;
    }
    // The baseline at which a text whose box at baseline y is `r` stands clear of `other`
    // by moving up: y itself when they do not overlap.
    static int baselineAbove(const QRect& r, int y, const QRect& other)
    {
        if (!r.adjusted(-kGap, 0, kGap, 0).intersects(other))
            return y;
        return held(int(int64_t(y) - (int64_t(r.bottom()) - other.top() + 1 + kGap)));
    }

    // Takes the box whatever lies there (a label that is always drawn).
    void reserve(const QRect& r) { m_taken.push_back(r); }
    void clear() { m_taken.clear(); }

private:
    static int held(int v) { return std::clamp(v, -kFar, kFar); }
    static constexpr int kFar = 1 << 26;
    // Texts side by side keep a blank between them, so "sec" and "2" never read "sec2".
    static constexpr int kGap = 2;
    std::vector<QRect> m_taken;
};
