#pragma once

#include "FirKernel.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** Carries finished FIR kernels from the audio thread back to the FIR builder
    thread, which is the only thread that frees them while the processor lives.

    A single-producer, single-consumer ring of 128 slots (127 usable): the
    producer writes a slot and then publishes it with a release store of the
    write index; the consumer reads the slot after an acquire load and hands
    the slot back with a release store of the read index.

    The audio thread must neither lose nor free a kernel, so a kernel that
    meets a full ring goes into a small holding area owned by the producer
    and is offered to the ring again, oldest first, before anything else on
    the next push() or retryHeld(). Kernels leave in the order they came.
*/
class KernelRetireRing
{
public:
    static constexpr int32_t numSlots = 128;
    static constexpr int32_t numHeld = 128;

    KernelRetireRing() = default;
    ~KernelRetireRing() { deleteAll(); }

    KernelRetireRing (const KernelRetireRing&) = delete;
    KernelRetireRing& operator= (const KernelRetireRing&) = delete;

    /** Producer (audio thread): queues a kernel for the consumer. Never
        allocates, frees or waits. A null pointer is ignored. Returns false
        only when the ring and the holding area are both full (255 kernels
        waiting, which the builder's regular draining rules out: it drains
        before it builds, so only a handful of kernels exist at a time); the
        kernel then stays with the caller.
    */
    bool push (FirKernel* kernel) noexcept
    {
        retryHeld();

        if (kernel == nullptr)
            return true;

        if (numHeldKernels == 0 && tryPushToRing (kernel))
            return true;

        if (numHeldKernels == numHeld)
            return false;

        held[(std::size_t) numHeldKernels++] = kernel;
        return true;
    }

    /** Producer (audio thread): moves held kernels into the ring as far as it
        has room. Cheap when nothing is held; call it once per block so that
        held kernels reach the consumer without waiting for the next push.
    */
    void retryHeld() noexcept
    {
        int32_t moved = 0;
        while (moved < numHeldKernels && tryPushToRing (held[(std::size_t) moved]))
            ++moved;

        if (moved == 0)
            return;

        for (int32_t i = moved; i < numHeldKernels; ++i)
            held[(std::size_t) (i - moved)] = held[(std::size_t) i];

        for (int32_t i = numHeldKernels - moved; i < numHeldKernels; ++i)
            held[(std::size_t) i] = nullptr;

        numHeldKernels -= moved;
    }

    /** Consumer (FIR builder thread): the oldest queued kernel, now owned by
        the caller, or null when the ring is empty. */
    FirKernel* pop() noexcept
    {
        const auto r = readIndex.load (std::memory_order_relaxed);
        if (r == writeIndex.load (std::memory_order_acquire))
            return nullptr;

        auto* kernel = slots[(std::size_t) r];
        readIndex.store ((r + 1) % numSlots, std::memory_order_release);
        return kernel;
    }

    /** Owner only, while neither thread uses the ring (destruction, or with
        the audio and builder threads stopped): deletes every kernel still
        queued or held. */
    void deleteAll() noexcept
    {
        while (auto* kernel = pop())
            delete kernel;

        for (int32_t i = 0; i < numHeldKernels; ++i)
        {
            delete held[(std::size_t) i];
            held[(std::size_t) i] = nullptr;
        }

        numHeldKernels = 0;
    }

    /** Producer (audio thread): kernels waiting in the holding area. */
    int32_t getNumHeld() const noexcept { return numHeldKernels; }

private:
    bool tryPushToRing (FirKernel* kernel) noexcept
    {
        const auto w = writeIndex.load (std::memory_order_relaxed);
        const auto next = (w + 1) % numSlots;
        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        slots[(std::size_t) w] = kernel;
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    std::array<FirKernel*, (std::size_t) numSlots> slots {};
    alignas (64) std::atomic<int32_t> writeIndex { 0 };   // advanced by the producer only
    alignas (64) std::atomic<int32_t> readIndex { 0 };    // advanced by the consumer only
    alignas (64) std::array<FirKernel*, (std::size_t) numHeld> held {};   // producer only
    int32_t numHeldKernels = 0;
};
