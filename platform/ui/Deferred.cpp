/*
 * Schedules steps on single-shot Qt timers; a step is dropped by Qt when its context object dies,
 * or by a token check when the timer fires.
 */
#include "platform/ui/Deferred.h"

#include <QCoreApplication>
#include <QTimer>

namespace platform::ui {

void performAfterDelay(QObject *context, int milliseconds, std::function<void()> step)
{
    if (!context || !step)
        return;
    // Precise timers, so that steps due at the same time keep their order.
    QTimer::singleShot(std::max(0, milliseconds), Qt::PreciseTimer, context, std::move(step));
}

void performAfterDelay(std::weak_ptr<const void> alive, int milliseconds, std::function<void()> step)
{
    if (!step)
        return;
    // The application object is the context, so the step runs on its thread; a negative delay such
    // as -5 becomes 0.
    QTimer::singleShot(std::max(0, milliseconds), Qt::PreciseTimer, QCoreApplication::instance(),
                       [alive = std::move(alive), step = std::move(step)] {
                           if (!alive.expired())
                               step();
                       });
}

} // namespace platform::ui
