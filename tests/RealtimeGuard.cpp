/*
 * Replaces the global allocation and deallocation functions and, on builds that are neither
 * Windows nor ThreadSanitizer, pthread_mutex_lock, so that each call adds to a per-thread counter
 * while counting is switched on. A RealtimeGuard switches it on: its constructor zeroes both
 * counters and then enables counting, and its destructor disables it. The accessors read the
 * counters of the thread that calls them. Because the flag and the counters are thread_local,
 * allocations and locks made on other threads never count toward a guard's totals.
 */
#include "RealtimeGuard.h"

#include <cstdlib>
#include <new>

#if defined (_WIN32)
 #include <malloc.h>
#else
 #include <dlfcn.h>
 #include <pthread.h>
#endif

namespace
{
    // Per thread, so work on other threads, such as the message thread or the audio thread, never
    // counts toward this thread's guard.
    thread_local bool counting = false;
    thread_local size_t allocationCount = 0;
    thread_local size_t lockCount = 0;

    void* allocate (size_t size)
    {
        if (counting)
            ++allocationCount;

        // malloc(0) may return null, which operator new must not do for a successful call; one
        // byte gives a distinct, non-null block.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        // Replaceable operator new must report failure by throwing rather than by returning null.
        throw std::bad_alloc();
    }

    void* allocateAligned (size_t size, std::align_val_t alignment)
    {
        if (counting)
            ++allocationCount;

        // posix_memalign needs a power-of-two multiple of sizeof (void*), so smaller alignments
        // are raised to it: 4 becomes 8 on a 64-bit target.
        const auto align = (size_t) alignment < sizeof (void*) ? sizeof (void*) : (size_t) alignment;
        void* p = nullptr;

       #if defined (_WIN32)
        p = _aligned_malloc (size == 0 ? 1 : size, align);
        if (p == nullptr)
            throw std::bad_alloc();
       #else
        // posix_memalign reports failure through its return code, not through p.
        if (posix_memalign (&p, align, size == 0 ? 1 : size) != 0)
            throw std::bad_alloc();
       #endif

        return p;
    }

    // The Microsoft C runtime frees aligned blocks with their own call.
    void freeAligned (void* p) noexcept
    {
       #if defined (_WIN32)
        _aligned_free (p);
       #else
        // Blocks from posix_memalign are released with plain free.
        std::free (p);
       #endif
    }
}

// The counters are zeroed before counting starts, so each guard reports only what happens during
// its own scope.
RealtimeGuard::RealtimeGuard() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    counting = true;
}

RealtimeGuard::~RealtimeGuard() noexcept { counting = false; }

size_t RealtimeGuard::allocations() const noexcept { return allocationCount; }
size_t RealtimeGuard::locks() const noexcept { return lockCount; }

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
// The nothrow forms turn bad_alloc into a null return.
void* operator new (size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Pairs with the std::malloc in allocate.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }
// Aligned deletes go through freeAligned, matching how allocateAligned obtained the block on each
// platform.
void operator delete (void* p, std::align_val_t) noexcept { freeAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { freeAligned (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { freeAligned (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { freeAligned (p); }

#if ! defined (__SANITIZE_THREAD__) && ! defined (_WIN32)
// ThreadSanitizer intercepts the same function; its builds count no locks.
// Neither do Windows builds: JUCE locks critical sections there, which a test
// program cannot interpose. Exported against the build's hidden default, so
// that locks taken inside shared libraries (libstdc++) reach it too.
extern "C" __attribute__ ((visibility ("default"))) int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    // Looked up once, on the first lock. RTLD_NEXT finds the next definition in load order, which
    // is the library's own function that this one shadows.
    static const Lock real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    // Counting happens before the real lock is taken, so a lock that blocks is still counted.
    if (counting)
        ++lockCount;

    return real (mutex);
}
#endif
