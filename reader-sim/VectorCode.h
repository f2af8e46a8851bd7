#pragma once

// Which vector code the reader's libraries carry. On x86 they use SSE2 (which every x86-64
// processor has) and, chosen once at run time when the processor has them, SSSE3 byte
// shuffles and carry-less multiplication; beside each sits plain code that gives the same
// results, which other processors run. Built with RIDGEMARK_READER_PLAIN_CODE, they keep the
// plain code alone: the tests build them so too and compare both on the same inputs.

#if !defined(RIDGEMARK_READER_PLAIN_CODE) && (defined(__x86_64__) || defined(__i386__))
#define RIDGEMARK_X86_VECTORS 1  // SSSE3 and carry-less multiplication, chosen at run time
#endif
#if !defined(RIDGEMARK_READER_PLAIN_CODE) && defined(__SSE2__)
#define RIDGEMARK_SSE2_VECTORS 1
#endif

#if defined(RIDGEMARK_X86_VECTORS) || defined(RIDGEMARK_SSE2_VECTORS)
#include <immintrin.h>
#endif
