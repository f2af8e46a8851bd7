/*
 * Checks which slot a finger code offers: codes 1 to 5 give slots 5 to 9, codes 6 to 9 count down
 * from 4 to 1, and all other codes tried give slot 0.
 */
#include "fingerprint/FingerSlot.h"

#include <gtest/gtest.h>

using ridgemark::fingerprint::FingerSlot;

TEST(FingerSlot, EachFingerCodeOffersItsSlot)
{
    // Negative codes arrive as large unsigned numbers: 4294967286 is -10.
    const std::pair<std::uint32_t, int> cases[] = {
        {1, 5}, {2, 6}, {3, 7}, {4, 8}, {5, 9}, {6, 4}, {7, 3}, {8, 2}, {9, 1},
        {0, 0}, {10, 0}, {11, 0}, {static_cast<std::uint32_t>(-1), 0}, {4294967286u, 0},
    };
    for (const auto& [code, slot] : cases)
        EXPECT_EQ(FingerSlot(code), slot) << code;
}
