#pragma once
// Delivery to the main thread (the thread of the QCoreApplication).
//
// Calls queued from other threads go through a queue of our own, guarded by a
// std::mutex and woken through an eventfd watched on the main thread: the
// hand-over from worker to main thread is then plain to the thread sanitizer,
// which cannot see the locks inside the Qt libraries. Each wake-up runs the
// waiting calls for about 4 ms at most and leaves the rest to the next turn of
// the event loop, so a burst of calls never holds off input and repaints.
#include <functional>
#include <memory>

namespace platform {

struct WaitTag {
    explicit WaitTag() = default;
};
inline constexpr WaitTag Wait{};

// Marks a call whose captured values are let go on another thread once it
// has run (or been dropped), not on the main thread: for calls that carry
// what a worker made (records, reply texts, pictures), whose freeing on the
// main thread would wait on the heap locks of the workers that made it. Their
// destructors must not need the main thread.
struct ReleaseElsewhereTag {
    explicit ReleaseElsewhereTag() = default;
};
inline constexpr ReleaseElsewhereTag ReleaseElsewhere{};

bool isMainThread();

// Queues fn to run on the main thread's event loop and returns at once. Calls
// run in the order they were queued.
void runOnMain(std::function<void()> fn);

// The same on behalf of a receiver: when the receiver's liveness token (see
// Trackable) has expired by the time the call would run, it is dropped.
void runOnMain(std::weak_ptr<const void> alive, std::function<void()> fn);

// The same two, their captured values let go on another thread.
void runOnMain(std::function<void()> fn, ReleaseElsewhereTag);
void runOnMain(std::weak_ptr<const void> alive, std::function<void()> fn, ReleaseElsewhereTag);

// Runs fn on the main thread and returns when it has run. Called on the main
// thread it simply calls fn (a blocking queued call there would deadlock).
void runOnMain(std::function<void()> fn, WaitTag);

// Runs the calls queued for the main thread so far; main thread only.
void drainMainQueue();

} // namespace platform
