#pragma once
// The one way into exiv2. exiv2 keeps process-wide state of its own (its XMP
// toolkit, its registries), which is not safe for calls from several threads at
// once: every exiv2 call of the program runs under exiv2Lock(), and
// initializeExiv2() is called once on the main thread before any worker uses it.
#include <mutex>

namespace grvexiv2 {

std::mutex &exiv2Lock();
// Sets up exiv2's XMP toolkit; once per process, further calls do nothing.
void initializeExiv2();

} // namespace grvexiv2
