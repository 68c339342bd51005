#pragma once

#include <cstddef>

/** Counts heap allocations and mutex locks made by the calling thread while a
    scope is open. The test executable replaces the global allocation functions
    and interposes pthread_mutex_lock, so JUCE's and the standard library's
    locks are seen too (on Linux; the Windows build counts allocations only).
*/
class RealtimeGuard
{
public:
    RealtimeGuard() noexcept;
    ~RealtimeGuard() noexcept;

    size_t allocations() const noexcept;
    size_t locks() const noexcept;

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;
};
