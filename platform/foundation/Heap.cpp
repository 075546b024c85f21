#include "platform/foundation/Heap.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <malloc.h>

namespace platform {
namespace {

// Blocks from this size up are mapped on their own outside the start.
constexpr int kLargeBlock = 128 * 1024;
// During the start: the C library's own ceiling for the bound it moves itself.
constexpr int kStartupLargeBlock = 32 * 1024 * 1024;

std::atomic<bool> gStartupHeap{false};

// What alsoGiveBack() was given. Never destroyed: a trim may still run while
// the process exits.
struct KeptForReuse {
    std::mutex mutex;
    std::vector<std::function<void()>> letGo;
};

KeptForReuse &keptForReuse()
{
    static KeptForReuse *kept = new KeptForReuse;
    return *kept;
}

} // namespace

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
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

void beginStartupHeap()
{
    if (gStartupHeap.exchange(true))
        return;
    // A block mapped on its own is new pages each time, every one a fault;
    // from the heap it reuses the pages a freed block left there. Free
    // memory at a heap's top still goes back at once (a worker's heap keeps
    // its top until that worker frees again, which a trim does not change).
    ::mallopt(M_MMAP_THRESHOLD, kStartupLargeBlock);
}

void endStartupHeap()
{
    if (!gStartupHeap.exchange(false))
        return;
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    giveBackFreedMemorySoon();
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
            std::vector<std::function<void()>> letGo;
            {
                KeptForReuse &kept = keptForReuse();
                std::lock_guard lock(kept.mutex);
                letGo = kept.letGo;
            }
            for (const auto &fn : letGo)
                fn();
            // One trim at a time: one asked for while another runs would only
            // walk the same arenas again, and the C library's first trim in a
            // process whose heap it has not set up yet (under a sanitizer's
            // own allocator) sets it up unguarded, so a second one beside it
            // could walk arenas not yet made.
            static std::mutex *trimming = new std::mutex;
            std::lock_guard trimLock(*trimming);
            ::malloc_trim(0);
        });
        if (!started)
            pending = false;
    });
}

void alsoGiveBack(std::function<void()> letGo)
{
    KeptForReuse &kept = keptForReuse();
    std::lock_guard lock(kept.mutex);
    kept.letGo.push_back(std::move(letGo));
}

} // namespace platform
