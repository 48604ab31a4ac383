// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <chrono>

namespace testing {

// Long enough for a sanitizer build on a busy machine: this bounds a hang, it measures nothing.
inline constexpr std::chrono::milliseconds kWaitLimit{20000};

// Runs the event loop until done() holds; false when it still does not after `limit`, so that a
// wait for something that never comes fails the test instead of hanging it.
template <typename Condition>
[[nodiscard]] bool waitUntil(Condition done, std::chrono::milliseconds limit = kWaitLimit) {
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QTest::qWait(2);
    }
    return true;
}

} // namespace testing

// Waits for `condition` (an expression); on a time-out the test fails, naming what it awaited.
#define WAIT_UNTIL(condition)                                                                      \
    QVERIFY2(::testing::waitUntil([&] { return bool(condition); }),                                \
             "timed out after 20 s waiting for: " #condition)

// Waits for pad n of the test (its pad(n)) to come to rest; on a time-out the test fails.
#define WAIT_UNTIL_IDLE(n)                                                                         \
    QVERIFY2(                                                                                      \
        ::testing::waitUntil([&] { return !this->pad(n).playing(); }),                             \
        qPrintable(                                                                                \
            QStringLiteral("timed out after 20 s waiting for pad %1 to come to rest").arg(n)))
