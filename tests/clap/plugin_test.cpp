// The CLAP module reached only through its exported entry, as a host reaches it: the factory,
// every extension, processing compared bit for bit with the VST 3 processor, the saved state in
// both directions between the formats, stereo as two linked mono engines, and many instances
// that leave nothing behind.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/params.h"
#include "plugin/presets.h"
#include "tests/clap/host.h"
#include "tests/plugin/typed_texts.h"
#include "tests/presets/fixture.h"
#include "tests/vst3/host.h"

#ifndef _WIN32
#include <dirent.h>
#endif

namespace {

// Every activation and the VST 3 processor use this rate, so 48000 frames make one second and a
// block of 480 frames makes a hundredth of one, which the counts in the sleep tests rely on.
const double rate = 48000.0;

// A guitar-like test signal: a decaying pluck with some noise, loud enough to clip.
std::vector<float> test_signal(size_t frames, uint32_t seed)
{
    // The signal depends only on frames and seed, so two calls with the same arguments give
    // identical samples; tests that compare renders bit for bit rely on that.
    std::vector<float> signal(frames);
    // The seed is multiplied by an odd constant, which is one-to-one modulo 2^32, so different
    // seeds start the noise from different states; seeds 1 and 7 feed the left and right channels
    // with unrelated noise.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < frames; ++i) {
        // Each sample advances a 32-bit linear congruential state, wrapping on overflow as
        // unsigned arithmetic does.
        state = state * 1664525u + 1013904223u;
        // Sixteen bits taken above the lowest eight are scaled into [0, 1) and shifted to [-0.5,
        // 0.5), so the noise term adds at most 0.025 either way.
        float noise = (float)((state >> 8) & 0xFFFF) / 65536.0f - 0.5f;
        // The sine's step grows with the seed (0.031 per frame at seed 0, 0.124 at seed 3), and
        // the envelope restarts at 1 every 4096 frames because of i % 4096, then decays with a
        // 1500-frame time constant: a new pluck every 4096 frames.
        float pluck =
            sinf((float)i * 0.031f * (float)(seed + 1)) * expf(-(float)(i % 4096) / 1500.0f);
        // The pluck is scaled to 0.7, so a sample stays within about ±0.725.
        signal[i] = 0.7f * pluck + 0.05f * noise;
    }
    return signal;
}

// Tests name parameters by table row, but a CLAP instance is addressed by id, and the id it
// answers to is the row's VST 3 id, as the parameter-table test checks.
clap_id id_of(size_t row)
{
    return ParameterTable[row].vst3_id;
}

// Each test gets a freshly loaded module and a fresh test host; an instance exists only after
// create(), so the factory tests can run against the module with no instance at all.
class ClapModuleTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The module path is streamed into the failure message, so a missing build product shows
        // where it was looked for.
        ASSERT_TRUE(clap_host_load(&module, clap_host_module_path())) << clap_host_module_path();
        clap_test_host_init(&host);
    }
    void TearDown() override
    {
        // The instance is destroyed before the module is unloaded, because its code and data live
        // in that module.
        clap_host_destroy(&instance);
        clap_host_unload(&module);
    }
    void create()
    {
        // As with any fatal gtest assertion in a helper, a failure here leaves only create(), not
        // the calling test, and the test's own later assertions report what follows.
        ASSERT_TRUE(clap_host_create(&module, &host, &instance));
    }

    ClapHostModule module;
    ClapTestHost host;
    ClapHostPlugin instance;
};

// ---- Entry and factory ---------------------------------------------------------------------------

TEST_F(ClapModuleTest, FactoryDescribesOnePlugin)
{
    // Only the exact plugin-factory id is answered; an unknown id and a factory id with a
    // different version suffix both give nullptr.
    EXPECT_EQ(module.entry->get_factory("nonsense"), nullptr);
    EXPECT_EQ(module.entry->get_factory("clap.plugin-factory/2"), nullptr);
    ASSERT_EQ(module.factory->get_plugin_count(module.factory), 1u);
    // Index 1 lies past the single descriptor and is refused.
    EXPECT_EQ(module.factory->get_plugin_descriptor(module.factory, 1), nullptr);
    const clap_plugin_descriptor_t *d = module.factory->get_plugin_descriptor(module.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_STREQ(d->id, "audio.vantle.torvix-overdrive");
    EXPECT_STREQ(d->name, "Torvix Overdrive");
    EXPECT_STREQ(d->vendor, "Vantle.AUDIO");
    EXPECT_STREQ(d->version, TORVIX_VERSION);
    ASSERT_NE(d->url, nullptr);
    // The feature list ends at a null pointer; it is collected in order, so the comparison also
    // fixes the order of the three features.
    std::vector<std::string> features;
    for (const char *const *f = d->features; *f != nullptr; ++f)
        features.push_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "distortion", "mono"}));
}

TEST_F(ClapModuleTest, CreateChecksThePluginIdAndTheHost)
{
    const clap_plugin_factory_t *f = module.factory;
    // A foreign plugin id, a null id and a null host are each refused before any instance is made.
    EXPECT_EQ(f->create_plugin(f, &host.face, "audio.vantle.something-else"), nullptr);
    EXPECT_EQ(f->create_plugin(f, &host.face, nullptr), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, "audio.vantle.torvix-overdrive"), nullptr);
    create();
    // The host's parameter and thread-check extensions are asked for at init.
    auto asked = [&](const char *id) {
        for (const std::string &a : host.asked)
            if (a == id)
                return true;
        return false;
    };
    EXPECT_TRUE(asked(CLAP_EXT_PARAMS));
    EXPECT_TRUE(asked(CLAP_EXT_THREAD_CHECK));
}

