#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A tooltip window that shows only the current language's half of each
    bilingual hint (see pickBilingualHalf). The main panel owns one exactly
    while hints are on. Message thread only.
*/
class LangTooltipWindow : public juce::TooltipWindow
{
public:
    using juce::TooltipWindow::TooltipWindow;

    juce::String getTipFor (juce::Component&) override;
};
