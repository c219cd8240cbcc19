// The factory presets' level match: on the demo phrase each preset comes out within 1.5 dB of
// the bypassed signal (RMS over the whole phrase), unless it is a boost by design and says so
// in its description. A change of the engine or of a preset that breaks the match fails here.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/presets.h"
#include "tools/measure/measure.h"
#include "tools/render/demo.h"

namespace {

const double level_tolerance_db = 1.5;

std::vector<float> demo_phrase()
{
    std::vector<float> phrase(demo_frames());
    demo_synthesise(phrase.data());
    return phrase;
}

TEST(PresetLevels, EachPresetMatchesTheBypassedLevelOrIsADeclaredBoost)
{
    std::vector<float> phrase = demo_phrase();
    for (const PresetInfo &preset : PresetTable) {
        SCOPED_TRACE(preset.name);
        double difference = measure_loudness_difference(preset.values, phrase);
        ASSERT_TRUE(isfinite(difference));
        if (preset.boost) {
            EXPECT_GT(difference, level_tolerance_db);
            EXPECT_NE(std::string(preset.description).find("boost"), std::string::npos)
                << "a boost preset's description must say it is one";
        } else {
            EXPECT_LE(fabs(difference), level_tolerance_db) << difference << " dB";
        }
    }
}

// The measure itself: the engine at unity settings with drive 0 is close to the bypassed
// level, and doubling the volume control's gain shows up as a louder phrase, so the test
// above cannot pass with a loudness measure that sees nothing.
TEST(PresetLevels, TheMeasureSeesVolumeChanges)
{
    std::vector<float> phrase = demo_phrase();
    float values[PARAM_COUNT];
    param_defaults(values);
    values[PARAM_VOLUME] = 50.0f;
    double quiet = measure_loudness_difference(values, phrase);
    values[PARAM_VOLUME] = 150.0f;
    double loud = measure_loudness_difference(values, phrase);
    EXPECT_GT(loud - quiet, 6.0);
}

} // namespace
