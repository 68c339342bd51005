#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/** Runs the message loop until something has happened, not for a fixed time:
    a loaded machine may deliver a timer or a posted message late, and a test
    that only waits a few milliseconds then reads a stale state. Message thread only. */
namespace messageloop
{
    /** Dispatches messages until the condition holds or the timeout (generous, for
        a loaded machine) runs out; returns the condition's last value. */
    inline bool dispatchUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return condition();

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }

    /** Dispatches every message posted before this call (the queue is first in, first out). */
    inline bool dispatchPending (int timeoutMs = 10000)
    {
        auto reached = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([reached] { *reached = true; });
        return dispatchUntil ([reached] { return *reached; }, timeoutMs);
    }
}
