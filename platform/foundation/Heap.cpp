#include "platform/foundation/Heap.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"

#include <atomic>

#include <malloc.h>

namespace platform {

void setUpHeap()
{
    // glibc gives a thread that allocates an arena of its own while there are
    // fewer than this, and then shares the arenas out. A shared arena is a
    // lock: the main thread freeing a record or a picture made on a worker
    // would sleep while that worker allocates, long on a busy machine. The
    // workers' threads are kept and few, so the arenas stay few as well, and
    // what they hold once freed is given back (giveBackFreedMemorySoon).
    ::mallopt(M_ARENA_MAX, 64);
    // Large blocks (a decoded picture, a reply's text) are mapped on their
    // own and given back to the system when freed. glibc would otherwise
    // raise this bound to the largest block freed so far, after which the
    // pictures of a grid come from the heap and stay resident once the grid
    // shows other rows.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void giveBackFreedMemorySoon()
{
    static std::atomic<bool> pending{false};
    if (pending.exchange(true))
        return;
    // After what the main thread does now (which often frees more: the rows'
    // records after the grid let its pictures go).
    runOnMain([] {
        // Never destroyed: a trim may still run while the process exits.
        static WorkerGroup *workers = new WorkerGroup;
        const bool started = workers->start([] {
            pending = false; // what is freed from here on gets a trim of its own
            ::malloc_trim(0);
        });
        if (!started)
            pending = false;
    });
}

} // namespace platform
