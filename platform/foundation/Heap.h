#pragma once
// The C library's heap: how the program sets it up and gives freed memory back.

#include <functional>

namespace platform {

// Gives each thread that allocates an arena of its own up to a bound (the
// workers' threads are few and kept: see Workers.h), and maps large blocks on
// their own so that freeing them gives the memory back. Called first thing in
// main().
void setUpHeap();

// For the program's start only (after setUpHeap()): the start makes and
// lets go of many large blocks (an account's lists read back from the
// settings file, the texts made of them), and a block mapped on its own is
// new pages each time, every page a fault, which costs far more than the
// work done on it. So large blocks come from the heap, where a freed one
// leaves its pages for the next. endStartupHeap() returns to setUpHeap()'s
// rules and gives back what the start freed; calling it again does nothing.
void beginStartupHeap();
void endStartupHeap();

// Hands the heap's free pages back to the system, on a worker: called once a
// large part of what the program held has been let go (the grid shows another
// list). Requests made while one is waiting or running are folded into it.
void giveBackFreedMemorySoon();

// Memory a part of the program keeps outside the heap's free lists for reuse
// (the blocks small pictures are decoded into) goes back with the rest:
// `letGo` frees what is kept and not in use, and runs on the worker of every
// giveBackFreedMemorySoon() before the heap is trimmed, for as long as the
// program runs. Any thread may call this.
void alsoGiveBack(std::function<void()> letGo);

} // namespace platform