TEST_F(ClapModuleTest, AnswersItsExtensions)
{
    create();
    const clap_plugin_t *p = instance.plugin;
    // Each extension a host relies on for this effect must be answered with a non-null table.
    for (const char *id : {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS_CONFIG, CLAP_EXT_PARAMS,
                           CLAP_EXT_STATE, CLAP_EXT_LATENCY, CLAP_EXT_TAIL, CLAP_EXT_RENDER})
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    // Ids for unsupported extensions, the empty string and an id that only begins with a supported
    // one all give nullptr, so the match is on the whole id.
    for (const char *id : {"clap.note-ports", "clap.voice-info", "", "clap.params.extra"})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;

    auto latency = (const clap_plugin_latency_t *)p->get_extension(p, CLAP_EXT_LATENCY);
    auto tail = (const clap_plugin_tail_t *)p->get_extension(p, CLAP_EXT_TAIL);
    auto render = (const clap_plugin_render_t *)p->get_extension(p, CLAP_EXT_RENDER);
    // Latency, tail and render are queried only after the instance is started, the state a host
    // asks them in.
    ASSERT_TRUE(clap_host_start(&instance, rate));
    EXPECT_EQ(latency->get(p), 0u);
    EXPECT_EQ(tail->get(p), 0u);
    EXPECT_FALSE(render->has_hard_realtime_requirement(p));
    // Both render modes are accepted, and an unknown mode value is refused.
    EXPECT_TRUE(render->set(p, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(render->set(p, CLAP_RENDER_REALTIME));
    EXPECT_FALSE(render->set(p, 7));
}

// ---- Audio ports -----------------------------------------------------------------------------------

TEST_F(ClapModuleTest, MonoByDefaultStereoWhenTheHostSelectsIt)
{
    create();
    const clap_plugin_t *p = instance.plugin;
    // Two configurations: index 0 is mono and index 1 stereo, in the order the rows below expect.
    ASSERT_EQ(instance.configs->count(p), 2u);
    struct Row {
        const char *name;
        uint32_t channels;
        const char *type;
    } rows[] = {{"Mono", 1, CLAP_PORT_MONO}, {"Stereo", 2, CLAP_PORT_STEREO}};
    clap_audio_ports_config_t config;
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(instance.configs->get(p, i, &config));
        EXPECT_STREQ(config.name, rows[i].name);
        EXPECT_EQ(config.input_port_count, 1u);
        EXPECT_EQ(config.output_port_count, 1u);
        EXPECT_TRUE(config.has_main_input && config.has_main_output);
        EXPECT_EQ(config.main_input_channel_count, rows[i].channels);
        EXPECT_EQ(config.main_output_channel_count, rows[i].channels);
        EXPECT_STREQ(config.main_input_port_type, rows[i].type);
        EXPECT_STREQ(config.main_output_port_type, rows[i].type);
    }
    // Index 2 lies past the two configurations and is refused.
    EXPECT_FALSE(instance.configs->get(p, 2, &config));

    // What the ports report follows the selection; each row: select, then expect.
    struct Step {
        clap_id select;
        bool accepted;
        uint32_t channels;
    } steps[] = {
        {1, true, 2}, {99, false, 2}, {CLAP_INVALID_ID, false, 2}, {0, true, 1}, {1, true, 2}};
    for (const Step &step : steps) {
        EXPECT_EQ(instance.configs->select(p, step.select), step.accepted) << step.select;
        for (bool is_input : {true, false}) {
            ASSERT_EQ(instance.ports->count(p, is_input), 1u);
            clap_audio_port_info_t info;
            ASSERT_TRUE(instance.ports->get(p, 0, is_input, &info));
            EXPECT_EQ(info.channel_count, step.channels);
            EXPECT_STREQ(info.port_type, step.channels == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO);
            EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN);
            // The input and output share one port id and each names it as its in-place pair, which
            // lets a host process the buffer in place.
            EXPECT_EQ(info.in_place_pair, info.id);
            EXPECT_FALSE(instance.ports->get(p, 1, is_input, &info));
        }
    }
    // Never while active.
    ASSERT_TRUE(clap_host_start(&instance, rate));
    EXPECT_FALSE(instance.configs->select(p, 0));
}

TEST_F(ClapModuleTest, MainThreadCallsFromAnotherThreadAreRefused)
{
    create();
    const clap_plugin_t *p = instance.plugin;
    // While this flag is set the test host's thread check answers as if called off the main
    // thread, and both main-thread calls must refuse; clearing it shows the refusals left the
    // instance able to accept them.
    host.pretend_other_thread = true;
    EXPECT_FALSE(instance.configs->select(p, 1));
    EXPECT_FALSE(p->activate(p, rate, 1, 512));
    host.pretend_other_thread = false;
    EXPECT_TRUE(instance.configs->select(p, 1));
    EXPECT_TRUE(p->activate(p, rate, 1, 512));
    // A second activation while active is refused; the deactivate returns the instance to inactive
    // before teardown.
    EXPECT_FALSE(p->activate(p, rate, 1, 512)) << "already active";
    p->deactivate(p);
}

TEST_F(ClapModuleTest, ActivationRefusesRatesThatAreNotPositive)
{
    create();
    const clap_plugin_t *p = instance.plugin;
    // Zero, a negative rate, NaN and infinity are refused; the later activation at 44100 shows
    // none of them left the instance active.
    for (double bad : {0.0, -44100.0, (double)NAN, (double)INFINITY})
        EXPECT_FALSE(p->activate(p, bad, 1, 512)) << bad;
    EXPECT_TRUE(p->activate(p, 44100.0, 1, 512));
    p->deactivate(p);
}

// ---- Parameters -------------------------------------------------------------------------------------

TEST_F(ClapModuleTest, PresentsTheParameterTable)
{
    create();
    const clap_plugin_t *p = instance.plugin;
    // The count equals PARAM_COUNT and index i answers for table row i, so the table order is the
    // order a host lists.
    ASSERT_EQ(instance.params->count(p), (uint32_t)PARAM_COUNT);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) {
        const ParameterInfo &row = ParameterTable[i];
        clap_param_info_t info;
        ASSERT_TRUE(instance.params->get_info(p, i, &info));
        EXPECT_EQ(info.id, row.vst3_id);
        EXPECT_EQ(info.min_value, row.min);
        EXPECT_EQ(info.max_value, row.max);
        EXPECT_EQ(info.default_value, row.default_value);
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        // Only the bypass row carries the bypass and stepped flags; every row is automatable.
        bool bypass = i == PARAM_BYPASS;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_BYPASS) != 0, bypass) << i;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, bypass) << i;
        // The UTF-16 title is copied into a narrow string one code unit at a time, so it compares
        // equal to the reported name as plain ASCII text.
        EXPECT_EQ(
            std::string(info.name),
            std::string(row.title, row.title + std::char_traits<char16_t>::length(row.title)));
        // A fresh instance reports each parameter's default value.
        EXPECT_EQ(clap_host_value(&instance, info.id), row.default_value);
    }
    clap_param_info_t info;
    // An index one past the end and an unknown id are both refused.
    EXPECT_FALSE(instance.params->get_info(p, PARAM_COUNT, &info));
    double value = 0;
    EXPECT_FALSE(instance.params->get_value(p, 12345, &value));
}

