#pragma once
// Deferred steps on the main event loop.
//
// A step belongs to a context: a QObject, or the liveness token of a receiver
// that is not a QObject (see platform/foundation/Trackable.h). When the context
// is gone by the time the step is due, the step is dropped. Steps with the
// same delay run in the order they were scheduled; a zero delay runs the step
// on the loop's next pass, never at once.
#include <functional>
#include <memory>

class QObject;

namespace platform::ui {

void performAfterDelay(QObject *context, int milliseconds, std::function<void()> step);
void performAfterDelay(std::weak_ptr<const void> alive, int milliseconds, std::function<void()> step);

inline void performOnNextPass(QObject *context, std::function<void()> step)
{
    performAfterDelay(context, 0, std::move(step));
}

} // namespace platform::ui
