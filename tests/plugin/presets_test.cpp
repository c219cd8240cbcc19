// The preset table's rows: values the plug-in would accept unchanged, and names and keys that
// the generated preset files can carry as they are (file names, Turtle and XML text, URIs).
#include <ctype.h>
#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "plugin/presets.h"

namespace {

// Printable ASCII without the characters Turtle strings and XML attributes would need escaped,
// nor (where they name files) those Windows refuses in file names.
const char text_specials[] = "\"\\<>&";
const char file_name_specials[] = "\"\\<>&'/:*?|";

bool plain_text(const char *text, const char *specials)
{
    for (; *text != '\0'; ++text) {
        if (*text < 0x20 || *text > 0x7E || strchr(specials, *text) != nullptr)
            return false;
    }
    return true;
}

bool key_text(const char *key)
{
    for (const char *c = key; *c != '\0'; ++c) {
        if (!(islower((unsigned char)*c) || isdigit((unsigned char)*c) || *c == '-'))
            return false;
    }
    return *key != '\0';
}

TEST(PresetTable, EveryValueIsOneThePluginKeepsAsItIs)
{
    for (const PresetInfo &preset : PresetTable) {
        SCOPED_TRACE(preset.name);
        for (size_t i = 0; i < PARAM_COUNT; ++i)
            EXPECT_EQ(param_sanitize(i, preset.values[i]), (double)preset.values[i])
                << ParameterTable[i].key;
        EXPECT_EQ(preset.values[PARAM_BYPASS], 0.0f) << "a factory preset that bypasses";
    }
}

TEST(PresetTable, NamesAndKeysAreUniqueAndSafeInEveryGeneratedFile)
{
    std::set<std::string> names, keys;
    for (const PresetInfo &preset : PresetTable) {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(names.insert(preset.name).second) << "name used twice";
        EXPECT_TRUE(keys.insert(preset.key).second) << "key used twice";
        EXPECT_TRUE(key_text(preset.key)) << preset.key;
        EXPECT_TRUE(plain_text(preset.name, file_name_specials));
        EXPECT_TRUE(plain_text(preset.description, text_specials)) << preset.description;
        EXPECT_LT(strlen(preset.name), 64u); // hosts show preset names in 64-unit fields
    }
}

} // namespace