TEST_F(ClapModuleTest, ConvertsValuesAndTextsBothWays)
{
    create();
    const clap_plugin_t *p = instance.plugin;
    // Each case goes value to text and back. Trace: tone 12.346 prints as "12.35 %" and reads back
    // as 12.35, not 12.346; drive 56.999999 rounds up to "57.00 %". Bypass prints without a
    // percent sign.
    struct Case {
        size_t row;
        double value;
        const char *text;
        double read_back; // the value the text itself shows
    } cases[] = {
        {PARAM_DRIVE, 50.0, "50.00 %", 50.0},      {PARAM_VOLUME, 200.0, "200.00 %", 200.0},
        {PARAM_MIX, 0.0, "0.00 %", 0.0},           {PARAM_TONE, 12.346, "12.35 %", 12.35},
        {PARAM_DRIVE, 56.999999, "57.00 %", 57.0}, {PARAM_BYPASS, 1.0, "1.00", 1.0},
    };
    for (const Case &c : cases) {
        char text[64];
        ASSERT_TRUE(instance.params->value_to_text(p, id_of(c.row), c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text);
        double back = -1;
        ASSERT_TRUE(instance.params->text_to_value(p, id_of(c.row), text, &back));
        EXPECT_NEAR(back, c.read_back, 1e-9) << c.text;
    }
    // "200.00 %" needs nine bytes with its terminator, so four bytes are refused, yet the last of
    // them must still be a terminator.
    char small[4];
    EXPECT_FALSE(
        instance.params->value_to_text(p, id_of(PARAM_VOLUME), 200.0, small, sizeof small));
    EXPECT_EQ(small[3], '\0') << "a short buffer still ends its text";
    double value;
    // A typed 500 for drive comes back as 100, the top of its range.
    EXPECT_TRUE(instance.params->text_to_value(p, id_of(PARAM_DRIVE), "500", &value));
    EXPECT_EQ(value, 100.0) << "typed values are clamped to the range";
    // Typed text: the number it begins with, clamped, or a refusal that leaves the value alone.
    for (const TypedText &t : typed_texts) {
        value = -1;
        EXPECT_EQ(instance.params->text_to_value(p, id_of(PARAM_DRIVE), t.text, &value), t.accepted)
            << '"' << t.text << '"';
        EXPECT_NEAR(value, t.accepted ? param_sanitize(PARAM_DRIVE, t.plain) : -1, 1e-12)
            << '"' << t.text << '"';
    }
    // The unknown id 4242 is refused in both directions.
    EXPECT_FALSE(instance.params->text_to_value(p, 4242, "5", &value));
    EXPECT_FALSE(instance.params->value_to_text(p, 4242, 5, small, sizeof small));
}

// flush applies values while the instance is not processing, inactive or active, sanitised.
TEST_F(ClapModuleTest, FlushAppliesValuesWhileNotProcessing)
{
    create();
    const clap_plugin_t *p = instance.plugin;
    // The inputs mix an in-range drive, a volume past its range, a fractional bypass, a NaN tone
    // and an unknown id, which flush must clamp, snap, replace or skip.
    ClapHostInput in;
    clap_input_init(&in);
    clap_input_add(&in, id_of(PARAM_DRIVE), 0, 73.0);
    clap_input_add(&in, id_of(PARAM_VOLUME), 0, 900.0);
    clap_input_add(&in, id_of(PARAM_BYPASS), 0, 0.7);
    clap_input_add(&in, id_of(PARAM_TONE), 0, (double)NAN);
    clap_input_add(&in, 4242, 0, 1.0);
    ClapHostOutput out;
    clap_output_init(&out);
    instance.params->flush(p, &in.face, &out.face);
    EXPECT_EQ(clap_host_value(&instance, id_of(PARAM_DRIVE)), 73.0);
    // 900 is clamped to volume's top of 200, and the stepped bypass turns 0.7 into 1.0.
    EXPECT_EQ(clap_host_value(&instance, id_of(PARAM_VOLUME)), 200.0);
    EXPECT_EQ(clap_host_value(&instance, id_of(PARAM_BYPASS)), 1.0);
    // NaN is not stored; only that the tone becomes a number is required, not which one.
    EXPECT_FALSE(isnan(clap_host_value(&instance, id_of(PARAM_TONE))));
    // The output queue stays empty: values the host itself sent are not echoed back as events.
    EXPECT_EQ(out.count, 0u) << "nothing of the host's own goes back to it";

    // Flush still applies values once the instance is active but outside process.
    ASSERT_TRUE(p->activate(p, rate, 1, 512));
    clap_input_init(&in);
    clap_input_add(&in, id_of(PARAM_DRIVE), 0, 12.0);
    instance.params->flush(p, &in.face, &out.face);
    EXPECT_EQ(clap_host_value(&instance, id_of(PARAM_DRIVE)), 12.0);
}

// ---- Processing against the VST 3 processor --------------------------------------------------------

class ClapAgainstVst3 : public ClapModuleTest {
  protected:
    void SetUp() override
    {
        ClapModuleTest::SetUp();
        ASSERT_TRUE(host_module_load(&vst3, host_shipped_module_path()));
        ASSERT_TRUE(host_processor_create(&vst3, &processor));
        host_processor_start(&processor, rate);
    }
    void TearDown() override
    {
        host_processor_destroy(&processor);
        host_module_unload(&vst3);
        ClapModuleTest::TearDown();
    }

    HostModule vst3;
    HostProcessor processor;
};

// Blocks of varying sizes with automation at the start and inside blocks, on every parameter,
// out-of-range values included: both formats must render the same samples, bit for bit.
TEST_F(ClapAgainstVst3, ProcessingIsBitIdenticalToTheVst3Processor)
{
    create();
    ASSERT_TRUE(clap_host_start(&instance, rate));
    // One second of audio at the test rate.
    const size_t total = 48000;
    std::vector<float> input = test_signal(total, 3);
    std::vector<float> clap_out(total, 0.0f), vst3_out(total, 0.0f);
    struct Change {
        size_t block;
        size_t row;
        uint32_t offset;
        double plain;
    } changes[] = {
        {2, PARAM_DRIVE, 0, 90.0},  {5, PARAM_TONE, 17, 10.0},    {5, PARAM_HEAT, 0, 80.0},
        {9, PARAM_MIX, 100, 40.0},  {14, PARAM_VOLUME, 0, 150.0}, {20, PARAM_BYPASS, 3, 1.0},
        {26, PARAM_BYPASS, 0, 0.0}, {30, PARAM_DRIVE, 64, 5.0},   {33, PARAM_VOLUME, 0, 250.0},
    };
    // Sizes are multiplied by 4 at use, giving 4, 256, 512, 2044, 2048, 1024 and 132 frames, 6020
    // per round of seven; 48000 frames take 55 blocks, the last cut to the 996 that remain, so
    // every listed change's block is reached.
    const uint32_t sizes[] = {1, 64, 128, 511, 512, 256, 33};
    size_t done = 0;
    for (size_t block = 0; done < total; ++block) {
        uint32_t frames = (uint32_t)std::min<size_t>(sizes[block % 7] * 4, total - done);
        ClapHostInput events;
        clap_input_init(&events);
        HostChanges vst3_changes;
        host_changes_init(&vst3_changes);
        for (const Change &c : changes) {
            // A change belongs only to its own block and only if its offset fits inside it; with
            // the sizes above every listed change fits.
            if (c.block != block || c.offset >= frames)
                continue;
            clap_input_add(&events, id_of(c.row), c.offset, c.plain);
            // The CLAP event carries the plain value while VST 3 takes the normalized one, both
            // from the same plain number, so any difference lies in the conversion or the
            // processing.
            double normalized = param_to_normalized(c.row, c.plain);
            host_changes_add(&vst3_changes, id_of(c.row), {{(int32_t)c.offset, normalized}});
        }
        const float *in = input.data() + done;
        float *out = clap_out.data() + done;
        ASSERT_EQ(clap_host_process(&instance, &in, &out, 1, frames, &events),
                  CLAP_PROCESS_CONTINUE);
        host_process(&processor, in, vst3_out.data() + done, (int32_t)frames, &vst3_changes);
        done += frames;
    }
    size_t differing = 0;
    for (size_t i = 0; i < total; ++i)
        differing += memcmp(&clap_out[i], &vst3_out[i], sizeof(float)) != 0;
    EXPECT_EQ(differing, 0u);
    double energy = 0;
    for (float s : clap_out)
        energy += (double)s * s;
    // Two silent renders would match trivially; the energy check rules that out.
    EXPECT_GT(energy, 1.0) << "the comparison saw sound";
}

// The VST 3 processor's saved state loads here with the same values, and ours loads there.
TEST_F(ClapAgainstVst3, StatesLoadAcrossTheFormats)
{
    create();
    HostChanges changes;
    host_changes_init(&changes);
    // One plain value per row, in table order, for all six parameters.
    const double plain[PARAM_COUNT] = {81, 27, 64, 55, 133, 1};
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        host_changes_add(&changes, id_of(row), {{0, param_to_normalized(row, plain[row])}});
    float silence[64] = {}, out[64];
    // Processing 64 frames of silence delivers the changes to the VST 3 processor, so the state
    // read next carries them.
    host_process(&processor, silence, out, 64, &changes);
    std::vector<uint8_t> vst3_blob = host_get_state(processor.component);
    ASSERT_FALSE(vst3_blob.empty());

    // The VST 3 blob loads into the CLAP instance and each value must come back exactly.
    ASSERT_TRUE(clap_host_load_state(&instance, vst3_blob));
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        EXPECT_EQ(clap_host_value(&instance, id_of(row)), plain[row]) << row;

    // Back the other way, after a change made here.
    ClapHostInput in;
    clap_input_init(&in);
    clap_input_add(&in, id_of(PARAM_TONE), 0, 91.0);
    // The output queue may be null here; only the values matter.
    instance.params->flush(instance.plugin, &in.face, nullptr);
    std::vector<uint8_t> clap_blob;
    ASSERT_TRUE(clap_host_save(&instance, &clap_blob));
    ASSERT_EQ(host_set_state(processor.component, clap_blob), host_result.ok);
    // host_state_values reads the VST 3 state as floats, so the expected values are compared as
    // floats.
    std::vector<float> values = host_state_values(host_get_state(processor.component));
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        EXPECT_EQ(values[row], row == PARAM_TONE ? 91.0f : (float)plain[row]) << row;
}

// ---- State ---------------------------------------------------------------------------------------------

// A fresh instance's state round-trips through streams that move any number of bytes per call.
TEST_F(ClapModuleTest, StateRoundTripsThroughShortReadsAndWrites)
{
    create();
    ClapHostInput in;
    clap_input_init(&in);
    clap_input_add(&in, id_of(PARAM_HEAT), 0, 12.0);
    clap_input_add(&in, id_of(PARAM_MIX), 0, 66.0);
    instance.params->flush(instance.plugin, &in.face, nullptr);
    // Each chunk setting saves, loads into a second instance on its own host, and compares every
    // row; the second instance is destroyed within the iteration, before the module can go.
    for (int64_t chunk : {-1, 1, 7, 4096}) {
        std::vector<uint8_t> blob;
        ASSERT_TRUE(clap_host_save(&instance, &blob, chunk)) << chunk;
        ClapHostPlugin other;
        ClapTestHost other_host;
        clap_test_host_init(&other_host);
        ASSERT_TRUE(clap_host_create(&module, &other_host, &other));
        EXPECT_TRUE(clap_host_load_state(&other, blob, chunk)) << chunk;
        for (size_t row = 0; row < PARAM_COUNT; ++row)
            EXPECT_EQ(clap_host_value(&other, id_of(row)), clap_host_value(&instance, id_of(row)))
                << "chunk " << chunk << " row " << row;
        clap_host_destroy(&other);
    }
}

// A refused state changes nothing: a stream error, a truncated or foreign blob, nothing at all.
TEST_F(ClapModuleTest, RefusedStatesChangeNothing)
{
    // The good blob is saved before drive is set to 3, so any load that wrongly succeeded would
    // move drive back to its default and fail the check at the end.
    create();
    std::vector<uint8_t> good;
    ASSERT_TRUE(clap_host_save(&instance, &good));
    ClapHostInput in;
    clap_input_init(&in);
    clap_input_add(&in, id_of(PARAM_DRIVE), 0, 3.0);
    instance.params->flush(instance.plugin, &in.face, nullptr);

    // Three blobs that must be refused: the first half of a good one, one of the same length
    // filled with a single byte, and an empty one.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> foreign(good.size(), 0x5A);
    for (const std::vector<uint8_t> &blob : {truncated, foreign, std::vector<uint8_t>{}})
        EXPECT_FALSE(clap_host_load_state(&instance, blob));
    ClapHostStream failing;
    // The stream holds a good blob but is set to fail partway, so the refusal comes from the
    // stream, not the content.
    clap_stream_init(&failing, good);
    failing.fail_after = 10;
    EXPECT_FALSE(instance.state->load(instance.plugin, &failing.in));
    EXPECT_EQ(clap_host_value(&instance, id_of(PARAM_DRIVE)), 3.0);

    // A save into a stream moving four bytes per call that fails partway must report failure.
    ClapHostStream full;
    clap_stream_init(&full);
    full.chunk = 4;
    full.fail_after = 5;
    EXPECT_FALSE(instance.state->save(instance.plugin, &full.out));
}

// ---- Factory presets -------------------------------------------------------------------------------

// What an indexer and a metadata receiver of a host see: every file type, every location (with
// its text kept), every preset and every error reported.
struct Discovered {
    // Locations are kept as the structs declared; their text pointers belong to the provider, so
    // location_texts keeps a copy.
    std::vector<clap_preset_discovery_location_t> locations;
    std::vector<std::string> location_texts;
    std::vector<std::string> file_extensions;
    struct Preset {
        std::string name, key, description, plugin_abi, plugin_id;
        uint32_t flags = 0;
    };
    std::vector<Preset> presets;
    // receive_begin refuses once this many presets are recorded.
    size_t stop_after = SIZE_MAX; // begin_preset answers false from then on
    int errors = 0;
};

Discovered *discovered_of(const void *data)
{
    return (Discovered *)data;
}

// A null location becomes an empty string, so the texts stay index-aligned with locations.
bool index_location(const clap_preset_discovery_indexer_t *indexer,
                    const clap_preset_discovery_location_t *location)
{
    Discovered *d = discovered_of(indexer->indexer_data);
    d->locations.push_back(*location);
    d->location_texts.push_back(location->location != nullptr ? location->location : "");
    return true;
}

bool index_file_type(const clap_preset_discovery_indexer_t *indexer,
                     const clap_preset_discovery_filetype_t *type)
{
    discovered_of(indexer->indexer_data)->file_extensions.push_back(type->file_extension);
    return true;
}

void receive_error(const clap_preset_discovery_metadata_receiver_t *r, int32_t, const char *)
{
    ++discovered_of(r->receiver_data)->errors;
}

bool receive_begin(const clap_preset_discovery_metadata_receiver_t *r, const char *name,
                   const char *key)
{
    Discovered *d = discovered_of(r->receiver_data);
    // Refusing here tells the provider to stop listing; no preset is recorded for the refused
    // call.
    if (d->presets.size() >= d->stop_after)
        return false;
    // A null key is stored as empty; description, plugin id and flags are filled by the later
    // callbacks for this preset.
    d->presets.push_back({name, key != nullptr ? key : "", "", "", "", 0});
    return true;
}

void receive_plugin_id(const clap_preset_discovery_metadata_receiver_t *r,
                       const clap_universal_plugin_id_t *id)
{
    // These callbacks write to presets.back(), the entry the last accepted begin_preset created.
    discovered_of(r->receiver_data)->presets.back().plugin_abi = id->abi;
    discovered_of(r->receiver_data)->presets.back().plugin_id = id->id;
}

void receive_flags(const clap_preset_discovery_metadata_receiver_t *r, uint32_t flags)
{
    discovered_of(r->receiver_data)->presets.back().flags = flags;
}

void receive_description(const clap_preset_discovery_metadata_receiver_t *r, const char *text)
{
    discovered_of(r->receiver_data)->presets.back().description = text;
}

// The host's preset browser, run over the module's discovery factory.
void discover(ClapHostModule *module, Discovered *d)
{
    // The factory must answer under both the current and the compatibility id with the same table.
    auto factory = (const clap_preset_discovery_factory_t *)module->entry->get_factory(
        CLAP_PRESET_DISCOVERY_FACTORY_ID);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(module->entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), factory);
    ASSERT_EQ(factory->count(factory), 1u);
    const clap_preset_discovery_provider_descriptor_t *descriptor =
        factory->get_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(factory->get_descriptor(factory, 1), nullptr);
    clap_preset_discovery_indexer_t indexer = {};
    indexer.clap_version = CLAP_VERSION_OURS;
    indexer.name = "Torvix test indexer";
    indexer.indexer_data = d;
    indexer.declare_location = index_location;
    indexer.declare_filetype = index_file_type;
    // A provider id the factory does not list is refused.
    EXPECT_EQ(factory->create(factory, &indexer, "another.provider"), nullptr);
    const clap_preset_discovery_provider_t *provider =
        factory->create(factory, &indexer, descriptor->id);
    ASSERT_NE(provider, nullptr);
    ASSERT_TRUE(provider->init(provider));
    clap_preset_discovery_metadata_receiver_t receiver = {};
    receiver.receiver_data = d;
    receiver.begin_preset = receive_begin;
    receiver.add_plugin_id = receive_plugin_id;
    receiver.set_flags = receive_flags;
    receiver.set_description = receive_description;
    receiver.on_error = receive_error;
    // Asking for metadata of a file location that is not a preset fails and reports exactly one
    // error; the count is reset so later checks see only the crawl's errors.
    EXPECT_FALSE(
        provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp", &receiver));
    EXPECT_EQ(d->errors, 1);
    d->errors = 0;
    // Plug-in locations are queried directly with their own location pointer; file locations are
    // crawled.
    for (size_t i = 0; i < d->locations.size(); ++i) {
        if (d->locations[i].kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
            EXPECT_TRUE(provider->get_metadata(provider, d->locations[i].kind,
                                               d->locations[i].location, &receiver));
            continue;
        }
        // A file location is a folder the host crawls for the declared file types.
        std::error_code missing;
        // The error_code overload means a folder that does not exist yields no entries instead of
        // throwing.
        for (const auto &entry : fs::directory_iterator(fs::u8path(d->location_texts[i]), missing))
            if (entry.path().extension() == ".vstpreset")
                provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                       entry.path().u8string().c_str(), &receiver);
    }
    provider->destroy(provider);
}

