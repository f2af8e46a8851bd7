#include "Crc32.h"

#include <zlib.h>

#include "VectorCode.h"

namespace ridgemark::readersim {

namespace {

std::uint32_t zlibCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length)
{
    return static_cast<std::uint32_t>(crc32_z(crc, bytes, length));
}

#ifdef RIDGEMARK_X86_VECTORS

// Folding with carry-less multiplication (Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction"), for the bit-reflected polynomial 0x04C11DB7.
// The constants are x^(128+32) and x^(128-32) mod P (folding 16 bytes onto the next 16),
// x^64 mod P (folding 64 bits to 32), and P and floor(x^64 / P) for the Barrett reduction,
// all bit-reflected and shifted as the reflected multiplication needs. Whole 16-byte blocks
// only (at least two); the caller finishes the rest.
__attribute__((target("pclmul,sse2"))) std::uint32_t foldedCrc32(std::uint32_t crc, const std::uint8_t* bytes,
                                                                  std::size_t blocks)
{
    const __m128i fold16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i fold64 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
                              _mm_cvtsi32_si128(static_cast<int>(~crc)));
    for (std::size_t b = 1; b < blocks; ++b) {
        const __m128i lower = _mm_clmulepi64_si128(x, fold16, 0x00);
        const __m128i upper = _mm_clmulepi64_si128(x, fold16, 0x11);
        x = _mm_xor_si128(_mm_xor_si128(lower, upper),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * b)));
    }
    // 128 bits to 64, then to 32 (each step appends 32 zero bits), then Barrett.
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, fold16, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), fold64, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    x = _mm_xor_si128(x, t);
    return ~static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

bool canFold()
{
    static const bool supported = __builtin_cpu_supports("pclmul");
    return supported;
}

#endif

}  // namespace

std::uint32_t crc32Of(std::span<const std::uint8_t> bytes)
{
#ifdef RIDGEMARK_X86_VECTORS
    if (bytes.size() >= 32 && canFold()) {
        const std::size_t blocks = bytes.size() / 16;
        const std::uint32_t crc = foldedCrc32(0, bytes.data(), blocks);
        return zlibCrc32(crc, bytes.data() + 16 * blocks, bytes.size() % 16);
    }
#endif
    return zlibCrc32(0, bytes.data(), bytes.size());
}

}  // namespace ridgemark::readersim
