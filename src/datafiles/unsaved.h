#pragma once
// What the store holds that no file keeps: the tracked data of each kind with the marks set
// on it, and the set-up the user placed. A part is unsaved when it holds something and
// that something differs from what it held when it was last saved or read. The store is
// compared by a fingerprint of its contents rather than flagged at each place that changes
// it, so that no run, gesture, mark or file read that forgets to say so can make unsaved
// work look saved.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace Unsaved {

enum class Part { Dots, Borders, Marker, Setup };

// A set of parts.
struct Parts {
    bool dots = false;     // dot or area positions (one pair of buffers) and their marks
    bool borders = false;  // border points and their marks
    bool marker = false;   // the marker's counts and the marks set on them
    bool setup = false;    // the items placed and the settings a set-up file keeps
    bool any() const { return dots || borders || marker || setup; }
    bool has(Part p) const;
    Parts& add(Part p);
    Parts operator&(const Parts& o) const
    {
        return {dots && o.dots, borders && o.borders, marker && o.marker, setup && o.setup};
    }
    static Parts all() { return {true, true, true, true}; }
    bool operator==(const Parts&) const = default;
};

// The set-up as a set-up file would keep its items, or empty when nothing is placed. The
// window layer gives it (the set-up is read from the tracking window's state); without a
// source the set-up is never unsaved.
using SetupSource = std::function<QByteArray()>;
void setSetupSource(SetupSource source);

// A fingerprint of what the store holds of the part now; 0 when it holds nothing of it.
uint64_t fingerprint(Part part);

// The part as it is now is kept in a file (it was saved, or read from one), or was let go
// by the user: it is unsaved again only once it changes.
void markSaved(Part part);
void markSaved(const Parts& parts);

// Called after a part was marked saved when nothing is unsaved any more (the recovery
// folder lets go of what it kept).
void setWhenAllKept(std::function<void()> hook);

// The parts among `among` that hold something no file keeps.
Parts unsaved(const Parts& among = Parts::all());

// The parts named for a message: "the dot data, the border data and the set-up". Dots
// are named as areas while the buffers hold areas.
QString describe(const Parts& parts);

// The data file that holds the part as the store holds it now (just read or saved): its
// name is told by fileHolding() for as long as the part is unchanged, and no longer.
void noteFile(Part part, const QString& fileName);
QString fileHolding(Part part);

// Back to a store that holds nothing saved (the tests start from it).
void reset();

} // namespace Unsaved
