#pragma once
// Delivery to the main thread (the thread of the QCoreApplication).
#include <functional>

class QObject;

namespace platform {

struct WaitTag {
    explicit WaitTag() = default;
};
inline constexpr WaitTag Wait{};

bool isMainThread();

// Queues fn to run on the main thread's event loop and returns at once.
void runOnMain(std::function<void()> fn);

// Queues fn for the main thread on behalf of context (a QObject living on the
// main thread): when context is destroyed first, the call is dropped.
void runOnMain(QObject *context, std::function<void()> fn);

// Runs fn on the main thread and returns when it has run. Called on the main
// thread it simply calls fn (a blocking queued call there would deadlock).
void runOnMain(std::function<void()> fn, WaitTag);

// Runs the calls queued for the main thread so far; main thread only.
void drainMainQueue();

} // namespace platform
