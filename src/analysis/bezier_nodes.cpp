/*
 * Keeps the node table of a curved border in st.Coord, one row per node (rows 1..st.NrCoord), each
 * with the node, its two handles and a lock flag, and draws it. InsertNewNode appends a locked
 * node with its handles 50 pixels above and below it. DeleteNode moves the later rows up over
 * st.CurrNode. CalcTheOtherHandle keeps the two handles mirrored through their node after one of
 * the three points is dragged. DrawNodes reads the same columns and hides the handle that an open
 * end node does not use.
 */
#include "analysis/bezier.h"

#include "platform/numbers.h"

// The node table of a curved border: adding, removing, locking a node, keeping its two
// handles in line, and drawing the nodes with their handles.
namespace Bezier {

namespace {

// Columns of a node row in the node table.
constexpr int32_t NodeX = 1, NodeY = 2, FirstX = 3, FirstY = 4, SecondX = 5, SecondY = 6, Lock = 7;

QPoint Node(const TrackingState& st, int32_t n)
{
    return QPoint(st.Coord(n, NodeX), st.Coord(n, NodeY));
}

} // namespace

bool InsertNewNode(TrackingState& st, int32_t x, int32_t y)
{
    // The table is full at 20 nodes. A negative count is refused too, so the new node is always
    // row NrCoord + 1 within 1..20.
    if (st.NrCoord >= kMaxNodes || st.NrCoord < 0)
        return false;
    const int32_t n = ++st.NrCoord;
    // The sign alternates with the node. Odd node 1 gets its first handle at y - 50 and its second
    // at y + 50; even node 2 gets them the other way round.
    const int32_t d = n % 2 == 0 ? 50 : -50;
    st.Coord.set(n, NodeX, x);
    st.Coord.set(n, NodeY, y);
    st.Coord.set(n, FirstX, x);
    st.Coord.set(n, FirstY, Int(double(y) + d));
    st.Coord.set(n, SecondX, x);
    st.Coord.set(n, SecondY, Int(double(y) - d));
    // A new node starts locked (1), so it is drawn filled.
    st.Coord.set(n, Lock, 1);
    return true;
}

void DeleteNode(TrackingState& st)
{
    if (st.CurrNode <= 0)
        return;
    // Deleting an inner node moves every later row up by one, all seven columns, so the chain
    // keeps its order. Deleting at or past the last row only shortens the count.
    if (st.CurrNode < st.NrCoord) {
        for (int32_t r = st.CurrNode; r < st.NrCoord; ++r)
            for (int32_t col = NodeX; col <= Lock; ++col)
                st.Coord.set(r, col, st.Coord(r + 1, col));
        --st.NrCoord;
    } else if (st.NrCoord > 0) {
        --st.NrCoord;
    }
}

bool LockUnlockNode(TrackingState& st)
{
    const int32_t n = st.CurrNode;
    if (n < 1 || n > st.NrCoord)
        return false;
    // Any lock value other than 1 becomes 1, so the toggle always leaves the flag at 0 or 1.
    st.Coord.set(n, Lock, st.Coord(n, Lock) == 1 ? 0 : 1);
    return true;
}

void CalcTheOtherHandle(TrackingState& st, int32_t n, int32_t part, int32_t oldX, int32_t oldY)
{
    auto c = [&](int32_t col) { return double(st.Coord(n, col)); };
    switch (part) {
    case 1: {
        // The node has already moved, so both handles shift by the node's own step. A node dragged
        // from (100, 100) to (110, 95) moves each handle by (+10, -5).
        const double dx = c(NodeX) - oldX, dy = c(NodeY) - oldY;
        st.Coord.set(n, FirstX, Int(c(FirstX) + dx));
        st.Coord.set(n, FirstY, Int(c(FirstY) + dy));
        st.Coord.set(n, SecondX, Int(c(SecondX) + dx));
        st.Coord.set(n, SecondY, Int(c(SecondY) + dy));
        break;
    }
    case 2:
        // The second handle becomes the mirror of the first through the node. Node (100, 100) with
        // first handle (100, 50) puts the second at (100, 150).
        st.Coord.set(n, SecondX, Int(2 * c(NodeX) - c(FirstX)));
        st.Coord.set(n, SecondY, Int(2 * c(NodeY) - c(FirstY)));
        break;
    case 3:
        st.Coord.set(n, FirstX, Int(2 * c(NodeX) - c(SecondX)));
        st.Coord.set(n, FirstY, Int(2 * c(NodeY) - c(SecondY)));
        break;
    default:
        break;
    }
}

void DrawNodes(const TrackingState& st, Graphics& g)
{
    for (int32_t n = 1; n <= st.NrCoord && n <= kMaxNodes; ++n) {
        g.ForeColor = st.BezierColor;
        const bool locked = st.Coord(n, Lock) == 1;
        // A lock value other than 0 or 1 is neither: the node is drawn as an outline, and both
        // handles stay visible.
        const bool open = st.Coord(n, Lock) == 0;
        const QPoint node = Node(st, n);
        if (locked)
            g.FillRect(node.x() - 3, node.y() - 3, 6, 6);
        else
            g.DrawRect(node.x() - 3, node.y() - 3, 6, 6);
        auto handle = [&](int32_t colX, int32_t colY) {
            const int32_t hx = st.Coord(n, colX), hy = st.Coord(n, colY);
            if (locked)
                g.FillOval(hx - 3, hy - 3, 6, 6);
            else
                g.DrawOval(hx - 3, hy - 3, 6, 6);
            g.DrawLine(node.x(), node.y(), hx, hy);
        };
        // An open end node hides the handle that takes no part in the curve.
        if (st.HandlesVisible && !(n == st.NrCoord && open))
            handle(FirstX, FirstY);
        if (st.HandlesVisible && !(n == 1 && open))
            handle(SecondX, SecondY);
    }
}

} // namespace Bezier
