// Identifiers the plug-in publishes. Hosts store sessions and presets under them, so they
// never change.
#pragma once

#define TORVIX_LV2_URI                "https://vantle.audio/torvix-overdrive"
#define TORVIX_LV2_STATE_PROPERTY_URI TORVIX_LV2_URI "#state_data"
