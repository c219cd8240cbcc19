// Loads an installed VST 3 module the way a host does and makes one block of sound with it:
// the check the packaging tests run against the module where the installer or the package put
// it. Prints what it found; exits non-zero on the first failure.
// usage: installed_vst3_check MODULE_FILE [VERSION]
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "tests/vst3/host.h"

static int fail(const char *what)
{
    fprintf(stderr, "installed_vst3_check: %s\n", what);
    return 1;
}

static bool block_is_sound(const std::vector<float> &output)
{
    float peak = 0.0f;
    for (float sample : output) {
        if (!isfinite(sample))
            return false;
        peak = fmaxf(peak, fabsf(sample));
    }
    return peak > 0.01f;
}

static int check_processing(HostModule *module)
{
    HostProcessor processor;
    if (!host_processor_create(module, &processor))
        return fail("the processor cannot be created");
    host_processor_start(&processor, 48000.0);
    std::vector<float> input(512), output(512);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * sinf(6.2831853f * 440.0f * (float)i / 48000.0f);
    host_process(&processor, input.data(), output.data(), (int32_t)input.size());
    host_processor_destroy(&processor);
    return block_is_sound(output) ? 0 : fail("the processor made no sound from a sine");
}

static int check_module(HostModule *module, const char *version)
{
    IPluginFactory3 *factory = module->factory;
    PFactoryInfo info;
    if (factory->vtbl->getFactoryInfo(factory, &info) != host_result.ok ||
        strcmp(info.vendor, "Vantle.AUDIO") != 0)
        return fail("the factory does not name Vantle.AUDIO");
    PClassInfo2 processor_class;
    if (factory->vtbl->countClasses(factory) != 2 ||
        factory->vtbl->getClassInfo2(factory, 0, &processor_class) != host_result.ok)
        return fail("the factory does not list its two classes");
    if (version != nullptr && strcmp(processor_class.version, version) != 0)
        return fail("the processor class carries another version");
    printf("loaded %s %s\n", processor_class.name, processor_class.version);
    return check_processing(module);
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: installed_vst3_check MODULE_FILE [VERSION]\n");
        return 2;
    }
    HostModule module;
    if (!host_module_load(&module, argv[1]))
        return fail("the module does not load");
    int status = check_module(&module, argc == 3 ? argv[2] : nullptr);
    host_module_unload(&module);
    return status;
}
