/*
 * Keeps, per parameter index, whether a change gesture is open and how many begin() calls await
 * their end(), learning openness from the parameters' own gesture callbacks so gestures begun
 * elsewhere count too. begin() raises the beginning flag around beginChangeGesture, so the
 * callback it triggers marks the gesture as opened here; end() closes only such gestures, and only
 * after the last joined begin. Holds sit in a list keyed by id, which endHoldsOn searches.
 */
#include "ChangeGestures.h"

#include <algorithm>
#include <utility>

ChangeGestures::ChangeGestures (juce::AudioProcessor& p)
    : processor (p), states ((size_t) p.getParameters().size())
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

ChangeGestures::~ChangeGestures()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

ChangeGestures::State* ChangeGestures::stateOf (const juce::AudioProcessorParameter& p)
{
    const int index = p.getParameterIndex();
    // A parameter whose index lies outside the states sized at construction gets null, and the
    // callers then do nothing.
    return index >= 0 && index < (int) states.size() ? &states[(size_t) index] : nullptr;
}

const ChangeGestures::State* ChangeGestures::stateOf (const juce::AudioProcessorParameter& p) const
{
    const int index = p.getParameterIndex();
    return index >= 0 && index < (int) states.size() ? &states[(size_t) index] : nullptr;
}

bool ChangeGestures::isOpen (const juce::AudioProcessorParameter& p) const
{
    const auto* s = stateOf (p);
    return s != nullptr && s->open;
}

void ChangeGestures::parameterGestureChanged (int parameterIndex, bool starting)
{
    if (parameterIndex < 0 || parameterIndex >= (int) states.size())
        return;

    auto& s = states[(size_t) parameterIndex];
    s.open = starting;
    // A gesture reported outside begin(), such as one the framework began, is joined but never
    // closed by end(); an ending callback clears both flags.
    s.openedHere = starting && beginning;
}

void ChangeGestures::begin (juce::AudioProcessorParameter& p)
{
    auto* s = stateOf (p);

    if (s == nullptr)
        return;

    ++s->begins;

    if (! s->open)
    {
        // The setter puts beginning back to false once beginChangeGesture returns, so only the
        // callback raised inside it is taken as ours.
        const juce::ScopedValueSetter<bool> opening (beginning, true);
        p.beginChangeGesture();
    }
}

void ChangeGestures::end (juce::AudioProcessorParameter& p)
{
    auto* s = stateOf (p);

    // An end with no begin pending is ignored, so begins never goes below zero.
    if (s == nullptr || s->begins == 0)
        return;

    // Two drags begin on one parameter: begins is 2; the first end leaves 1 and nothing happens,
    // the second reaches 0 and closes the gesture.
    if (--s->begins == 0 && s->open && s->openedHere)
        p.endChangeGesture();
}

void ChangeGestures::write (juce::AudioProcessorParameter& p, float normalised)
{
    if (isOpen (p))
    {
        p.setValueNotifyingHost (normalised);
        return;
    }

    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

//==============================================================================
ChangeGestures::Hold::Hold (ChangeGestures& o, std::vector<const juce::AudioProcessorParameter*> parameters,
                            std::function<void()> endEarly)
    : owner (&o), id (o.nextHoldId++)
{
    // Ids come from a counter starting at 1, so each is unique and 0 marks a released or
    // moved-from Hold.
    o.holds.push_back ({ id, std::move (parameters), std::move (endEarly) });
}

ChangeGestures::Hold::Hold (Hold&& other) noexcept
    : owner (std::exchange (other.owner, nullptr)), id (std::exchange (other.id, 0))
{
}

ChangeGestures::Hold& ChangeGestures::Hold::operator= (Hold&& other) noexcept
{
    if (this != &other)
    {
        // The registration this Hold already has is dropped first; otherwise its entry would stay
        // in the list with nothing left to remove it.
        release();
        owner = std::exchange (other.owner, nullptr);
        id = std::exchange (other.id, 0);
    }

    return *this;
}

ChangeGestures::Hold::~Hold()
{
    release();
}

void ChangeGestures::Hold::release()
{
    if (owner == nullptr)
        return;

    auto& list = owner->holds;
    list.erase (std::remove_if (list.begin(), list.end(), [this] (const HoldEntry& h) { return h.id == id; }), list.end());
    owner = nullptr;
    id = 0;
}

void ChangeGestures::endHoldsOn (const juce::AudioProcessorParameter& p)
{
    // Each ending drag may release other holds, or register new ones: the
    // list is searched afresh after every call, and a hold leaves it before
    // its endEarly runs, so it runs once.
    for (;;)
    {
        const auto found = std::find_if (holds.begin(), holds.end(), [&p] (const HoldEntry& h)
        {
            return std::find (h.parameters.begin(), h.parameters.end(), &p) != h.parameters.end();
        });

        if (found == holds.end())
            return;

        auto endEarly = std::move (found->endEarly);
        holds.erase (found);

        if (endEarly != nullptr)
            endEarly();
    }
}
