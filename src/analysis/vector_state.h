#pragma once
// The searches' inner loops are built for the plain x86-64 instruction set (SSE2). Such
// instructions run several times slower while the upper halves of the processor's wider
// vector registers are marked in use: each then keeps those halves and waits on the
// register's last writer, one instruction after the other. Library routines built for the
// wider registers may leave them so (Qt's QImage::fill did, between two areas' searches,
// making an area's match between pixels three times as dear). A search clears them before
// its loops; the values computed are the same either way.
namespace VectorState {

// Marks the upper halves of the vector registers unused (where the processor has them).
void ClearUpperHalves();

} // namespace VectorState
