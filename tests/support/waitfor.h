// Polls a condition while the Qt event loop runs, up to a generous timeout. Unlike Qt Test's QTRY
// macros its answer reaches GoogleTest: EXPECT_TRUE(WaitFor([&] { return done; })).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

template <typename Condition> bool WaitFor(Condition condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}
