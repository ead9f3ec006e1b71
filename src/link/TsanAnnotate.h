// Hand-offs through Qt's own (uninstrumented) queues and thread joins, made visible to
// ThreadSanitizer. No-ops in every other build.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VIV_TSAN_ANNOTATE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VIV_TSAN_ANNOTATE 1
#endif
#endif

#ifdef VIV_TSAN_ANNOTATE
#include <sanitizer/tsan_interface.h>
inline void tsanRelease(const void* p) { __tsan_release(const_cast<void*>(p)); }
inline void tsanAcquire(const void* p) { __tsan_acquire(const_cast<void*>(p)); }
#else
inline void tsanRelease(const void*) {}
inline void tsanAcquire(const void*) {}
#endif
