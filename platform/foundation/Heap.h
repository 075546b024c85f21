#pragma once
// The C library's heap: how the program sets it up and gives freed memory back.

namespace platform {

// Gives each thread that allocates an arena of its own up to a bound (the
// workers' threads are few and kept: see Workers.h), and maps large blocks on
// their own so that freeing them gives the memory back. Called first thing in
// main().
void setUpHeap();

// Hands the heap's free pages back to the system, on a worker: called once a
// large part of what the program held has been let go (the grid shows another
// list). Requests made while one is waiting or running are folded into it.
void giveBackFreedMemorySoon();

} // namespace platform
