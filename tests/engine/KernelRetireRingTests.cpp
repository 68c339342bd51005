#include "engine/KernelRetireRing.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
    /** Kernels tagged by their length field, so the tests can tell them apart. */
    std::vector<FirKernel*> makeKernels (int count)
    {
        std::vector<FirKernel*> kernels;
        for (int i = 0; i < count; ++i)
        {
            kernels.push_back (new FirKernel());
            kernels.back()->length = i;
        }
        return kernels;
    }

    std::vector<FirKernel*> drain (KernelRetireRing& ring)
    {
        std::vector<FirKernel*> out;
        while (auto* k = ring.pop())
            out.push_back (k);
        return out;
    }

    void deleteAllOf (const std::vector<FirKernel*>& kernels)
    {
        for (auto* k : kernels)
            delete k;
    }
}

TEST (KernelRetireRing, HoldsOneHundredTwentySevenKernelsInOrder)
{
    KernelRetireRing ring;
    const auto kernels = makeKernels (127);

    for (auto* k : kernels)
        EXPECT_TRUE (ring.push (k));
    EXPECT_EQ (ring.getNumHeld(), 0);

    EXPECT_EQ (drain (ring), kernels);
    EXPECT_EQ (ring.pop(), nullptr);
    deleteAllOf (kernels);
}

TEST (KernelRetireRing, KernelMeetingAFullRingIsHeldAndQueuedLaterInOrder)
{
    KernelRetireRing ring;
    const auto kernels = makeKernels (140);

    for (auto* k : kernels)
        EXPECT_TRUE (ring.push (k));
    EXPECT_EQ (ring.getNumHeld(), 13);

    // The consumer takes a few; the next push queues the oldest held kernels
    // before the new one, which has to wait behind them.
    auto received = std::vector<FirKernel*> { ring.pop(), ring.pop(), ring.pop() };
    auto* late = new FirKernel();
    EXPECT_TRUE (ring.push (late));
    EXPECT_EQ (ring.getNumHeld(), 11);

    // Draining and retrying from the producer side brings out everything exactly once.
    for (int round = 0; round < 3; ++round)
    {
        for (auto* k : drain (ring))
            received.push_back (k);
        ring.retryHeld();
    }

    auto expected = kernels;
    expected.push_back (late);
    EXPECT_EQ (received, expected);
    EXPECT_EQ (ring.getNumHeld(), 0);
    deleteAllOf (received);
}

TEST (KernelRetireRing, RefusesOnlyWhenRingAndHoldingAreaAreFullAndLeavesTheKernelWithTheCaller)
{
    KernelRetireRing ring;
    const int capacity = KernelRetireRing::numSlots - 1 + KernelRetireRing::numHeld;
    const auto kernels = makeKernels (capacity);
    for (auto* k : kernels)
        EXPECT_TRUE (ring.push (k));

    auto extra = std::make_unique<FirKernel>();
    EXPECT_FALSE (ring.push (extra.get()));   // still ours: freed by unique_ptr
    EXPECT_TRUE (ring.push (nullptr));         // nothing to queue

    // Destruction of the ring frees every kernel it still queues or holds.
}

TEST (KernelRetireRing, DeleteAllEmptiesRingAndHoldingArea)
{
    KernelRetireRing ring;
    for (auto* k : makeKernels (200))
        ring.push (k);

    ring.deleteAll();
    EXPECT_EQ (ring.pop(), nullptr);
    EXPECT_EQ (ring.getNumHeld(), 0);

    ring.push (new FirKernel());   // usable again afterwards; the destructor frees it
}

TEST (KernelRetireRingConcurrency, EveryKernelArrivesOnceAndInOrderAcrossThreads)
{
    constexpr int count = 20000;
    KernelRetireRing ring;
    const auto kernels = makeKernels (count);

    std::thread producer ([&]
    {
        for (auto* k : kernels)
            while (! ring.push (k))
                std::this_thread::yield();

        while (ring.getNumHeld() > 0)
        {
            ring.retryHeld();
            std::this_thread::yield();
        }
    });

    int received = 0;
    bool inOrder = true;
    while (received < count)
    {
        if (auto* k = ring.pop())
        {
            inOrder = inOrder && k->length == received;
            ++received;
            delete k;
        }
        else
        {
            std::this_thread::yield();
        }
    }

    producer.join();
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (received, count);
    EXPECT_EQ (ring.pop(), nullptr);
}
