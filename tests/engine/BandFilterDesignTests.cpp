#include <gtest/gtest.h>

#include "engine/BandFilterDesign.h"

TEST (BandFilterDesign, Placeholder)
{
    EXPECT_EQ (designBandFilter (BandParams {}, 48000.0).numSections, 0);
}
