/*
 * Keeps, for each of four parts of the store, the fingerprint it had when last saved or read, and
 * compares it with a fingerprint taken fresh to tell what is unsaved. Each print is computed on
 * demand by walking the Init buffers (dot and border tables, marker counts and their marks) or the
 * bytes the set-up source gives. A print of 0 means the part holds nothing, and result() never
 * yields 0 for held data, so the two cannot be confused. noteFile pairs a file name with the print
 * at that moment, and fileHolding gives the name back only while the print still matches.
 */
#include "datafiles/unsaved.h"

#include "state/init.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <utility>

namespace Unsaved {

namespace {

SetupSource& setupSource()
{
    static SetupSource source;
    return source;
}

// What each part held when it was last saved or read; 0: nothing kept.
std::array<uint64_t, 4>& keptPrints()
{
    // Indexed by index(Part). All prints are zero at start, so any part that holds something reads
    // as unsaved until it is marked saved.
    static std::array<uint64_t, 4> prints{};
    return prints;
}

size_t index(Part p)
{
    // Relies on Part's enumerators running 0 to 3 in the order Dots, Borders, Marker, Setup,
    // matching the four slots of the arrays here.
    return size_t(p);
}

// A running fingerprint: each block of bytes folded into the last value.
class Print {
public:
    // The running value goes into the seed of each block's hash, so the order of the blocks enters
    // the print.
    void bytes(const void* p, size_t n) { m_value = qHashBits(p, n, size_t(m_value) ^ 0x9e3779b97f4a7c15ULL); }
    template <typename T>
    void value(T v)
    {
        bytes(&v, sizeof v);
    }
    // A row of a frame table: a row never written reads as zeros, and prints as such
    // (without its memory), so a row written back to zeros differs from one never written
    // only by its print, which no save depends on.
    template <typename T>
    void row(const T* r, int64_t n)
    {
        value(r != nullptr);
        if (r)
            bytes(r, size_t(n) * sizeof(T));
    }
    // 0 is kept for "holds nothing", so a hash that lands on 0 is moved to 1.
    uint64_t result() const { return m_value == 0 ? 1 : m_value; }

private:
    uint64_t m_value = 0x2545f4914f6cdd1dULL;
};

template <typename Table>
void marks(Print& p, const Table& t, int32_t count)
{
    // The count goes in first, so removing a mark changes the print even where its row stays in
    // the table.
    p.value(count);
    for (int32_t m = 1; m <= count; ++m)
        for (int k = 1; k <= 10; ++k)
            p.value(t(m, k));
}

uint64_t dotsPrint()
{
    if (!Init::DotDataAvailable)
        return 0;
    Print p;
    const int32_t count = Init::DotType == 2 ? Init::TotalNrCorrAreas : Init::NumberOfDots;
    p.value(Init::DotType);
    p.value(count);
    const auto& xs = std::as_const(Init::BufDotX);
    const auto& ys = std::as_const(Init::BufDotY);
    // The number of frame slots per item, from frame 0 to the table's last; each item's row is
    // hashed whole.
    const int64_t frames = int64_t(xs.upper(2)) + 1;
    for (int32_t i = 1; i <= count && i <= Init::kLastDot; ++i) {
        p.row(xs.at(i, 0), frames);
        p.row(ys.at(i, 0), frames);
    }
    marks(p, Init::DotMarksBuf, Init::NumberOfDotMarks);
    return p.result();
}

uint64_t bordersPrint()
{
    if (!Init::BorderDataAvailable)
        return 0;
    Print p;
    p.value(Init::ScanBorderType);
    p.value(Init::NrBorderSteps);
    const auto& b = std::as_const(Init::BorderBuf);
    // Dimensions 2 and 3 of a step are read together as one row of this length starting at at(i,
    // 0, 0).
    const int64_t perStep = (int64_t(b.upper(2)) + 1) * (int64_t(b.upper(3)) + 1);
    for (int32_t i = 0; i <= b.upper(1); ++i)
        p.row(b.at(i, 0, 0), perStep);
    marks(p, Init::BorderMarksBuf, Init::NumberOfBorderMarks);
    return p.result();
}

uint64_t markerPrint()
{
    // Without SyncData the marker part counts as empty, whatever SyncBuffer still holds.
    if (!Init::SyncData)
        return 0;
    Print p;
    const auto& counts = std::as_const(Init::SyncBuffer);
    p.row(counts.at(0), int64_t(counts.upper(1)) + 1);
    marks(p, Init::SyncMarksBuf, Init::NumberOfSyncMarks);
    return p.result();
}

uint64_t setupPrint()
{
    if (!setupSource())
        return 0;
    // The source is called on every fingerprint, so the set-up is serialised afresh each time
    // unsaved() or markSaved() looks at it.
    const QByteArray bytes = setupSource()();
    if (bytes.isEmpty())
        return 0;
    Print p;
    p.bytes(bytes.constData(), size_t(bytes.size()));
    return p.result();
}

// The file each part was last read from or saved to, and the part's print then.
std::array<std::pair<QString, uint64_t>, 4>& heldBy()
{
    static std::array<std::pair<QString, uint64_t>, 4> files;
    return files;
}

std::function<void()>& whenAllKept()
{
    static std::function<void()> hook;
    return hook;
}

constexpr std::array<Part, 4> kParts = {Part::Dots, Part::Borders, Part::Marker, Part::Setup};

} // namespace

bool Parts::has(Part p) const
{
    switch (p) {
    case Part::Dots: return dots;
    case Part::Borders: return borders;
    case Part::Marker: return marker;
    case Part::Setup: return setup;
    }
    return false;
}

Parts& Parts::add(Part p)
{
    switch (p) {
    case Part::Dots: dots = true; break;
    case Part::Borders: borders = true; break;
    case Part::Marker: marker = true; break;
    case Part::Setup: setup = true; break;
    }
    return *this;
}

void setSetupSource(SetupSource source)
{
    setupSource() = std::move(source);
}

uint64_t fingerprint(Part part)
{
    switch (part) {
    case Part::Dots: return dotsPrint();
    case Part::Borders: return bordersPrint();
    case Part::Marker: return markerPrint();
    case Part::Setup: return setupPrint();
    }
    return 0;
}

void markSaved(Part part)
{
    markSaved(Parts().add(part));
}

void markSaved(const Parts& parts)
{
    // Only the named parts are printed again; the others keep the prints they had.
    for (Part p : kParts)
        if (parts.has(p))
            keptPrints()[index(p)] = fingerprint(p);
    // The hook runs after every call that leaves nothing unsaved, not only on the change to that
    // state, so it may run more than once.
    if (whenAllKept() && !unsaved().any())
        whenAllKept()();
}

void setWhenAllKept(std::function<void()> hook)
{
    whenAllKept() = std::move(hook);
}

Parts unsaved(const Parts& among)
{
    Parts out;
    for (Part p : kParts) {
        if (!among.has(p))
            continue;
        const uint64_t now = fingerprint(p);
        // A part holding nothing (print 0) is never unsaved, even when a print was kept for it
        // before.
        if (now != 0 && now != keptPrints()[index(p)])
            out.add(p);
    }
    return out;
}

QString describe(const Parts& parts)
{
    QStringList names;
    if (parts.dots)
        names << (Init::DotType == 2 ? QStringLiteral("the area data") : QStringLiteral("the dot data"));
    if (parts.borders)
        names << QStringLiteral("the border data");
    if (parts.marker)
        names << QStringLiteral("the marker counts");
    if (parts.setup)
        names << QStringLiteral("the set-up");
    if (names.size() <= 1)
        return names.join(QString());
    // With three names the first two are joined by commas and the last by "and".
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

void noteFile(Part part, const QString& fileName)
{
    const uint64_t print = fingerprint(part);
    // A part holding nothing keeps no name, so fileHolding never names a file for an empty part.
    heldBy()[index(part)] = {print != 0 ? fileName : QString(), print};
}

QString fileHolding(Part part)
{
    const auto& [name, print] = heldBy()[index(part)];
    // The print is taken afresh: a change that is undone back to the same contents names the file
    // again.
    return !name.isEmpty() && fingerprint(part) == print ? name : QString();
}

void reset()
{
    // The set-up source and the all-kept hook stay as they are.
    keptPrints() = {};
    heldBy() = {};
}

} // namespace Unsaved