TEST_F(ClapModuleTest, PresetDiscoveryListsEveryFactoryPreset)
{
    // The fixture sets up the user preset folder, empty here, so only factory presets can be
    // listed.
    PresetRoot root; // the musician's folder, empty
    Discovered d;
    discover(&module, &d);
    // Two locations in order: the plug-in's own, with no path and marked factory content, then the
    // user folder, marked user content.
    ASSERT_EQ(d.locations.size(), 2u);
    EXPECT_EQ(d.locations[0].kind, (uint32_t)CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ(d.locations[0].location, nullptr);
    EXPECT_TRUE(d.locations[0].flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    EXPECT_EQ(d.locations[1].kind, (uint32_t)CLAP_PRESET_DISCOVERY_LOCATION_FILE);
    EXPECT_EQ(d.location_texts[1], root.folder().u8string());
    EXPECT_EQ(d.locations[1].flags, (uint32_t)CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    EXPECT_EQ(d.file_extensions, std::vector<std::string>{"vstpreset"});
    // Presets arrive in PresetTable order with its names, keys and descriptions, each tagged with
    // the clap ABI and the plug-in id.
    ASSERT_EQ(d.presets.size(), (size_t)PRESET_COUNT);
    for (size_t i = 0; i < PRESET_COUNT; ++i) {
        EXPECT_EQ(d.presets[i].name, PresetTable[i].name);
        EXPECT_EQ(d.presets[i].key, PresetTable[i].key);
        EXPECT_EQ(d.presets[i].description, PresetTable[i].description);
        EXPECT_EQ(d.presets[i].plugin_abi, "clap");
        EXPECT_EQ(d.presets[i].plugin_id, "audio.vantle.torvix-overdrive");
        EXPECT_EQ(d.presets[i].flags, (uint32_t)CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    }
    // A receiver that wants no more ends the listing.
    Discovered first_three;
    // Only three begin_preset calls are accepted, and the listing must end there.
    first_three.stop_after = 3;
    discover(&module, &first_three);
    EXPECT_EQ(first_three.presets.size(), 3u);
}

// Each discovered preset loads by its key and gives exactly the table's values; what does not
// name a preset of ours changes nothing.
TEST_F(ClapModuleTest, PresetsLoadByTheirKeys)
{
    create();
    const clap_plugin_t *p = instance.plugin;
    // The preset-load extension must be answered, and the same table under its compatibility id.
    auto load = (const clap_plugin_preset_load_t *)p->get_extension(p, CLAP_EXT_PRESET_LOAD);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(p->get_extension(p, CLAP_EXT_PRESET_LOAD_COMPAT), load);
    // Every factory preset loads by key from the plug-in location and sets every row exactly to
    // the table's values.
    for (const PresetInfo &preset : PresetTable) {
        ASSERT_TRUE(
            load->from_location(p, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, preset.key))
            << preset.key;
        for (size_t row = 0; row < PARAM_COUNT; ++row)
            EXPECT_EQ(clap_host_value(&instance, id_of(row)), preset.values[row])
                << preset.key << " row " << row;
    }
    // After the loop the instance holds the last preset, which each refusal must leave in place.
    const PresetInfo &last = PresetTable[PRESET_COUNT - 1];
    struct Refusal {
        uint32_t kind;
        const char *location;
        const char *key;
    } refusals[] = {
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "no-such-preset"},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, nullptr},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "/tmp/x", PresetTable[0].key},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/x", PresetTable[0].key},
    };
    for (const Refusal &r : refusals)
        EXPECT_FALSE(load->from_location(p, r.kind, r.location, r.key));
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        EXPECT_EQ(clap_host_value(&instance, id_of(row)), last.values[row]) << row;
}

// The musician's own sounds, saved from the editors' preset bar, are listed beside the factory
// presets as user content named after their files, and load from their files as a restored state
// does, Bypass included. A damaged file is reported and listed as nothing; a factory preset's
// file in the same folder is listed once, from the plug-in.
TEST_F(ClapModuleTest, PresetDiscoveryListsAndLoadsTheMusiciansOwnFiles)
{
    PresetRoot root;
    // Values for the user preset, one per row in table order, Bypass set to 1.
    const float mine[PARAM_COUNT] = {33, 44, 55, 66, 77, 1};
    // The save request writes Mine.vstpreset into the user folder; the file is then used as the
    // source for the other two.
    ASSERT_EQ(preset_request("prV1 save " + hex_of("Mine") + values_hex(mine)).size(), 1u);
    const fs::path file = root.folder() / "Mine.vstpreset";
    // Broken holds only the first 60 bytes; the copy under a factory preset's name holds Mine's
    // full bytes.
    write_bytes(root.folder() / "Broken.vstpreset", file_bytes(file).substr(0, 60));
    write_bytes(root.folder() / "Clean Boost.vstpreset", file_bytes(file));

    Discovered d;
    discover(&module, &d);
    // Exactly one preset is added, Mine: the broken file adds only an error and the copy under the
    // factory name adds nothing.
    ASSERT_EQ(d.presets.size(), (size_t)PRESET_COUNT + 1);
    const Discovered::Preset &user = d.presets.back();
    EXPECT_EQ(user.name, "Mine");
    // A user preset has no key; it is loaded by its file path instead.
    EXPECT_EQ(user.key, "");
    EXPECT_EQ(user.plugin_id, "audio.vantle.torvix-overdrive");
    EXPECT_EQ(user.flags, (uint32_t)CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    EXPECT_EQ(d.errors, 1);

    create();
    const clap_plugin_t *p = instance.plugin;
    auto load = (const clap_plugin_preset_load_t *)p->get_extension(p, CLAP_EXT_PRESET_LOAD);
    ASSERT_NE(load, nullptr);
    // The file location with a null key loads Mine's values, Bypass included.
    ASSERT_TRUE(load->from_location(p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.u8string().c_str(),
                                    nullptr));
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        EXPECT_EQ(clap_host_value(&instance, id_of(row)), mine[row]) << row;
    // The damaged file and one that does not exist are refused and leave Mine's values in place.
    for (const char *refused : {"Broken.vstpreset", "Missing.vstpreset"})
        EXPECT_FALSE(load->from_location(p, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                         (root.folder() / refused).u8string().c_str(), nullptr))
            << refused;
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        EXPECT_EQ(clap_host_value(&instance, id_of(row)), mine[row]) << row;
}

// ---- Stereo ------------------------------------------------------------------------------------------------

// Each channel of a stereo render, automation included, is bit-identical to a mono render of
// that channel's input with the same events.
TEST_F(ClapModuleTest, StereoChannelsAreBitIdenticalToTwoMonoRenders)
{
    // Two seconds in 200 blocks of 480; automation comes at blocks 10, 40 and 120, one at offset 0
    // and two inside their blocks.
    const size_t total = 96000, block = 480;
    std::vector<float> left = test_signal(total, 1), right = test_signal(total, 7);
    // Every render rebuilds the same events for the same block index, so stereo and mono runs see
    // identical automation.
    auto events_for = [](ClapHostInput *events, size_t index) {
        clap_input_init(events);
        if (index == 10)
            clap_input_add(events, id_of(PARAM_DRIVE), 0, 95.0);
        if (index == 40)
            clap_input_add(events, id_of(PARAM_TONE), 200, 5.0);
        if (index == 120)
            clap_input_add(events, id_of(PARAM_MIX), 7, 50.0);
    };
    // Each render uses a new instance on its own host, configuration 1 for stereo and 0 for mono;
    // in mono only the first input and output pointers are used, and the second output is null.
    auto render = [&](uint32_t channels, std::vector<float> *out_left,
                      std::vector<float> *out_right, const std::vector<float> &in_mono) {
        ClapHostPlugin plugin;
        ClapTestHost plugin_host;
        clap_test_host_init(&plugin_host);
        ASSERT_TRUE(clap_host_create(&module, &plugin_host, &plugin));
        ASSERT_TRUE(plugin.configs->select(plugin.plugin, channels == 2 ? 1 : 0));
        ASSERT_TRUE(clap_host_start(&plugin, rate));
        for (size_t done = 0, index = 0; done < total; done += block, ++index) {
            ClapHostInput events;
            events_for(&events, index);
            const float *ins[2] = {(channels == 2 ? left.data() : in_mono.data()) + done,
                                   right.data() + done};
            float *outs[2] = {out_left->data() + done,
                              channels == 2 ? out_right->data() + done : nullptr};
            clap_host_process(&plugin, ins, outs, channels, block, &events);
        }
        clap_host_destroy(&plugin);
    };
    std::vector<float> stereo_l(total), stereo_r(total), mono_l(total), mono_r(total), unused;
    render(2, &stereo_l, &stereo_r, left);
    render(1, &mono_l, nullptr, left);
    render(1, &mono_r, nullptr, right);
    EXPECT_EQ(memcmp(stereo_l.data(), mono_l.data(), total * sizeof(float)), 0);
    EXPECT_EQ(memcmp(stereo_r.data(), mono_r.data(), total * sizeof(float)), 0);
    // The two channels must differ, so the matches above are not of two identical signals.
    EXPECT_NE(memcmp(stereo_l.data(), stereo_r.data(), total * sizeof(float)), 0);
}

// ---- Quiet blocks and sleep --------------------------------------------------------------------------

bool all_zero(const std::vector<float> &block)
{
    // Exact comparison with 0.0f; -0.0f also counts as zero.
    return std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; });
}

