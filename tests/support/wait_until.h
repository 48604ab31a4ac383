#pragma once

#include <QTest>

namespace testing {

// Runs the event loop until done() holds, however long that takes: the test's own time limit
// (ctest's) is the only one, so a slow machine is never mistaken for a wrong answer.
template <typename Condition>
void waitUntil(Condition done) {
    while (!done())
        QTest::qWait(2);
}

} // namespace testing
