/*
 * Calls the search callback directly with made-up progress to check its answer, the progress bar
 * and the candidate label. The context carries the time limit and its start along with both
 * widgets, which it only points to, so they must outlive it.
 */
#include "fingerprint/IdentifyCallback.h"

#include "platform/TickCount.h"

#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

using namespace ridgemark;

TEST(IdentifyCallback, WithoutALimitItOnlyMovesTheProgressBarOnePastThePosition)
{
    QProgressBar progress;
    progress.setMaximum(100);
    QLabel candidate;
    // The search seems to have begun 100 seconds ago, yet it goes on: a limit of 0 means no limit,
    // not one that has already passed.
    fingerprint::IdentifyCallbackContext context{{0, platform::tickCountMs() - 100000}, &progress, &candidate};
    SearchProgressInfo info{100, 41, 7, 1, 0};
    EXPECT_EQ(fingerprint::IdentifyCallback(&info, &context), 0u);
    EXPECT_EQ(progress.value(), 42);
    EXPECT_EQ(candidate.text(), "");
}

TEST(IdentifyCallback, WithinALimitItNamesTheCandidateAndAfterItAsksToStop)
{
    QProgressBar progress;
    progress.setMaximum(100);
    QLabel candidate;
    fingerprint::IdentifyCallbackContext context{{60000, platform::tickCountMs()}, &progress, &candidate};
    SearchProgressInfo info{100, 9, 4294967291u, 1, 2};
    EXPECT_EQ(fingerprint::IdentifyCallback(&info, &context), 0u);
    EXPECT_EQ(candidate.text(), "ID: 4294967291 / Finger#:1 / Sample#:2");

    // Begun 11 ms ago with a limit of 10 ms, so the time is up without any waiting.
    context.TimeLimit = {10, platform::tickCountMs() - 11};
    candidate.setText("unchanged");
    info.ProgressPos = 10;
    // The answer 2 asks the search to stop. The bar still moves to 10 + 1 = 11, but the candidate
    // is no longer named.
    EXPECT_EQ(fingerprint::IdentifyCallback(&info, &context), 2u);
    EXPECT_EQ(candidate.text(), "unchanged");
    EXPECT_EQ(progress.value(), 11);
}
