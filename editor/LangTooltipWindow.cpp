/*
 * Shows only the current language's half of each tooltip.
 */
#include "LangTooltipWindow.h"

#include "LanguageText.h"
#include "UserSettings.h"

juce::String LangTooltipWindow::getTipFor (juce::Component& c)
{
    return pickBilingualHalf (juce::TooltipWindow::getTipFor (c), isEnglish());
}
