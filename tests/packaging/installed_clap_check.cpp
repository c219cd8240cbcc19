// Loads an installed CLAP module the way a host does and makes one block of sound with it: the
// check the packaging tests run against the module where the package put it. Prints what it
// found; exits non-zero on the first failure.
// usage: installed_clap_check MODULE_FILE [VERSION]
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "tests/clap/host.h"

// Checks that the module's factory lists one plug-in whose descriptor names the vendor and, when a
// version is passed, that version. It then makes an instance at 48 kHz, runs one 512-sample block
// of a 440 Hz sine through it, and wants finite output with a peak above 0.01. Each check goes
// through fail, which prints its reason and returns 1, so any failed check ends the program with
// status 1 and a wrong argument count with 2.
static int fail(const char *what)
{
    fprintf(stderr, "installed_clap_check: %s\n", what);
    return 1;
}

static int check_processing(ClapHostModule *module)
{
    ClapTestHost host;
    clap_test_host_init(&host);
    ClapHostPlugin instance;
    if (!clap_host_create(module, &host, &instance) || !clap_host_start(&instance, 48000.0)) {
        // Destroyed whichever of the two steps failed, before returning.
        clap_host_destroy(&instance);
        return fail("the plug-in cannot be created and started");
    }
    std::vector<float> input(512), output(512);
    // 6.2831853 is 2π: 512 samples at 48000 Hz hold about 4.7 cycles of a 440 Hz sine of amplitude
    // 0.5.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * sinf(6.2831853f * 440.0f * (float)i / 48000.0f);
    const float *inputs[1] = {input.data()};
    float *outputs[1] = {output.data()};
    clap_process_status status =
        clap_host_process(&instance, inputs, outputs, 1, (uint32_t)input.size());
    // Released before the status is looked at, so each return below leaves no instance behind.
    clap_host_destroy(&instance);
    if (status != CLAP_PROCESS_CONTINUE)
        return fail("processing failed");
    float peak = 0.0f;
    for (float sample : output) {
        if (!isfinite(sample))
            return fail("the plug-in made a sample that is not finite");
        peak = fmaxf(peak, fabsf(sample));
    }
    // 0.01 is 2% of the input's 0.5 amplitude, so silence or near-silence fails.
    return peak > 0.01f ? 0 : fail("the plug-in made no sound from a sine");
}

static int check_module(ClapHostModule *module, const char *version)
{
    if (module->factory->get_plugin_count(module->factory) != 1)
        return fail("the factory does not list its one plug-in");
    const clap_plugin_descriptor_t *descriptor =
        module->factory->get_plugin_descriptor(module->factory, 0);
    if (descriptor == nullptr || descriptor->vendor == nullptr ||
        strcmp(descriptor->vendor, "Vantle.AUDIO") != 0)
        return fail("the descriptor does not name Vantle.AUDIO");
    if (version != nullptr &&
        (descriptor->version == nullptr || strcmp(descriptor->version, version) != 0))
        return fail("the descriptor carries another version");
    printf("loaded %s %s\n", descriptor->name, descriptor->version);
    return check_processing(module);
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: installed_clap_check MODULE_FILE [VERSION]\n");
        return 2;
    }
    ClapHostModule module;
    if (!clap_host_load(&module, argv[1]))
        return fail("the module does not load");
    int status = check_module(&module, argc == 3 ? argv[2] : nullptr);
    // Unloaded whatever check_module returned.
    clap_host_unload(&module);
    return status;
}
