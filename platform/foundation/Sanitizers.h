#pragma once
// Which sanitizer this build runs under: GCC says so with __SANITIZE_*__,
// clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define GLIMMORA_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIMMORA_ASAN_BUILD 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define GLIMMORA_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GLIMMORA_TSAN_BUILD 1
#endif
#endif
