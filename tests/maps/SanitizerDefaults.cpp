// The web engine deletes some of its objects through a base without a
// virtual destructor of matching size, which AddressSanitizer reports as a
// new/delete type mismatch inside the engine's library. That check is off in
// this executable only; every other check stays (ASAN_OPTIONS still wins).
#if defined(__SANITIZE_ADDRESS__)
#define GLIMMORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIMMORA_ASAN 1
#endif
#endif
#if defined(GLIMMORA_ASAN)
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
