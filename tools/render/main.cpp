// torvix-render: renders sound files through the overdrive offline.
// Exit status: 0 done, 1 the render failed, 2 the command line was wrong.

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/render/demo_files.h"
#include "tools/render/output.h"
#include "tools/render/render.h"

// Success returns 0 directly; these are the two failure statuses main uses.
enum { EXIT_RENDER_FAILED = 1, EXIT_USAGE = 2 };

// values_given records whether any parameter option appeared, so --demo can reject them; paths
// holds at most IN and OUT.
typedef struct Arguments {
    float values[PARAM_COUNT];
    int values_given;
    const char *demo_folder;
    const char *paths[2];
    int path_count;
    int help;
} Arguments;

// One line per parameter, from the parameter table: "  --drive D    0 to 100, default 50".
static void print_parameter_options(FILE *out)
{
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const ParameterInfo *info = &ParameterTable[i];
        char option[16];
        // The placeholder is the key's first letter in upper case, e.g. "drive" gives "--drive D";
        // snprintf cuts the text to 15 characters.
        snprintf(option, sizeof option, "--%s %c", info->key, info->key[0] - 'a' + 'A');
        // Toggles print their two allowed values instead of a range.
        if (info->toggle)
            fprintf(out, "  %-12s %g or %g, default %g\n", option, info->min, info->max,
                    info->default_value);
        else
            fprintf(out, "  %-12s %g to %g, default %g\n", option, info->min, info->max,
                    info->default_value);
    }
}

static void print_usage(FILE *out)
{
    fputs("usage: torvix-render [options] IN.wav OUT.wav\n"
          "       torvix-render --demo DIR\n"
          "\n"
          "Runs every channel of IN.wav through the overdrive at the file's sample rate and\n"
          "writes OUT.wav as 32-bit float with the same rate and channels. OUT.wav appears\n"
          "only when the render is complete.\n"
          "\n"
          "options (plain values, as on the pedal; mix 0 is dry, 100 fully processed):\n",
          out);
    print_parameter_options(out);
    fputs("  --demo DIR   write a synthesised guitar riff (demo-dry.wav) and its renders at\n"
          "               drive 0 (demo-clean.wav), 25, 60 and 100 (demo-drive-N.wav) into DIR\n"
          "  --help       show this help\n"
          "\n"
          "exit status: 0 done, 1 render failed, 2 bad command line\n",
          out);
}

// "--drive" → its parameter index, or -1. The option names are the parameters' state keys.
static int find_parameter(const char *name, size_t length)
{
    // length covers the option name only, without any "=value" part.
    if (length < 2 || strncmp(name, "--", 2) != 0)
        return -1;
    for (int i = 0; i < PARAM_COUNT; ++i) {
        const char *key = ParameterTable[i].key;
        // Comparing lengths first stops a prefix such as "--dr" from matching "drive".
        if (strlen(key) == length - 2 && strncmp(name + 2, key, length - 2) == 0)
            return i;
    }
    return -1;
}

static int parse_value(int index, const char *text, float *value, RenderError *error)
{
    const ParameterInfo *info = &ParameterTable[index];
    char *end;
    errno = 0;
    double v = strtod(text, &end);
    // The whole text must parse to a finite number, so "12abc", an empty string, "inf" and "nan"
    // are all rejected.
    int is_number = end != text && *end == '\0' && isfinite(v);
    if (info->toggle) {
        // Toggles accept exactly 0 or 1, though "1.0" also passes since only the value is checked.
        if (!is_number || (v != 0.0 && v != 1.0))
            return render_fail(error, "--%s must be 0 or 1", info->key);
    } else if (!is_number || v < info->min || v > info->max) {
        return render_fail(error, "--%s must be between %g and %g", info->key, info->min,
                           info->max);
    }
    *value = (float)v;
    return 0;
}

// Takes the option at argv[*i] ("--name value" or "--name=value"), advancing *i past its value.
static int parse_option(int argc, char **argv, int *i, Arguments *args, RenderError *error)
{
    const char *arg = argv[*i];
    const char *equals = strchr(arg, '=');
    size_t name_length = equals ? (size_t)(equals - arg) : strlen(arg);
    // Help is recognised only without "="; "--help=x" falls through and fails as an unknown
    // option.
    if (!equals && (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0)) {
        args->help = 1;
        return 0;
    }
    // Matching exactly six characters keeps "--demofoo" from counting as --demo.
    int is_demo = name_length == 6 && strncmp(arg, "--demo", 6) == 0;
    int index = is_demo ? -1 : find_parameter(arg, name_length);
    if (!is_demo && index < 0)
        return render_fail(error, "unknown option %.*s (see --help)", (int)name_length, arg);

    const char *value = equals ? equals + 1 : nullptr;
    if (!value) {
        if (*i + 1 >= argc)
            return render_fail(error, "%s needs a value", arg);
        // Advancing *i makes the caller's loop skip the consumed value, as in "--drive 30".
        value = argv[++*i];
    }
    if (is_demo) {
        if (*value == '\0')
            return render_fail(error, "--demo needs a folder");
        args->demo_folder = value;
        return 0;
    }
    args->values_given = 1;
    return parse_value(index, value, &args->values[index], error);
}

static int parse_arguments(int argc, char **argv, Arguments *args, RenderError *error)
{
    // Zeroing clears the counters, flags and pointers; param_defaults then fills every parameter.
    memset(args, 0, sizeof *args);
    param_defaults(args->values);
    int only_paths = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // After "--" every argument is a path, so file names beginning with '-' can be given.
        if (!only_paths && strcmp(arg, "--") == 0) {
            only_paths = 1;
        } else if (!only_paths && arg[0] == '-' && arg[1] != '\0') {
            if (parse_option(argc, argv, &i, args, error) != 0)
                return -1;
        } else if (args->path_count < 2) {
            args->paths[args->path_count++] = arg;
        } else {
            return render_fail(error, "expected IN.wav and OUT.wav, got more (see --help)");
        }
    }
    // Help skips the checks below, so "--help" succeeds whatever else is on the line.
    if (args->help)
        return 0;
    // --demo excludes both paths and parameter options; otherwise exactly two paths are required.
    if (args->demo_folder) {
        if (args->path_count > 0 || args->values_given)
            return render_fail(error, "--demo takes only a folder (see --help)");
    } else if (args->path_count != 2) {
        return render_fail(error, "expected IN.wav and OUT.wav (see --help)");
    }
    return 0;
}

static int render_one(const Arguments *args, RenderError *error)
{
    const char *out_path = args->paths[1];
    const char *slash = strrchr(out_path, '/');
    Progress progress;
    // The progress label is the output's file name without its folder.
    progress_begin(&progress, slash ? slash + 1 : out_path);
    int result = render_file(args->paths[0], out_path, args->values, &progress, error);
    progress_end(&progress);
    return result;
}

int main(int argc, char **argv)
{
    Arguments args;
    RenderError error;
    if (parse_arguments(argc, argv, &args, &error) != 0) {
        fprintf(stderr, "torvix-render: %s\n", error.message);
        return EXIT_USAGE;
    }
    if (args.help) {
        print_usage(stdout);
        return 0;
    }
    // Installed after parsing and before any output file can be opened.
    output_install_signal_cleanup();
    int result =
        args.demo_folder ? demo_write_files(args.demo_folder, &error) : render_one(&args, &error);
    if (result != 0) {
        fprintf(stderr, "torvix-render: %s\n", error.message);
        return EXIT_RENDER_FAILED;
    }
    return 0;
}
