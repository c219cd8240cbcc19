/*
 * Checks the torvix-render command-line tool from outside. Each test runs the binary at
 * TORVIX_RENDER_PATH in a forked child with its standard streams captured. Sox synthesises the
 * input WAV files into a temporary folder, and libsndfile reads the results back. Every output
 * channel of a file render must equal, bit for bit, the engine driven directly on that channel
 * alone with the same parameters. For bad command lines and unreadable or unwritable files, the
 * tool must exit with 1 or 2, print one stderr line and leave no file behind; other tests cover an
 * existing output, --help and --demo.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <sndfile.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/ftz.h"

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the XXXXXX with a unique suffix and creates the folder, so parallel tests never
// share one; the destructor removes the whole tree, files included.
struct TempDir {
    fs::path path;
    TempDir()
    {
        char pattern[] = "/tmp/torvix-render-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir()
    {
        fs::remove_all(path);
    }
    // Joins a name onto the folder, as in dir / "in.wav", and returns a plain string ready for
    // argv or sox.
    std::string operator/(const std::string &name) const
    {
        return (path / name).string();
    }
};

struct ToolRun {
    // Exit code when the child exited normally, otherwise -1 (for example when it was killed by a
    // signal).
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the tool with its standard streams captured in a folder of their own, so the folder
// the tool writes into holds only what the tool leaves there.
ToolRun run_tool(const std::vector<std::string> &args)
{
    TempDir streams;
    std::string out_path = streams / "stdout", err_path = streams / "stderr";
    // The child puts the tool's path in argv[0] and redirects stdout and stderr to truncated files
    // before execv; if exec fails, _exit(127) makes the parent see status 127.
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(TORVIX_RENDER_PATH));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Both files are read inside the return expression, before streams goes out of scope and
    // deletes them.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out_path), slurp(err_path)};
}

void make_sound(const std::string &path, const std::string &format, const std::string &synth)
{
    // -n gives sox a null input, so the synth effect alone makes the signal, written in the given
    // format.
    std::string command = "sox -R -n " + format + " " + path + " " + synth;
    ASSERT_EQ(system(command.c_str()), 0) << command;
}

struct Sound {
    SF_INFO info;
    std::vector<float> samples; // interleaved
};

Sound read_sound(const std::string &path)
{
    Sound sound = {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &sound.info);
    // On a failed open the failure is recorded and an empty Sound comes back; the frame-count
    // checks that follow then fail instead of reading garbage.
    if (!file) {
        ADD_FAILURE() << "cannot open " << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    // Holds frames times channels interleaved values; a stereo file of 100 frames gives 200
    // floats.
    sound.samples.resize((size_t)(sound.info.frames * sound.info.channels));
    EXPECT_EQ(sf_readf_float(file, sound.samples.data(), sound.info.frames), sound.info.frames);
    sf_close(file);
    return sound;
}

std::vector<float> channel_of(const Sound &sound, int channel)
{
    std::vector<float> out;
    // Steps by the channel count from the channel's offset: for stereo, channel 1 takes samples 1,
    // 3, 5 and so on.
    for (size_t i = (size_t)channel; i < sound.samples.size(); i += (size_t)sound.info.channels)
        out.push_back(sound.samples[i]);
    return out;
}

// The engine driven directly, the way a plug-in host would start it, over the whole channel
// in one call.
std::vector<float> render_directly(const std::vector<float> &input, int sample_rate,
                                   const float values[ENGINE_PARAMS])
{
    std::unique_ptr<Engine> engine(new Engine());
    engine_init(engine.get());
    // Parameters are set by index in the order the RenderCase comment lists them; then the sample
    // rate, and reset last, so the engine starts from a cleared state at that rate.
    for (size_t i = 0; i < ENGINE_PARAMS; ++i)
        engine_set_parameter(engine.get(), i, values[i]);
    engine_set_sample_rate(engine.get(), (float)sample_rate);
    engine_reset(engine.get());
    std::vector<float> output(input.size());
    const float *in = input.data();
    float *out = output.data();
    FtzGuard guard = ftz_enter();
    // The whole channel goes through in one call, bracketed by ftz_enter and ftz_leave, so the
    // tool's block-wise processing must give exactly the same samples.
    engine_process(engine.get(), &in, &out, input.size());
    ftz_leave(guard);
    return output;
}

size_t first_difference(const std::vector<float> &a, const std::vector<float> &b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // memcmp compares bits, so -0.0 and +0.0 count as different, and two NaNs with the same
        // bits count as equal.
        if (memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return i;
    }
    // SIZE_MAX means identical; otherwise the first differing index, or the shorter length when
    // one is a prefix of the other (sizes 5 and 7 that agree on 5 values give 5).
    return a.size() == b.size() ? SIZE_MAX : n;
}

std::set<std::string> names_in(const fs::path &folder)
{
    std::set<std::string> names;
    // Lists only the folder's top level, so a stray file must sit directly in it to be seen.
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

struct RenderCase {
    const char *name;
    const char *format; // sox output options of the input file
    const char *synth;  // sox effects that make its signal
    std::vector<std::string> options;
    float values[ENGINE_PARAMS]; // what the options mean: drive, tone, heat, mix, volume, bypass
    bool passes_input_through;   // bypassed from the first sample
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RenderCase &c, std::ostream *out)
{
    *out << c.name;
}

// Lengths are not multiples of the tool's block size, channels carry different signals so
// a swap shows, and each case sets other parameters so a mix-up of indices shows.
const RenderCase render_cases[] = {
    {"mono_44k1_int16_defaults",
     "-r 44100 -e signed-integer -b 16 -c 1",
     "synth 0.7 sine 220 gain -6",
     {},
     {50, 50, 50, 100, 100, 0},
     false},
    {"stereo_48k_float_driven",
     "-r 48000 -e floating-point -b 32 -c 2",
     "synth 0.6 sine 110 pinknoise gain -3",
     {"--drive", "85", "--tone", "20", "--heat", "70", "--mix", "60", "--volume", "150"},
     {85, 20, 70, 60, 150, 0},
     false},
    {"mono_96k_float_equals_form",
     "-r 96000 -e floating-point -b 32 -c 1",
     "synth 0.4 square 440 gain -12",
     {"--volume=30", "--tone=80", "--heat=0"},
     {50, 80, 0, 100, 30, 0},
     false},
    {"stereo_44k1_int16_bypassed",
     "-r 44100 -e signed-integer -b 16 -c 2",
     "synth 0.5 sine 330 whitenoise gain -6",
     {"--bypass", "1", "--drive", "100"},
     {100, 50, 50, 100, 100, 1},
     true},
};

class RenderTool : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTool, OutputEqualsTheEngineRunDirectly)
{
    const RenderCase &c = GetParam();
    TempDir dir;
    make_sound(dir / "in.wav", c.format, c.synth);
    std::vector<std::string> args = c.options;
    args.push_back(dir / "in.wav");
    args.push_back(dir / "out.wav");
    ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    Sound in = read_sound(dir / "in.wav");
    Sound out = read_sound(dir / "out.wav");
    // Every output is 32-bit float WAV, even for the 16-bit integer inputs.
    EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(out.info.samplerate, in.info.samplerate);
    ASSERT_EQ(out.info.channels, in.info.channels);
    ASSERT_EQ(out.info.frames, in.info.frames);
    // Each channel is compared with a fresh engine run on that channel alone, so the tool must
    // keep no state shared between channels.
    for (int channel = 0; channel < in.info.channels; ++channel) {
        std::vector<float> dry = channel_of(in, channel);
        std::vector<float> expected = render_directly(dry, in.info.samplerate, c.values);
        std::vector<float> got = channel_of(out, channel);
        size_t at = first_difference(got, expected);
        // Frame counts were asserted equal above, so a reported index lies inside both vectors;
        // gtest evaluates the streamed values only when the check fails.
        EXPECT_EQ(at, SIZE_MAX) << "channel " << channel << " differs at frame " << at << ": "
                                << got[at] << " instead of " << expected[at];
        // Bypass must pass the input through from the first sample, even with --drive 100 also
        // given.
        if (c.passes_input_through) {
            EXPECT_EQ(first_difference(got, dry), SIZE_MAX) << "channel " << channel;
        }
    }
}

// The lambda names each instance after its case, so the names must stay valid test-name
// identifiers.
INSTANTIATE_TEST_SUITE_P(Files, RenderTool, testing::ValuesIn(render_cases),
                         [](const testing::TestParamInfo<RenderCase> &info) {
                             return std::string(info.param.name);
                         });

struct ErrorCase {
    const char *name;
    std::vector<std::string> args; // {in}, {out}, {dir} stand for paths in the test folder
    const char *message;           // part of the one-line report
    // 1 for files that cannot be read or written, 2 for a command line the tool refuses.
    int status;
};

void PrintTo(const ErrorCase &c, std::ostream *out)
{
    *out << c.name;
}

const ErrorCase error_cases[] = {
    {"missing_input", {"{dir}/missing.wav", "{out}"}, "cannot read", 1},
    {"input_not_a_sound", {"{dir}/notes.txt", "{out}"}, "cannot read", 1},
    {"output_folder_missing", {"{in}", "{dir}/no/out.wav"}, "cannot write", 1},
    {"unknown_option", {"--gain", "3", "{in}", "{out}"}, "unknown option --gain", 2},
    {"missing_value", {"{in}", "{out}", "--drive"}, "--drive needs a value", 2},
    {"drive_above_range",
     {"--drive", "100.5", "{in}", "{out}"},
     "--drive must be between 0 and 100",
     2},
    {"volume_above_range",
     {"--volume=201", "{in}", "{out}"},
     "--volume must be between 0 and 200",
     2},
    {"negative_mix", {"--mix", "-1", "{in}", "{out}"}, "--mix must be between 0 and 100", 2},
    {"value_not_a_number", {"--tone", "bright", "{in}", "{out}"}, "--tone must be between", 2},
    {"value_nan", {"--heat", "nan", "{in}", "{out}"}, "--heat must be between", 2},
    {"value_with_trailing_text", {"--drive", "50%", "{in}", "{out}"}, "--drive must be", 2},
    {"bypass_not_a_toggle", {"--bypass", "0.5", "{in}", "{out}"}, "--bypass must be 0 or 1", 2},
    {"one_path", {"{in}"}, "expected IN.wav and OUT.wav", 2},
    {"three_paths", {"{in}", "{out}", "{dir}/more.wav"}, "expected IN.wav and OUT.wav", 2},
    {"no_arguments", {}, "expected IN.wav and OUT.wav", 2},
    {"demo_with_files", {"--demo", "{dir}", "{in}"}, "--demo takes only a folder", 2},
};

std::string expand(std::string arg, const TempDir &dir)
{
    // Replaces the first occurrence of each placeholder; "{dir}/missing.wav" becomes the test
    // folder's path followed by "/missing.wav".
    const std::pair<const char *, std::string> names[] = {
        {"{in}", dir / "in.wav"}, {"{out}", dir / "out.wav"}, {"{dir}", dir.path.string()}};
    for (const auto &name : names) {
        size_t at = arg.find(name.first);
        if (at != std::string::npos)
            arg.replace(at, strlen(name.first), name.second);
    }
    return arg;
}

class RenderToolError : public testing::TestWithParam<ErrorCase> {};

TEST_P(RenderToolError, ReportsOneLineAndWritesNothing)
{
    const ErrorCase &c = GetParam();
    TempDir dir;
    // The input and the text file exist in every case, so a case fails only for the reason it
    // names.
    make_sound(dir / "in.wav", "-r 48000 -c 1", "synth 0.1 sine 440");
    std::ofstream(dir / "notes.txt") << "not a sound file\n";
    std::vector<std::string> args;
    for (const std::string &arg : c.args)
        args.push_back(expand(arg, dir));

    ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    // rfind at position 0 is a prefix test: the report must start with the tool's name.
    EXPECT_EQ(run.err.rfind("torvix-render: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Exactly one newline, and that one last, means a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    // Nothing beyond the two prepared files may remain: no partial out.wav and no temporary file.
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"in.wav", "notes.txt"}));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, RenderToolError, testing::ValuesIn(error_cases),
                         [](const testing::TestParamInfo<ErrorCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(RenderToolFailure, LeavesAnExistingOutputUntouched)
{
    TempDir dir;
    std::ofstream(dir / "notes.txt") << "not a sound file\n";
    std::ofstream(dir / "out.wav") << "previous render";
    // The input is not a sound, so the run fails; the existing out.wav must keep its bytes, so the
    // tool must not open the output before the input has been read.
    ToolRun run = run_tool({dir / "notes.txt", dir / "out.wav"});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(slurp(dir / "out.wav"), "previous render");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"notes.txt", "out.wav"}));
}

TEST(RenderToolHelp, PrintsUsageAndSucceeds)
{
    ToolRun run = run_tool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: torvix-render", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(RenderToolDemo, WritesAudibleFiniteFilesThatDifferByDrive)
{
    TempDir dir;
    std::string folder = dir / "demo"; // not there yet: the tool creates it
    ToolRun run = run_tool({"--demo", folder});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // std::set iterates in sorted order, so renders is indexed by sorted name, not in the order
    // written here.
    const std::set<std::string> names = {"demo-dry.wav", "demo-clean.wav", "demo-drive-25.wav",
                                         "demo-drive-60.wav", "demo-drive-100.wav"};
    EXPECT_EQ(names_in(folder), names);

    std::vector<std::vector<float>> renders;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Sound sound = read_sound(folder + "/" + name);
        EXPECT_EQ(sound.info.samplerate, 48000);
        EXPECT_EQ(sound.info.channels, 1);
        // At least two seconds at 48 kHz, and a peak above 0.05, so each file is audible and more
        // than a click.
        EXPECT_GE(sound.info.frames, 2 * 48000);
        double peak = 0.0;
        bool finite = true;
        for (float s : sound.samples) {
            finite = finite && isfinite(s);
            peak = std::max(peak, (double)fabsf(s));
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 0.05);
        renders.push_back(sound.samples);
    }
    // Every pair must differ, so each render shows the effect of its own settings.
    for (size_t i = 0; i < renders.size(); ++i) {
        for (size_t j = i + 1; j < renders.size(); ++j)
            EXPECT_NE(renders[i], renders[j]) << i << " and " << j;
    }

    // The same phrase on every run, so renders can be compared across builds.
    TempDir again;
    // A second run into another folder must give byte-identical files.
    ASSERT_EQ(run_tool({"--demo", again.path.string()}).status, 0);
    for (const std::string &name : names)
        EXPECT_TRUE(slurp(folder + "/" + name) == slurp(again / name)) << name;
}

} // namespace