// A stereo instance: the output's constant mask shows each quiet channel, set and cleared as the
// samples give it, and SLEEP comes only when input and output are both quiet and the tail has
// died away (within 5 s), never while the left channel still rings or plays.
TEST_F(ClapModuleTest, ConstantMaskShowsQuietChannelsAndSleepWaitsForBothSides)
{
    create();
    ASSERT_TRUE(instance.configs->select(instance.plugin, 1));
    ASSERT_TRUE(clap_host_start(&instance, rate));
    const uint32_t block = 480;
    std::vector<float> loud = test_signal(block, 3), zeros(block, 0.0f), left(block), right(block);
    // The mask starts at host_mask and after the call must hold the output's constant mask, bit 0
    // for left and bit 1 for right, matching the samples whatever its starting value.
    auto step = [&](bool left_plays, uint64_t host_mask, clap_process_status *status) {
        const float *ins[2] = {left_plays ? loud.data() : zeros.data(), zeros.data()};
        float *outs[2] = {left.data(), right.data()};
        uint64_t mask = host_mask;
        *status = clap_host_process(&instance, ins, outs, 2, block, nullptr, nullptr, &mask);
        EXPECT_EQ(mask, (all_zero(left) ? 1u : 0u) | (all_zero(right) ? 2u : 0u));
        // Sleep is allowed only when the left input is quiet and both outputs are constant.
        if (*status == CLAP_PROCESS_SLEEP)
            EXPECT_TRUE(!left_plays && mask == 3u) << "asleep with a side not quiet";
        return mask;
    };
    clap_process_status status;
    // Silent input from the start gives both bits set and sleep at once.
    EXPECT_EQ(step(false, 0, &status), 3u); // at rest from the start
    EXPECT_EQ(status, CLAP_PROCESS_SLEEP);
    // The host passes 3, yet once left plays its bit must clear in that same block.
    EXPECT_EQ(step(true, 3, &status), 2u); // cleared at once for the channel that plays
    EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
    int blocks = 0;
    // Up to 1000 quiet blocks, ten seconds; sleep must come after more than 100 blocks (one
    // second) and before 500 (five).
    while (step(false, 0, &status), status != CLAP_PROCESS_SLEEP && blocks < 10 * 100)
        ++blocks;
    EXPECT_GT(blocks, 100); // the tail rang on for a while with quiet input
    EXPECT_LT(blocks, 5 * 100);
}

