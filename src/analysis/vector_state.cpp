#include "analysis/vector_state.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace VectorState {

namespace {

__attribute__((target("avx"))) void zeroUpper()
{
    _mm256_zeroupper();
}

bool hasAvx()
{
    // The instruction is only there (and the system only keeps those halves) with AVX.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}

} // namespace

void ClearUpperHalves()
{
    if (hasAvx())
        zeroUpper();
}

} // namespace VectorState

#else

namespace VectorState {

void ClearUpperHalves() {}

} // namespace VectorState

#endif
