// Deferred steps on the main event loop.
#include "platform/ui/Deferred.h"
#include "tests/support/TestSupport.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::ui;

// Queues steps tied to a QObject or a weak token, ends two of those lifetimes before the event
// loop runs, then checks which steps ran and in what order.
TEST(Deferred, StepsRunLaterInOrderAndOnlyWhileTheirContextLives)
{
    QObject context;
    auto gone = std::make_unique<QObject>();
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<const void> token = alive;
    QStringList ran;
    performAfterDelay(&context, 30, [&] { ran.append("30 ms"); });
    performOnNextPass(&context, [&] { ran.append("first"); });
    performOnNextPass(gone.get(), [&] { ran.append("context gone"); });
    performAfterDelay(token, 0, [&] { ran.append("receiver gone"); });
    performOnNextPass(&context, [&] { ran.append("second"); });
    performAfterDelay(&context, 30, [&] { ran.append("30 ms, later"); });
    EXPECT_TRUE(ran.isEmpty()); // never at once
    // Both end after their steps were queued, so checking lifetimes only when queuing would not
    // pass.
    gone.reset();
    alive.reset();
    ASSERT_TRUE(testsupport::waitFor([&] { return ran.size() == 4; }));
    // The wait ends at four entries; this gives an unwanted fifth time to show up.
    testsupport::spin(20);
    EXPECT_EQ(ran, (QStringList{"first", "second", "30 ms", "30 ms, later"}));
}