// Quiet output alone is not enough: at volume 0 the output is all zeros while the input plays,
// and the instance must keep processing.
TEST_F(ClapModuleTest, QuietOutputOfALoudInputDoesNotSleep)
{
    create();
    ClapHostInput in;
    clap_input_init(&in);
    // Volume 0 is set through flush before start, so the output is silent from the first block.
    clap_input_add(&in, id_of(PARAM_VOLUME), 0, 0.0);
    ClapHostOutput discard;
    clap_output_init(&discard);
    instance.params->flush(instance.plugin, &in.face, &discard.face);
    ASSERT_TRUE(clap_host_start(&instance, rate));
    std::vector<float> loud = test_signal(480, 4), out(480);
    const float *ins[1] = {loud.data()};
    float *outs[1] = {out.data()};
    uint64_t mask = 0;
    EXPECT_EQ(clap_host_process(&instance, ins, outs, 1, 480, nullptr, nullptr, &mask),
              CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(all_zero(out));
    // Bit 0 reports the silent output, yet the status stays CONTINUE because the input is loud.
    EXPECT_EQ(mask, 1u);
}

// Put to sleep after playing, then woken by input after a long gap: the output is bit for bit
// that of an instance that went on processing the zeros all along.
TEST_F(ClapModuleTest, WakingFromSleepGivesWhatContinuousProcessingGives)
{
    create();
    ClapHostPlugin twin;
    ClapTestHost twin_host;
    clap_test_host_init(&twin_host);
    // The guard destroys the twin when the test body ends, even on an early ASSERT return, which
    // is before TearDown unloads the module.
    struct Destroy {
        ClapHostPlugin *plugin;
        ~Destroy()
        {
            clap_host_destroy(plugin);
        }
    } destroy_twin{&twin}; // before the module goes, whatever fails
    ASSERT_TRUE(clap_host_create(&module, &twin_host, &twin));
    ASSERT_TRUE(clap_host_start(&instance, rate));
    ASSERT_TRUE(clap_host_start(&twin, rate));
    const uint32_t block = 480;
    // One second of played signal in 100 blocks, fed identically to both instances.
    std::vector<float> played = test_signal(block * 100, 5), zeros(block, 0.0f), a(block), b(block);
    auto run = [&](ClapHostPlugin *plugin, const float *in, std::vector<float> *out) {
        float *outs[1] = {out->data()};
        return clap_host_process(plugin, &in, outs, 1, block);
    };
    for (size_t k = 0; k < 100; ++k) { // a loud second, the same for both
        run(&instance, played.data() + k * block, &a);
        run(&twin, played.data() + k * block, &b);
    }
    size_t blocks = 0;
    // The instance runs zeros until it reports sleep; the twin runs the same zero blocks
    // alongside.
    while (run(&instance, zeros.data(), &a) != CLAP_PROCESS_SLEEP && blocks < 1000) {
        run(&twin, zeros.data(), &b);
        ++blocks;
    }
    // Sleep must be reached within 1000 blocks, or the comparison below would prove nothing.
    ASSERT_LT(blocks, 1000u);
    // Only the twin processes these 3000 zero blocks of 480 frames.
    for (size_t k = 0; k < 3000; ++k) // a minute's gap: the host stops calling the sleeper
        run(&twin, zeros.data(), &b);
    for (size_t k = 0; k < 100; ++k) {
        // The woken instance must process and match the twin block by block.
        EXPECT_EQ(run(&instance, played.data() + k * block, &a), CLAP_PROCESS_CONTINUE);
        run(&twin, played.data() + k * block, &b);
        ASSERT_EQ(memcmp(a.data(), b.data(), block * sizeof(float)), 0) << "block " << k;
    }
    // The compared blocks carry sound, so the match is not of two silent outputs.
    EXPECT_FALSE(all_zero(a));
}

// A host that gives fewer channels than the configuration gets silence where input is missing,
// and no write where output is missing.
TEST_F(ClapModuleTest, MissingChannelsAreSilencedNotRead)
{
    create();
    ASSERT_TRUE(instance.configs->select(instance.plugin, 1));
    ASSERT_TRUE(clap_host_start(&instance, rate));
    // The outputs are prefilled with 9.0 so any sample left unwritten stays visible.
    std::vector<float> in = test_signal(256, 2), out_l(256, 9.0f), out_r(256, 9.0f);
    // The right input is null while the configuration is stereo.
    const float *ins[2] = {in.data(), nullptr};
    float *outs[2] = {out_l.data(), out_r.data()};
    clap_host_process(&instance, ins, outs, 2, 256);
    // The right output must be written as silence, not left at 9.0 or filled from elsewhere.
    for (float s : out_r)
        ASSERT_EQ(s, 0.0f);
    // One channel only: the second engine is simply not run.
    clap_host_process(&instance, ins, outs, 1, 256);
}

// ---- Many instances ---------------------------------------------------------------------------------------

#ifndef _WIN32
size_t count_entries(const char *folder)
{
    // Counts every entry, "." and ".." included; both counts include them, so they cancel in the
    // comparison.
    size_t count = 0;
    DIR *dir = opendir(folder);
    // A folder that cannot be opened counts as 0, so where /proc is absent both sides compare 0
    // with 0.
    if (dir == nullptr)
        return 0;
    while (readdir(dir) != nullptr)
        ++count;
    closedir(dir);
    return count;
}
#endif

// 100 instances, each created, activated, run and destroyed, with the module loaded and unloaded
// around every tenth: no descriptor and no thread is left behind, and each renders the same.
TEST_F(ClapModuleTest, HundredInstanceCyclesLeaveNothingBehind)
{
#ifndef _WIN32
    // Open descriptors and threads of the process before the cycles, compared after them.
    size_t fds = count_entries("/proc/self/fd"), threads = count_entries("/proc/self/task");
#endif
    std::vector<float> input = test_signal(512, 5), first(512), out(512);
    for (int cycle = 0; cycle < 100; ++cycle) {
        // Cycles 0, 10, 20 and so on unload and reload the module; cycle 0 replaces the one SetUp
        // loaded.
        if (cycle % 10 == 0) {
            clap_host_unload(&module);
            ASSERT_TRUE(clap_host_load(&module, clap_host_module_path()));
        }
        ClapHostPlugin plugin;
        // Every cycle creates its instance on the fixture's shared host and destroys it before the
        // next.
        ASSERT_TRUE(clap_host_create(&module, &host, &plugin));
        ASSERT_TRUE(clap_host_start(&plugin, rate));
        const float *in = input.data();
        // Cycle 0 renders into first and every later cycle into out, so each later render is
        // compared with the first.
        float *o = cycle == 0 ? first.data() : out.data();
        clap_host_process(&plugin, &in, &o, 1, 512);
        clap_host_destroy(&plugin);
        if (cycle > 0) {
            ASSERT_EQ(memcmp(first.data(), out.data(), sizeof(float) * 512), 0) << cycle;
        }
    }
#ifndef _WIN32
    EXPECT_EQ(count_entries("/proc/self/fd"), fds);
    EXPECT_EQ(count_entries("/proc/self/task"), threads);
#endif
}

} // namespace
