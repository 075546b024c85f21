// The web engine deletes some of its objects through a base without a
// virtual destructor of matching size, which AddressSanitizer reports as a
// new/delete type mismatch inside the engine's library. That check is off in
// this executable only; every other check stays (ASAN_OPTIONS still wins).
#include "platform/foundation/Sanitizers.h"
#if defined(GLIMMORA_ASAN_BUILD)
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
