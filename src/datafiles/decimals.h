#pragma once
// Numbers to a fixed number of decimals for the tables, millions of cells a table.
#include <cstddef>

namespace Decimals {

// The most characters Fixed writes.
inline constexpr size_t kMaxChars = 400;

// Writes v rounded to `decimals` places (0..9) at `first`, as
// std::to_chars(first, last, v, std::chars_format::fixed, decimals) writes it, byte for
// byte: ties to even, a minus sign for every negative value (and -0), and the same text
// for every finite value. Returns the end of the text; `first` needs kMaxChars of room.
// Not for NaN or infinities (the tables leave their cells empty).
char* Fixed(char* first, double v, int decimals);

} // namespace Decimals
