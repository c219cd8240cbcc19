// The module driven as a host drives it: loaded from its file, reached only through
// GetPluginFactory and the interface tables.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tests/plugin/typed_texts.h"
#include "tests/vst3/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const double test_rate = 48000.0;

// Each test loads the shipped module afresh and unloads it afterwards, so no object state carries
// over between tests; the ASSERT in SetUp stops a test before its body when the load fails.
class Vst3ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(host_module_load(&module, host_shipped_module_path()));
    }
    void TearDown() override
    {
        host_module_unload(&module);
    }

    // Returns the class identifier at index as a vector, so identifiers compare with == and print
    // on failure.
    std::vector<uint8_t> class_id(int32_t index)
    {
        PClassInfo info;
        EXPECT_EQ(module.factory->vtbl->getClassInfo(module.factory, index, &info), host_result.ok);
        return std::vector<uint8_t>(info.cid, info.cid + 16);
    }

    HostModule module;
};

// The u16string constructor stops at the first zero, so the module must terminate every text it
// writes; the 0xFF fills in later tests rely on this.
std::u16string text16(const TChar *text)
{
    return std::u16string(text);
}

// ---- Factory ----------------------------------------------------------------------------------

TEST_F(Vst3ModuleTest, FactoryDescribesTwoClasses)
{
    IPluginFactory3 *f = module.factory;
    PFactoryInfo info;
    ASSERT_EQ(f->vtbl->getFactoryInfo(f, &info), host_result.ok);
    EXPECT_STREQ(info.vendor, "Vantle.AUDIO");
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(f->vtbl->countClasses(f), 2);

    struct Expected {
        const char *category, *name;
        uint32_t flags;
        const char *subcategories, *sdk_version;
    };
    const Expected expected[2] = {
        {"Audio Module Class", "Torvix Overdrive", 1, "Fx|Distortion", "VST 3.8.0 | Zyglo"},
        {"Component Controller Class", "Torvix Overdrive Controller", 0, "",
         "VST VST 3.8.0 | Zyglo"},
    };
    // Each class is checked through all three info calls, and the identifier must agree across
    // getClassInfo, getClassInfo2 and getClassInfoUnicode.
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PClassInfo2 info2;
        PClassInfoW infow;
        ASSERT_EQ(f->vtbl->getClassInfo2(f, i, &info2), host_result.ok);
        ASSERT_EQ(f->vtbl->getClassInfoUnicode(f, i, &infow), host_result.ok);
        EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(info2.category, expected[i].category);
        EXPECT_STREQ(info2.name, expected[i].name);
        EXPECT_EQ(info2.classFlags, expected[i].flags);
        EXPECT_STREQ(info2.subCategories, expected[i].subcategories);
        EXPECT_STREQ(info2.vendor, "");
        EXPECT_STREQ(info2.version, "1.1.1.1");
        EXPECT_STREQ(info2.sdkVersion, expected[i].sdk_version);
        EXPECT_EQ(memcmp(info2.cid, infow.cid, 16), 0);
        EXPECT_EQ(memcmp(info2.cid, class_id(i).data(), 16), 0);
        EXPECT_STREQ(infow.category, expected[i].category);
        // The wide name is compared with the narrow one widened byte by byte, which is valid
        // because the expected names are ASCII.
        EXPECT_EQ(text16(infow.name),
                  std::u16string(expected[i].name, expected[i].name + strlen(expected[i].name)));
        EXPECT_EQ(text16(infow.version), u"1.1.1.1");
        // The Unicode sdkVersion is the same for both classes even though their narrow sdkVersion
        // fields differ.
        EXPECT_EQ(text16(infow.sdkVersion), u"VST 3.8.0");
        EXPECT_EQ(infow.classFlags, expected[i].flags);
    }
    EXPECT_NE(class_id(0), class_id(1));

    // Index 2, one past the last class, and index -1 are refused by all three info calls.
    for (int32_t bad : {2, -1}) {
        PClassInfo info1;
        PClassInfo2 info2;
        PClassInfoW infow;
        EXPECT_EQ(f->vtbl->getClassInfo(f, bad, &info1), host_result.invalid_argument);
        EXPECT_EQ(f->vtbl->getClassInfo2(f, bad, &info2), host_result.invalid_argument);
        EXPECT_EQ(f->vtbl->getClassInfoUnicode(f, bad, &infow), host_result.invalid_argument);
    }
}

TEST_F(Vst3ModuleTest, FactoryAnswersItsInterfacesOnOneObject)
{
    // The factory is a single object: every factory interface, and FUnknown, returns the same
    // pointer.
    for (const char *iid :
         {host_iid.funknown, host_iid.factory, host_iid.factory2, host_iid.factory3}) {
        void *face = nullptr;
        EXPECT_EQ(module.factory->vtbl->queryInterface(module.factory, iid, &face), host_result.ok);
        EXPECT_EQ(face, module.factory);
    }
    // face starts non-null so the test can see the refusal write null into it.
    void *face = module.factory;
    EXPECT_EQ(module.factory->vtbl->queryInterface(module.factory, host_iid.component, &face),
              host_result.no_interface);
    EXPECT_EQ(face, nullptr);
}

TEST_F(Vst3ModuleTest, CreateInstanceChecksClassAndInterface)
{
    std::vector<uint8_t> processor = class_id(0), controller = class_id(1);
    // A class identifier that matches neither of the module's two classes.
    const char *unknown_class = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10";
    struct Case {
        const char *cid;
        const char *iid;
        bool created;
    };
    // The processor class hands out its component face, its base face and FUnknown at creation but
    // not the audio processor face; the controller class hands out only its own faces, and an
    // unknown class nothing.
    const Case cases[] = {
        {(const char *)processor.data(), host_iid.component, true},
        {(const char *)processor.data(), host_iid.plugin_base, true},
        {(const char *)processor.data(), host_iid.funknown, true},
        {(const char *)processor.data(), host_iid.audio_processor, false},
        {(const char *)controller.data(), host_iid.edit_controller, true},
        {(const char *)controller.data(), host_iid.funknown, true},
        {(const char *)controller.data(), host_iid.component, false},
        {unknown_class, host_iid.component, false},
    };
    int sentinel;
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        // object starts at a sentinel address, so the test can tell a pointer that was left alone
        // from one cleared to null.
        void *object = &sentinel;
        tresult result =
            module.factory->vtbl->createInstance(module.factory, c.cid, c.iid, &object);
        if (c.created) {
            ASSERT_EQ(result, host_result.ok);
            ASSERT_NE(object, nullptr);
            // A release that returns 0 shows that creation left the count at exactly 1.
            EXPECT_EQ(host_release(object), 0u)
                << "a new object holds exactly the caller's reference";
        } else {
            EXPECT_EQ(result, host_result.no_interface);
            // An unknown class clears the pointer; a known class with a wrong interface leaves it.
            EXPECT_EQ(object, c.cid == unknown_class ? nullptr : (void *)&sentinel);
        }
    }
}

// ---- Processor --------------------------------------------------------------------------------

class Vst3ProcessorTest : public Vst3ModuleTest {
  protected:
    // Each processor test gets p created and initialised but not started; tests that need audio
    // call host_processor_start themselves.
    void SetUp() override
    {
        Vst3ModuleTest::SetUp();
        ASSERT_TRUE(host_processor_create(&module, &p));
    }
    void TearDown() override
    {
        host_processor_destroy(&p);
        Vst3ModuleTest::TearDown();
    }

    // The six parameter values as the processor's saved state holds them, with NaN for any missing
    // key.
    std::vector<float> state_values()
    {
        return host_state_values(host_get_state(p.component));
    }

    HostProcessor p;
};

// The plain values of the six parameters right after creation, in table order, as the state
// reports them.
std::vector<float> defaults()
{
    return {50, 50, 50, 100, 100, 0};
}

// A 440 Hz sine at half scale; at 48 kHz one period spans about 109 samples.
std::vector<float> sine(size_t frames)
{
    std::vector<float> signal(frames);
    for (size_t i = 0; i < frames; ++i)
        signal[i] = 0.5f * (float)sin(2.0 * 3.141592653589793 * 440.0 * (double)i / test_rate);
    return signal;
}

TEST_F(Vst3ProcessorTest, FacesShareOneObjectAndOneCount)
{
    // Four faces queried from the component, each adding one reference to the shared count.
    void *faces[] = {
        host_query<void>(p.component, host_iid.component),
        host_query<void>(p.component, host_iid.audio_processor),
        host_query<void>(p.component, host_iid.context_requirements),
        host_query<void>(p.component, host_iid.connection_point),
    };
    for (void *face : faces) {
        ASSERT_NE(face, nullptr);
        // Every face leads back to the same identity.
        void *identity = host_query<void>(face, host_iid.funknown);
        // Querying FUnknown on any face must return the component pointer, the object's identity.
        // It is released at once so the count arithmetic below is unaffected.
        EXPECT_EQ(identity, (void *)p.component);
        host_release(identity);
    }
    // The audio, requirements and connection faces are distinct pointers even though they share
    // one count.
    EXPECT_NE(faces[1], faces[2]);
    EXPECT_NE(faces[2], faces[3]);

    auto *connection = (FUnknown *)faces[3];
    auto *connection_vtbl = (const IConnectionPointVtbl *)connection->vtbl;
    // connect refuses a null peer but accepts any other, here the component itself.
    EXPECT_EQ(connection_vtbl->connect(connection, nullptr), host_result.invalid_argument);
    EXPECT_EQ(connection_vtbl->connect(connection, p.component), host_result.ok);
    EXPECT_EQ(connection_vtbl->disconnect(connection, p.component), host_result.ok);
    auto *requirements = (FUnknown *)faces[2];
    EXPECT_EQ(((const IProcessContextRequirementsVtbl *)requirements->vtbl)
                  ->getProcessContextRequirements(requirements),
              0u);

    // Held now: creation, the audio face of SetUp and the four queries above; any face counts
    // for the whole object.
    FUnknown *audio = (FUnknown *)faces[1];
    // Count trace: creation gives 1, the audio face from SetUp 2, the four queries 6, the identity
    // queries net zero, so this addRef returns 7. Each release below drops one whichever face it
    // goes through, and the last leaves 2 for host_processor_destroy to drop in TearDown.
    EXPECT_EQ(audio->vtbl->addRef(audio), 7u);
    EXPECT_EQ(host_release(faces[3]), 6u);
    EXPECT_EQ(host_release(faces[0]), 5u);
    EXPECT_EQ(host_release(faces[1]), 4u);
    EXPECT_EQ(host_release(faces[2]), 3u);
    EXPECT_EQ(host_release(faces[1]), 2u);

    // none points at itself, so a refusal that writes null is visible.
    void *none = &none;
    FUnknown *unknown = (FUnknown *)p.component;
    EXPECT_EQ(unknown->vtbl->queryInterface(unknown, host_iid.edit_controller, &none),
              host_result.no_interface);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Vst3ProcessorTest, InitializeOnlyOnceUntilTerminated)
{
    IComponent *c = p.component;
    FUnknown *context = (FUnknown *)module.factory;
    // SetUp already initialised the component, so it is terminated first to test initialize from a
    // clean start.
    ASSERT_EQ(c->vtbl->terminate(c), host_result.ok);
    EXPECT_EQ(c->vtbl->initialize(c, context), host_result.ok);
    // A second initialize without an intervening terminate is refused with false_.
    EXPECT_EQ(c->vtbl->initialize(c, context), host_result.false_);
    EXPECT_EQ(c->vtbl->terminate(c), host_result.ok);
    EXPECT_EQ(c->vtbl->initialize(c, context), host_result.ok);
    std::vector<uint8_t> cid(16);
    EXPECT_EQ(c->vtbl->getControllerClassId(c, (char *)cid.data()), host_result.ok);
    EXPECT_EQ(cid, class_id(1));
    // A null buffer for the controller's identifier is refused with false_.
    EXPECT_EQ(c->vtbl->getControllerClassId(c, nullptr), host_result.false_);
}

// One bus each way, mono until the host arranges stereo; every other arrangement is refused and
// leaves the last accepted one in place, which the bus info and the arrangement then report.
TEST_F(Vst3ProcessorTest, OneMonoOrStereoBusEachWay)
{
    IComponent *c = p.component;
    struct Count {
        MediaType type;
        BusDirection dir;
        int32_t count;
    };
    // One audio bus each way and no event buses. A direction value beyond input and output counts
    // 0.
    for (Count e : {Count{kAudio, kInput, 1}, Count{kAudio, kOutput, 1}, Count{kEvent, kInput, 0},
                    Count{kEvent, kOutput, 0}, Count{kAudio, 2, 0}})
        EXPECT_EQ(c->vtbl->getBusCount(c, e.type, e.dir), e.count) << e.type << " " << e.dir;

    BusInfo info;
    // Bus index 1 and event bus 0 are both out of range, for bus info and for activation alike.
    EXPECT_EQ(c->vtbl->getBusInfo(c, kAudio, kInput, 1, &info), host_result.invalid_argument);
    EXPECT_EQ(c->vtbl->getBusInfo(c, kEvent, kInput, 0, &info), host_result.invalid_argument);
    EXPECT_EQ(c->vtbl->activateBus(c, kAudio, kOutput, 1, 1), host_result.invalid_argument);
    EXPECT_EQ(c->vtbl->activateBus(c, kEvent, kInput, 0, 1), host_result.invalid_argument);

    IAudioProcessor *a = p.audio;
    SpeakerArrangement mono = 0x80000, stereo = 0x3, surround = 0x37;
    SpeakerArrangement two_mono[2] = {mono, mono};
    struct Arrangement {
        SpeakerArrangement *in;
        int32_t ins;
        SpeakerArrangement *out;
        int32_t outs;
        tresult result;
        SpeakerArrangement reported; // what both buses report afterwards
    };
    // Each row except the first applies an arrangement and gives what both buses must report
    // afterwards. A refusal keeps the last accepted arrangement, so the stereo from row 2 persists
    // through every refused row until the last row sets mono.
    const Arrangement arrangements[] = {
        {nullptr, 0, nullptr, 0, host_result.ok, mono}, // nothing asked yet: the default
        {&mono, 1, &mono, 1, host_result.ok, mono},
        {&stereo, 1, &stereo, 1, host_result.ok, stereo},
        {&mono, 1, &stereo, 1, host_result.false_, stereo},
        {&stereo, 1, &mono, 1, host_result.false_, stereo},
        {&surround, 1, &surround, 1, host_result.false_, stereo},
        {two_mono, 2, &mono, 1, host_result.false_, stereo},
        {&mono, 0, &mono, 1, host_result.false_, stereo},
        {&mono, -1, &mono, 1, host_result.invalid_argument, stereo},
        {&mono, 1, &mono, -1, host_result.invalid_argument, stereo},
        {&mono, 1, &mono, 1, host_result.ok, mono}, // mono again after stereo
    };
    for (const Arrangement &e : arrangements) {
        // Row 0 calls nothing, so it checks the arrangement reported before any request.
        size_t row = &e - arrangements;
        if (row > 0) {
            // A negative bus count is an invalid argument, while a count of 0 or 2 is a
            // well-formed request that the processor declines with false_.
            EXPECT_EQ(a->vtbl->setBusArrangements(a, e.in, e.ins, e.out, e.outs), e.result) << row;
        }
        for (BusDirection dir : {kInput, kOutput}) {
            SpeakerArrangement arrangement = 0;
            EXPECT_EQ(a->vtbl->getBusArrangement(a, dir, 0, &arrangement), host_result.ok);
            EXPECT_EQ(arrangement, e.reported) << row;
            // Filling info with 0xAB first makes any field the call leaves unwritten fail the
            // checks below.
            memset(&info, 0xAB, sizeof info);
            ASSERT_EQ(c->vtbl->getBusInfo(c, kAudio, dir, 0, &info), host_result.ok);
            EXPECT_EQ(info.mediaType, kAudio);
            EXPECT_EQ(info.direction, dir);
            // The channel count follows the reported arrangement: 2 for stereo, 1 otherwise.
            EXPECT_EQ(info.channelCount, e.reported == stereo ? 2 : 1) << row;
            EXPECT_EQ(text16(info.name), dir == kInput ? u"Input" : u"Output");
            EXPECT_EQ(info.busType, kMain);
            EXPECT_EQ(info.flags, 1u);
        }
        // Latency and tail do not depend on the arrangement.
        EXPECT_EQ(a->vtbl->getLatencySamples(a), 0u);
        EXPECT_EQ(a->vtbl->getTailSamples(a), 0u);
    }
    SpeakerArrangement arrangement = 0;
    // Only bus 0 exists, so asking for bus 1's arrangement is refused.
    EXPECT_EQ(a->vtbl->getBusArrangement(a, kInput, 1, &arrangement), host_result.invalid_argument);

    // Only 32-bit samples are processed; asking for 64-bit answers not_implemented.
    EXPECT_EQ(a->vtbl->canProcessSampleSize(a, kSample32), host_result.ok);
    EXPECT_EQ(a->vtbl->canProcessSampleSize(a, kSample64), host_result.not_implemented);
}

// The engine's own reference response: an impulse of 0.1 at 48 kHz with the defaults.
TEST_F(Vst3ProcessorTest, RendersTheEngineWithTheDefaults)
{
    host_processor_start(&p, test_rate);
    // output starts at 9.0, a value no silent or untouched buffer holds, so every checked sample
    // is one the processor wrote.
    std::vector<float> input(64, 0.0f), output(64, 9.0f);
    input[0] = 0.1f;
    host_process(&p, input.data(), output.data(), 64);
    // Reference samples for the first five outputs. EXPECT_FLOAT_EQ allows a few units in the last
    // place, so tiny arithmetic differences pass but a change in sound does not.
    const float expected[] = {1.05798244e-06f, 3.51608446e-06f, 0.000239035769f, 0.00313574844f,
                              0.015059649f};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(output[i], expected[i]) << i;
}

TEST_F(Vst3ProcessorTest, OutputsZerosUntilBothBusesWereActiveAtActivation)
{
    IComponent *c = p.component;
    std::vector<float> input = sine(256), output(256, 9.0f);
    // Started with both buses inactive, which in this test makes the processor write zeros.
    host_processor_start(&p, test_rate, false);
    host_process(&p, input.data(), output.data(), 256);
    EXPECT_EQ(output, std::vector<float>(256, 0.0f));

    // Activating the buses now changes nothing until the next activation.
    c->vtbl->activateBus(c, kAudio, kInput, 0, 1);
    c->vtbl->activateBus(c, kAudio, kOutput, 0, 1);
    // Refilling with 9.0 shows that the second block is written as zeros, not just left over from
    // the first.
    std::fill(output.begin(), output.end(), 9.0f);
    host_process(&p, input.data(), output.data(), 256);
    EXPECT_EQ(output, std::vector<float>(256, 0.0f));

    // Deactivating and reactivating makes the processor take the now-active buses into account,
    // and the sine comes through.
    c->vtbl->setActive(c, 0);
    c->vtbl->setActive(c, 1);
    host_process(&p, input.data(), output.data(), 256);
    EXPECT_NE(output, std::vector<float>(256, 0.0f));
}

// Renders blocks of a sine through a fresh processor; changes[b] go with block b.
std::vector<std::vector<float>> render(HostModule *module, std::vector<HostChanges> changes,
                                       std::vector<float> *state = nullptr)
{
    // A fresh processor for each call, so runs with different automation start from the same state
    // and their outputs can be compared exactly.
    HostProcessor p;
    EXPECT_TRUE(host_processor_create(module, &p));
    host_processor_start(&p, test_rate);
    std::vector<float> input = sine(512);
    std::vector<std::vector<float>> blocks;
    // Each block is the same 512 frames of sine, so blocks differ only through the parameter
    // changes applied to them.
    for (HostChanges &c : changes) {
        std::vector<float> output(512);
        host_process(&p, input.data(), output.data(), 512, &c);
        blocks.push_back(output);
    }
    if (state != nullptr)
        *state = host_state_values(host_get_state(p.component));
    host_processor_destroy(&p);
    return blocks;
}

// Builds one initialised change list per block; only block 0 carries points, all on Drive (row 0).
// The default of two blocks lets a test see what a change does to the following block.
std::vector<HostChanges> blocks_with(std::vector<HostPoint> first_block_drive, size_t blocks = 2)
{
    std::vector<HostChanges> changes(blocks);
    for (HostChanges &c : changes)
        host_changes_init(&c);
    if (!first_block_drive.empty())
        host_changes_add(&changes[0], host_parameter_ids[0], first_block_drive);
    return changes;
}

TEST_F(Vst3ProcessorTest, AppliesTheFirstPointBeforeAndTheLastAfterTheBlock)
{
    std::vector<float> state;
    // Four renders from identical fresh processors: no automation, three Drive points, the first
    // point alone, and the last point alone.
    auto untouched = render(&module, blocks_with({}));
    auto automated = render(&module, blocks_with({{0, 0.2}, {100, 0.5}, {200, 0.9}}), &state);
    auto first_only = render(&module, blocks_with({{0, 0.2}}));
    auto last_only = render(&module, blocks_with({{200, 0.9}}));

    // Offset 0 takes effect before the first block...
    EXPECT_NE(automated[0], untouched[0]);
    // ...and the middle point never does: the first block is what 0.2 alone gives.
    EXPECT_EQ(automated[0], first_only[0]);
    // The last point lands after the block: the next block sounds as with 0.9 alone.
    EXPECT_EQ(last_only[0], untouched[0]);
    EXPECT_NE(last_only[1], untouched[1]);
    // Drive's last point, 0.9, ends as plain 90 in the saved state: normalized times 100.
    EXPECT_FLOAT_EQ(state[0], 90.0f);
}

TEST_F(Vst3ProcessorTest, SanitisesAutomationAndIgnoresUnknownIdentifiers)
{
    struct Case {
        ParamID id;
        int32_t offset;
        double normalized;
        std::vector<float> state;
    };
    // The rows trace the mapping and its limits. Bypass switches at 0.5 (0.5 gives 1, 0.4999 gives
    // 0); Heat 0.25 gives 25; Drive 1.2 clamps to 100; Volume maps 0..1 onto 0..200, so -0.5
    // clamps to 0 and 0.75 gives 150; identifiers outside the table, 12345 and 0, change nothing.
    const Case cases[] = {
        {host_parameter_ids[5], 0, 0.5, {50, 50, 50, 100, 100, 1}},
        {host_parameter_ids[5], 0, 0.4999, {50, 50, 50, 100, 100, 0}},
        {host_parameter_ids[2], 10, 0.25, {50, 50, 25, 100, 100, 0}},
        {host_parameter_ids[0], 0, 1.2, {100, 50, 50, 100, 100, 0}},
        {host_parameter_ids[4], 10, -0.5, {50, 50, 50, 100, 0, 0}},
        {host_parameter_ids[4], 0, 0.75, {50, 50, 50, 100, 150, 0}},
        {12345, 0, 0.3, defaults()},
        {0, 0, 0.3, defaults()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        std::vector<HostChanges> changes(1);
        host_changes_init(&changes[0]);
        host_changes_add(&changes[0], c.id, {{c.offset, c.normalized}});
        std::vector<float> state;
        // One block per case on a fresh processor; the value saved afterwards is the sanitised
        // one.
        render(&module, changes, &state);
        EXPECT_EQ(state, c.state);
    }
}

// The program list's parameter sets a factory preset's values in the engine, as the controller
// shows them; Bypass stays as the musician left it.
TEST_F(Vst3ProcessorTest, SelectsAFactoryProgramFromTheList)
{
    host_processor_start(&p, test_rate);
    std::vector<float> block(64, 0.25f), out(64);
    HostChanges bypass;
    host_changes_init(&bypass);
    // Bypass is switched on one block before the program change, so the test can see the program
    // leave it on.
    host_changes_add(&bypass, host_parameter_ids[5], {{0, 1.0}});
    host_process(&p, block.data(), out.data(), 64, &bypass);
    HostChanges program;
    host_changes_init(&program);
    // 7/9 on a ten-entry list with step count 9 selects entry 7, counting from 0.
    host_changes_add(&program, 1993004164u, {{0, 7.0 / 9}});
    HostChanges reported;
    host_changes_init(&reported);
    // reported collects the output changes the processor writes in the block where the program
    // changes.
    host_process(&p, block.data(), out.data(), 64, &program, &reported);
    std::vector<float> bass_blend = {60, 30, 50, 45, 58, 1};
    EXPECT_EQ(state_values(), bass_blend);
    // The host set only the program: the five values it set go back to the host's controls.
    for (size_t row = 0; row < PARAM_COUNT; ++row) {
        auto queue =
            std::find_if(reported.queues.begin(), reported.queues.end(),
                         [&](const HostQueue &q) { return q.id == host_parameter_ids[row]; });
        // Bypass is not part of a program, so no change goes out for it.
        if (row == PARAM_BYPASS) {
            EXPECT_EQ(queue, reported.queues.end());
            continue;
        }
        ASSERT_NE(queue, reported.queues.end()) << row;
        ASSERT_EQ(queue->points.size(), 1u);
        EXPECT_EQ(queue->points[0].offset, 0);
        // Plain values go out normalized: divided by 100, or by 200 for Volume, so Volume 58 is
        // reported as 0.29.
        EXPECT_NEAR(queue->points[0].value,
                    (double)bass_blend[row] / (row == PARAM_VOLUME ? 200 : 100), 1e-12);
    }
}

TEST_F(Vst3ProcessorTest, AppliesChangesWithoutAudioInAnEmptyBlock)
{
    host_processor_start(&p, test_rate);
    HostChanges changes;
    host_changes_init(&changes);
    host_changes_add(&changes, host_parameter_ids[1], {{0, 0.25}});
    host_changes_add(&changes, host_parameter_ids[2], {{5, 0.75}});
    // No buffers at all, as a parameter flush may come.
    ProcessData data = {};
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &changes.face;
    // A block of zero frames with no buses at all, carrying only the changes; process must still
    // answer ok.
    EXPECT_EQ(p.audio->vtbl->process(p.audio, &data), host_result.ok);
    float sentinel = 7.0f;
    // A zero-frame block through host_process must not touch the buffers, which the 7.0 sentinel
    // checks; the same changes arrive a second time and leave the values as they were.
    host_process(&p, &sentinel, &sentinel, 0, &changes);
    EXPECT_EQ(sentinel, 7.0f);
    // Tone 0.25 gives 25 and Heat 0.75 gives 75. Heat's offset 5 lies beyond the empty block but
    // is applied all the same.
    std::vector<float> expected = {50, 25, 75, 100, 100, 0};
    EXPECT_EQ(state_values(), expected);
}

TEST_F(Vst3ProcessorTest, StateBeforeActivationCarriesRateZero)
{
    std::vector<uint8_t> blob = host_get_state(p.component);
    float rate = -1.0f;
    // sample_rate is a 4-byte value in the state; before setupProcessing it holds 0.
    ASSERT_TRUE(host_state_float(blob, "sample_rate", &rate));
    EXPECT_EQ(rate, 0.0f);
    EXPECT_EQ(host_state_values(blob), defaults());

    // 44100 rather than the file's rate, so the value read back is clearly the one just set up.
    host_processor_start(&p, 44100.0);
    ASSERT_TRUE(host_state_float(host_get_state(p.component), "sample_rate", &rate));
    EXPECT_EQ(rate, 44100.0f);
}

TEST_F(Vst3ProcessorTest, StateRoundTripsThroughAStream)
{
    host_processor_start(&p, test_rate);
    HostChanges changes;
    host_changes_init(&changes);
    // Chosen so each row maps to a distinct plain value: Volume 0.9 gives 180 on its 0..200 range,
    // and Bypass 1.0 gives 1.
    const double normalized[PARAM_COUNT] = {0.8, 0.1, 0.3, 0.6, 0.9, 1.0};
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        host_changes_add(&changes, host_parameter_ids[i], {{0, normalized[i]}});
    float block[32] = {};
    host_process(&p, block, block, 32, &changes);
    std::vector<uint8_t> saved = host_get_state(p.component);
    std::vector<float> expected = {80, 10, 30, 60, 180, 1};
    ASSERT_EQ(host_state_values(saved), expected);

    HostProcessor other;
    ASSERT_TRUE(host_processor_create(&module, &other));
    host_processor_start(&other, test_rate);
    // The restore goes to a processor that is already started, with no block between setState and
    // the first save.
    ASSERT_EQ(host_set_state(other.component, saved), host_result.ok);
    // Saved as restored both before the next block applies the values and after it.
    EXPECT_EQ(host_state_values(host_get_state(other.component)), expected);
    // One 32-frame block using the same buffer as input and output; applying the restored values
    // must not move them.
    host_process(&other, block, block, 32);
    EXPECT_EQ(host_state_values(host_get_state(other.component)), expected);

    host_processor_destroy(&other);
}

// A host that keeps our chunk inside a stream of its own hands it over positioned after data of
// its own: the state is written there, leaving what comes before untouched, and read from there.
TEST_F(Vst3ProcessorTest, StateStreamsPositionedAfterAForeignPrefixSaveAndRestore)
{
    // Nine bytes that include zeros and high bytes, so a reader that treats the stream as text or
    // starts at byte 0 fails the checks below.
    const std::vector<uint8_t> prefix = {'H', 'O', 'S', 'T', 0, 0xff, 0x7f, 'x', 0};
    const std::vector<float> values = {80, 12, 30, 60, 180, 1};
    // Values are planted directly into the fetched blob, so the restore path runs without any
    // process block.
    std::vector<uint8_t> blob = host_get_state(p.component);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        ASSERT_TRUE(host_state_set_float(&blob, host_parameter_keys[i], values[i]));
    ASSERT_EQ(host_set_state(p.component, blob), host_result.ok);

    HostStream saved;
    host_stream_init(&saved, prefix);
    // host_stream_init set position to 0; moving it to the end of the prefix makes getState append
    // after the prefix.
    saved.position = (int64_t)prefix.size();
    ASSERT_EQ(p.component->vtbl->getState(p.component, &saved.face), host_result.ok);
    ASSERT_GT(saved.bytes.size(), prefix.size());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), saved.bytes.begin()));
    std::vector<uint8_t> chunk(saved.bytes.begin() + (long)prefix.size(), saved.bytes.end());
    // The bytes after the prefix equal a state written from position 0, so the module's output
    // does not depend on where the stream starts.
    EXPECT_EQ(chunk, host_get_state(p.component));

    // Restored from the position after the prefix, by a fresh processor and by the controller.
    HostProcessor other;
    ASSERT_TRUE(host_processor_create(&module, &other));
    HostStream restore;
    host_stream_init(&restore, saved.bytes);
    restore.position = (int64_t)prefix.size();
    ASSERT_EQ(other.component->vtbl->setState(other.component, &restore.face), host_result.ok);
    EXPECT_EQ(host_state_values(host_get_state(other.component)), values);
    host_processor_destroy(&other);

    IEditController *controller = host_controller_create(&module);
    ASSERT_NE(controller, nullptr);
    host_stream_init(&restore, saved.bytes);
    restore.position = (int64_t)prefix.size();
    ASSERT_EQ(controller->vtbl->setComponentState(controller, &restore.face), host_result.ok);
    // Drive 80 and Bypass 1 come back as 0.8 and 1.0: the controller reads from the same position
    // the processor did.
    EXPECT_EQ(controller->vtbl->getParamNormalized(controller, host_parameter_ids[0]), 0.8);
    EXPECT_EQ(controller->vtbl->getParamNormalized(controller, host_parameter_ids[5]), 1.0);
    controller->vtbl->terminate(controller);
    host_release(controller);

    // Read from the start, the prefix makes it no state of ours: refused, nothing changes.
    host_stream_init(&restore, saved.bytes);
    HostProcessor fresh;
    ASSERT_TRUE(host_processor_create(&module, &fresh));
    // The same bytes read from position 0 start with the prefix, so the state is refused with
    // false_ and the defaults remain.
    EXPECT_EQ(fresh.component->vtbl->setState(fresh.component, &restore.face), host_result.false_);
    EXPECT_EQ(host_state_values(host_get_state(fresh.component)), defaults());
    host_processor_destroy(&fresh);
}

TEST_F(Vst3ProcessorTest, RefusesBadStatesAndChangesNothing)
{
    host_processor_start(&p, test_rate);
    std::vector<uint8_t> good = host_get_state(p.component);
    ASSERT_FALSE(good.empty());

    std::vector<uint8_t> not_a_number = good;
    // Drive is changed as well, so a module that applied fields before checking the whole blob
    // would leave Drive at 10 and fail the defaults check.
    ASSERT_TRUE(host_state_set_float(&not_a_number, "drive", 10.0f));
    ASSERT_TRUE(host_state_set_float(&not_a_number, "mix", __builtin_nanf("")));
    std::vector<uint8_t> foreign = good;
    // Finds the state's identifier string, without its terminator, and changes its first byte so
    // the blob no longer identifies as this module's.
    size_t id_at = std::search(foreign.begin(), foreign.end(), std::begin("vantle-torvix"),
                               std::end("vantle-torvix") - 1) -
                   foreign.begin();
    ASSERT_LT(id_at, foreign.size());
    foreign[id_at] = 'W';
    // The first half of the blob, cut off in the middle of its data.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + (long)good.size() / 2);

    for (const std::vector<uint8_t> *blob : {&not_a_number, &foreign, &truncated}) {
        EXPECT_EQ(host_set_state(p.component, *blob), host_result.false_);
        float block[16] = {};
        // A block after each refusal would apply any value the refused blob had let through, so
        // defaults afterwards show that nothing was taken.
        host_process(&p, block, block, 16);
        EXPECT_EQ(state_values(), defaults());
    }
    // A null stream is refused with false_ both ways.
    EXPECT_EQ(p.component->vtbl->setState(p.component, nullptr), host_result.false_);
    EXPECT_EQ(p.component->vtbl->getState(p.component, nullptr), host_result.false_);

    // Streams that deliver less than they announce, or take less than they are given.
    HostStream short_read;
    host_stream_init(&short_read, good);
    // read_limit 100 makes every read return at most 100 bytes while answering ok; the module has
    // to notice the shortfall through the count and refuse.
    short_read.read_limit = 100;
    EXPECT_EQ(p.component->vtbl->setState(p.component, &short_read.face), host_result.false_);
    HostStream short_write;
    host_stream_init(&short_write);
    // Likewise every write takes at most 100 bytes, and getState must then report false_.
    short_write.write_limit = 100;
    EXPECT_EQ(p.component->vtbl->getState(p.component, &short_write.face), host_result.false_);
}

// A host that loads a project while the plug-in is not processing (audio engine suspended, track
// deactivated, offline project) and saves it again must keep what it loaded, not the defaults.
TEST_F(Vst3ProcessorTest, SaveAfterARestoreNoBlockHasAppliedStoresTheRestoredValues)
{
    const std::vector<float> restored = {80, 12, 30, 60, 180, 1};
    // Two passes: never started, and started but with no block between restore and save. In both,
    // the saved state must be the restored one.
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "processing, no block between" : "initialised, never activated");
        HostProcessor q;
        ASSERT_TRUE(host_processor_create(&module, &q));
        if (active)
            host_processor_start(&q, test_rate);
        std::vector<uint8_t> blob = host_get_state(q.component);
        for (size_t i = 0; i < PARAM_COUNT; ++i)
            ASSERT_TRUE(host_state_set_float(&blob, host_parameter_keys[i], restored[i]));
        ASSERT_EQ(host_set_state(q.component, blob), host_result.ok);
        EXPECT_EQ(host_state_values(host_get_state(q.component)), restored);
        host_processor_destroy(&q);
    }
}

// ---- Stereo: two linked mono channels -----------------------------------------------------------

// Drive jumps every twentieth block at its start, Tone lands after some blocks (the end pass):
// both channels must see every change at the same sample.
HostChanges moving_parameters(size_t block)
{
    HostChanges changes;
    host_changes_init(&changes);
    // Drive moves at the start of blocks 0, 20, 40 and so on, cycling through 0, 0.25, 0.5, 0.75
    // and 1.0; block 40 gives 0.25 * (40 / 20 % 5) = 0.5.
    if (block % 20 == 0)
        host_changes_add(&changes, host_parameter_ids[0], {{0, 0.25 * (double)(block / 20 % 5)}});
    // Tone moves in blocks 5, 38, 71 and so on: 0.9 at offset 0, then 0.1 * (block % 7) at offset
    // 300, so block 38 ends at 0.3.
    if (block % 33 == 5)
        host_changes_add(&changes, host_parameter_ids[1], {{0, 0.9}, {300, 0.1 * (block % 7)}});
    return changes;
}

// Renders the channels through one instance arranged with as many (one: mono, two: stereo),
// in blocks of an odd size, and returns the outputs and the saved state.
std::vector<std::vector<float>> render_arranged(HostModule *module,
                                                const std::vector<std::vector<float>> &inputs,
                                                std::vector<uint8_t> *state = nullptr)
{
    HostProcessor p;
    EXPECT_TRUE(host_processor_create(module, &p));
    // Two inputs ask for stereo and anything else for mono; the arrangement is set before start,
    // so it is in place at activation.
    SpeakerArrangement arrangement = inputs.size() == 2 ? kStereo : kMono;
    EXPECT_EQ(p.audio->vtbl->setBusArrangements(p.audio, &arrangement, 1, &arrangement, 1),
              host_result.ok);
    host_processor_start(&p, test_rate);
    // 479 frames per block, an odd size; two seconds at 48 kHz give 200 full blocks and a last
    // block of 200 frames.
    const size_t frames = inputs[0].size(), block = 479;
    std::vector<std::vector<float>> outputs(inputs.size(), std::vector<float>(frames, 9.0f));
    for (size_t at = 0, b = 0; at < frames; at += block, ++b) {
        int32_t n = (int32_t)std::min(block, frames - at);
        const float *in[2];
        float *out[2];
        for (size_t c = 0; c < inputs.size(); ++c) {
            in[c] = inputs[c].data() + at;
            out[c] = outputs[c].data() + at;
        }
        // Each block's changes are rebuilt from the block number, so stereo and mono runs see
        // identical automation at identical samples.
        HostChanges changes = moving_parameters(b);
        host_process_channels(&p, in, out, (int32_t)inputs.size(), n, &changes);
    }
    if (state != nullptr)
        *state = host_get_state(p.component);
    host_processor_destroy(&p);
    return outputs;
}

TEST_F(Vst3ProcessorTest, StereoChannelsAreBitIdenticalToTwoMonoRenders)
{
    const size_t frames = (size_t)(2 * test_rate);
    std::vector<float> left = sine(frames), right(frames);
    uint32_t seed = 12345;
    for (size_t i = 0; i < frames; ++i) {
        // A linear congruential generator; the top 24 bits of the seed scaled by 2^-24 give noise
        // in [-0.5, 0.5).
        seed = seed * 1664525u + 1013904223u;
        float noise = (float)(seed >> 8) / 16777216.0f - 0.5f;
        // The amplitude alternates every 4800 frames, a tenth of a second, between 0.05 and 0.6,
        // so the right channel differs from the left in both level and content.
        right[i] = (i / 4800 % 2 ? 0.6f : 0.05f) * noise;
    }

    auto stereo = render_arranged(&module, {left, right});
    auto mono_left = render_arranged(&module, {left});
    auto mono_right = render_arranged(&module, {right});
    // The two mono renders must differ, or swapped channels would still pass.
    ASSERT_NE(mono_left[0], mono_right[0]);
    // memcmp compares bits exactly, whereas float equality would treat 0.0 and -0.0 as equal.
    EXPECT_EQ(memcmp(stereo[0].data(), mono_left[0].data(), frames * sizeof(float)), 0);
    EXPECT_EQ(memcmp(stereo[1].data(), mono_right[0].data(), frames * sizeof(float)), 0);
}

// The output bus's silence flags, channel by channel, as the samples give them: set where a
// block of output is all zeros (from the start, and once a channel's tail has died away after
// playing), cleared on the first block that is not, whatever the host's buffer held before.
TEST_F(Vst3ProcessorTest, OutputSilenceFlagsFollowEachChannelsSamples)
{
    SpeakerArrangement stereo = kStereo;
    ASSERT_EQ(p.audio->vtbl->setBusArrangements(p.audio, &stereo, 1, &stereo, 1), host_result.ok);
    host_processor_start(&p, test_rate);
    const int32_t block = 480;
    std::vector<float> loud = sine(block), zeros(block, 0.0f), left(block), right(block);
    // one step: which channels play, the host's flags going in, the flags expected back
    auto step = [&](bool left_plays, bool right_plays, uint64_t host_flags) {
        const float *in[2] = {left_plays ? loud.data() : zeros.data(),
                              right_plays ? loud.data() : zeros.data()};
        float *out[2] = {left.data(), right.data()};
        uint64_t flags = host_flags;
        host_process_channels(&p, in, out, 2, block, nullptr, nullptr, &flags);
        bool left_zero = std::all_of(left.begin(), left.end(), [](float v) { return v == 0; });
        bool right_zero = std::all_of(right.begin(), right.end(), [](float v) { return v == 0; });
        // Bit 0 is the left channel's flag and bit 1 the right's; each must be set exactly when
        // that channel's output block is all zeros.
        EXPECT_EQ(flags, (left_zero ? 1u : 0u) | (right_zero ? 2u : 0u));
        return flags;
    };
    EXPECT_EQ(step(false, false, 0), 3u); // at rest from the start
    EXPECT_EQ(step(true, true, 3), 0u);   // cleared at once, stale flags from the host or not
    // the left channel falls silent while the right plays on: its tail dies away within 5 s
    int blocks = 0;
    // 480 frames at 48 kHz is 10 ms, so there are 100 blocks a second: the loop stops after at
    // most 10 s, and the expectation asks for under 5 s.
    while (step(false, true, 0) != 1u && blocks < 10 * 100)
        ++blocks;
    EXPECT_LT(blocks, 5 * 100);
    // Once silent, the left channel stays flagged through a further silent block.
    EXPECT_EQ(step(false, false, 0) & 1u, 1u);
    EXPECT_EQ(step(true, false, 3) & 1u, 0u); // the left wakes: its flag clears with it
}

// The state holds the six values, not a channel count: a stereo instance's state loads into a
// mono one and the mono one's back into stereo, byte for byte the same.
TEST_F(Vst3ProcessorTest, StereoAndMonoShareOneState)
{
    std::vector<float> signal = sine(4000);
    std::vector<uint8_t> stereo_state;
    // A stereo render with the moving parameters; Drive ends at 0, so the state differs from the
    // defaults.
    render_arranged(&module, {signal, signal}, &stereo_state);
    ASSERT_FALSE(stereo_state.empty());
    EXPECT_NE(host_state_values(stereo_state), defaults());

    // Mono, stereo, mono: each instance's saved state feeds the next, so the state must survive
    // both conversions byte for byte.
    for (SpeakerArrangement target : {kMono, kStereo, kMono}) {
        HostProcessor q;
        ASSERT_TRUE(host_processor_create(&module, &q));
        ASSERT_EQ(q.audio->vtbl->setBusArrangements(q.audio, &target, 1, &target, 1),
                  host_result.ok);
        host_processor_start(&q, test_rate);
        ASSERT_EQ(host_set_state(q.component, stereo_state), host_result.ok);
        float block[2][64] = {};
        const float *in[2] = {block[0], block[1]};
        float *out[2] = {block[0], block[1]};
        // Zeros processed in place, one channel for mono and two for stereo.
        host_process_channels(&q, in, out, target == kStereo ? 2 : 1, 64);
        std::vector<uint8_t> saved = host_get_state(q.component);
        EXPECT_EQ(saved, stereo_state) << target;
        stereo_state = saved;
        host_processor_destroy(&q);
    }
}

// ---- Level meters ----------------------------------------------------------------------------

const uint32_t input_level_id = 765588751u, output_level_id = 1405666662u;

// One meter report: the block it came out of, which meter it is, and its normalized reading.
struct LevelPoint {
    size_t block;
    ParamID id;
    double normalized;
};

// Renders signal in blocks of 256 frames with Drive 0, Mix 0, Volume 50 (set before the first
// block)
// and collects the meters' output changes; output receives the rendered signal.
std::vector<LevelPoint> render_levels(HostProcessor *p, const std::vector<float> &signal,
                                      std::vector<float> *output)
{
    std::vector<LevelPoint> points;
    output->assign(signal.size(), 0.0f);
    // Blocks of 256 frames; for one second at 48 kHz the last block is 128 frames.
    const size_t block = 256;
    for (size_t b = 0; b * block < signal.size(); ++b) {
        HostChanges in;
        host_changes_init(&in);
        // Only block 0 carries parameter changes; Drive 0 and Mix 0 give the clean, dry setting
        // from then on.
        if (b == 0) {
            host_changes_add(&in, host_parameter_ids[PARAM_DRIVE], {{0, 0.0}});
            host_changes_add(&in, host_parameter_ids[PARAM_MIX], {{0, 0.0}});
            // The dry path's level compensation lifts a -12 dBFS input above full scale at
            // Volume 100; Volume 50 keeps the output inside the meters' range.
            host_changes_add(&in, host_parameter_ids[PARAM_VOLUME], {{0, 0.25}});
        }
        HostChanges out;
        host_changes_init(&out);
        size_t n = std::min(block, signal.size() - b * block);
        host_process(p, signal.data() + b * block, output->data() + b * block, (int32_t)n, &in,
                     &out);
        for (const HostQueue &queue : out.queues) {
            // Each meter queue must hold one point, at offset 0, in any block where it reports.
            EXPECT_EQ(queue.points.size(), 1u);
            for (const HostPoint &point : queue.points) {
                EXPECT_EQ(point.offset, 0);
                // Reports are flattened in queue order, and the tests read them as input/output
                // pairs.
                points.push_back({b, queue.id, point.value});
            }
        }
    }
    return points;
}

double level_db(double normalized)
{
    // Maps the meters' 0..1 onto -60..0 dB: 0.8 reads -12 dB and 0 reads the -60 floor.
    return normalized * 60.0 - 60.0;
}

double peak_db(const float *samples, size_t frames)
{
    float peak = 0.0f;
    for (size_t i = 0; i < frames; ++i)
        peak = std::max(peak, fabsf(samples[i]));
    // Peak in dBFS; a zero peak gives minus infinity from log10.
    return 20.0 * log10((double)peak);
}

// A -12 dBFS sine through a clean, dry setting: both meters arrive together, about 30 times a
// second, the input meter reads -12 dBFS and the output meter the peak the host received.
TEST_F(Vst3ProcessorTest, ReportsTheMetersAsOutputChangesAboutThirtyTimesASecond)
{
    host_processor_start(&p, test_rate);
    const size_t frames = (size_t)test_rate;
    std::vector<float> signal(frames);
    // -12 dBFS as an amplitude: 10^(-12/20) is about 0.251.
    const double amplitude = pow(10.0, -12.0 / 20.0);
    for (size_t i = 0; i < frames; ++i)
        signal[i] =
            (float)(amplitude * sin(2.0 * 3.141592653589793 * 441.0 * (double)i / test_rate));
    std::vector<float> output;
    std::vector<LevelPoint> points = render_levels(&p, signal, &output);

    ASSERT_EQ(points.size() % 2, 0u);
    // One window per input/output pair; a second of audio should give 25 to 30 windows.
    size_t windows = points.size() / 2;
    EXPECT_GE(windows, 25u);
    EXPECT_LE(windows, 30u);
    for (size_t w = 0; w < windows; ++w) {
        const LevelPoint &in = points[2 * w], &out = points[2 * w + 1];
        ASSERT_EQ(in.id, input_level_id);
        ASSERT_EQ(out.id, output_level_id);
        ASSERT_EQ(in.block, out.block);
        if (w == 0)
            continue; // the first window holds the parameters' glide from the defaults
        EXPECT_NEAR(level_db(in.normalized), -12.0, 0.1) << w;
        EXPECT_LT(level_db(out.normalized), -1.0) << "inside the range, not clamped at the top";
        // The window ends with its block; it covers the blocks since the previous report.
        size_t first = (points[2 * w - 2].block + 1) * 256, last = (in.block + 1) * 256;
        // The window covers the frames after the previous report's block up to the end of this
        // one; for example, reports in blocks 7 and 14 give frames 2048 to 3840.
        EXPECT_NEAR(level_db(out.normalized), peak_db(&output[first], last - first), 0.1) << w;
    }

    // Silence: the meters fall to their floor, the bottom of the host's range.
    std::vector<float> silence(frames / 4, 0.0f);
    // A quarter second of zeros, 12000 frames, on the same processor, so the meters fall from
    // their -12 dB readings.
    points = render_levels(&p, silence, &output);
    ASSERT_GE(points.size(), 4u);
    // The last pair must sit at exactly 0.0, the -60 dB floor.
    EXPECT_EQ(points[points.size() - 2].normalized, 0.0);
    EXPECT_EQ(points.back().normalized, 0.0);
}

// A stereo instance meters the louder channel on each side.
TEST_F(Vst3ProcessorTest, StereoMetersShowTheLouderChannel)
{
    SpeakerArrangement stereo = kStereo;
    ASSERT_EQ(p.audio->vtbl->setBusArrangements(p.audio, &stereo, 1, &stereo, 1), host_result.ok);
    host_processor_start(&p, test_rate);
    // Left is a constant 0.0625 and right a constant -0.5; the right is louder by magnitude, at
    // 20*log10(0.5), about -6.02 dB.
    std::vector<float> quiet(256, 0.0625f), loud(256, -0.5f), out_l(256), out_r(256);
    double input_db = 0.0;
    // Twelve 256-frame blocks, 3072 frames, enough for meter reports to come out; input_db keeps
    // the latest input reading.
    for (int b = 0; b < 12; ++b) {
        const float *in[2] = {quiet.data(), loud.data()};
        float *out[2] = {out_l.data(), out_r.data()};
        HostChanges changes;
        host_changes_init(&changes);
        host_process_channels(&p, in, out, 2, 256, nullptr, &changes);
        for (const HostQueue &queue : changes.queues)
            if (queue.id == input_level_id)
                input_db = level_db(queue.points.back().value);
    }
    // The reading matches the louder channel's magnitude, so the right channel's negative sign
    // makes no difference.
    EXPECT_NEAR(input_db, 20.0 * log10(0.5), 0.01);
}

// ---- Controller --------------------------------------------------------------------------------

class Vst3ControllerTest : public Vst3ModuleTest {
  protected:
    // Each controller test gets a created controller c; TearDown terminates and releases it before
    // the module unloads.
    void SetUp() override
    {
        Vst3ModuleTest::SetUp();
        c = host_controller_create(&module);
        ASSERT_NE(c, nullptr);
    }
    void TearDown() override
    {
        c->vtbl->terminate(c);
        host_release(c);
        Vst3ModuleTest::TearDown();
    }

    double normalized(size_t row)
    {
        return c->vtbl->getParamNormalized(c, host_parameter_ids[row]);
    }

    IEditController *c = nullptr;
};

TEST_F(Vst3ControllerTest, PresentsTheParameterTable)
{
    // Nine parameters: the six of the table, the two meters and the program list.
    EXPECT_EQ(c->vtbl->getParameterCount(c), 9);
    struct Row {
        const char16_t *title, *units;
        int32_t steps;
        double default_normalized;
        int32_t flags;
    };
    // Defaults are 0.5 except Mix at 1.0 and Bypass at 0.0; Bypass is the only stepped one of the
    // six, with one step.
    const Row rows[PARAM_COUNT] = {
        {u"Drive", u"%", 0, 0.5, 1},  {u"Tone", u"%", 0, 0.5, 1},
        {u"Heat", u"%", 0, 0.5, 1},   {u"Mix", u"%", 0, 1.0, 1},
        {u"Volume", u"%", 0, 0.5, 1}, {u"Bypass", u"", 1, 0.0, 0x10001},
    };
    for (int32_t i = 0; i < PARAM_COUNT; ++i) {
        SCOPED_TRACE(i);
        Vst3ParameterInfo info;
        ASSERT_EQ(c->vtbl->getParameterInfo(c, i, &info), host_result.ok);
        EXPECT_EQ(info.id, host_parameter_ids[i]);
        EXPECT_EQ(text16(info.title), rows[i].title);
        EXPECT_EQ(text16(info.shortTitle), rows[i].title);
        EXPECT_EQ(text16(info.units), rows[i].units);
        EXPECT_EQ(info.stepCount, rows[i].steps);
        EXPECT_EQ(info.defaultNormalizedValue, rows[i].default_normalized);
        EXPECT_EQ(info.unitId, 0);
        EXPECT_EQ(info.flags, rows[i].flags);
        EXPECT_EQ(normalized((size_t)i), rows[i].default_normalized);
    }
    // After the six, the two meters: read-only and never automated, starting at the floor.
    struct Meter {
        uint32_t id;
        const char16_t *title, *short_title;
    } meters[] = {{765588751u, u"Input Level", u"In"}, {1405666662u, u"Output Level", u"Out"}};
    for (int32_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        Vst3ParameterInfo info;
        ASSERT_EQ(c->vtbl->getParameterInfo(c, PARAM_COUNT + m, &info), host_result.ok);
        EXPECT_EQ(info.id, meters[m].id);
        EXPECT_EQ(text16(info.title), meters[m].title);
        EXPECT_EQ(text16(info.shortTitle), meters[m].short_title);
        EXPECT_EQ(text16(info.units), u"dB");
        EXPECT_EQ(info.stepCount, 0);
        EXPECT_EQ(info.defaultNormalizedValue, 0.0);
        EXPECT_EQ(info.flags, 0x2) << "kIsReadOnly, without kCanAutomate";
        // The meters start at 0.0, the -60 dB floor, and neither may reuse an identifier of the
        // six.
        EXPECT_EQ(c->vtbl->getParamNormalized(c, info.id), 0.0);
        for (uint32_t other : host_parameter_ids)
            EXPECT_NE(info.id, other);
    }
    // Last, the factory presets' program-change parameter of the root unit: a list of ten.
    Vst3ParameterInfo info;
    // Index 8 comes last, after the six at 0..5 and the meters at 6 and 7; indexes 9 and -1 are
    // refused.
    ASSERT_EQ(c->vtbl->getParameterInfo(c, 8, &info), host_result.ok);
    EXPECT_EQ(info.id, 1993004164u);
    EXPECT_EQ(text16(info.title), u"Program");
    // Nine steps for ten entries, so entry n has the normalized value n/9.
    EXPECT_EQ(info.stepCount, 9);
    EXPECT_EQ(info.defaultNormalizedValue, 0.0);
    EXPECT_EQ(info.unitId, 0);
    EXPECT_EQ(info.flags, 0x8000 | 0x8 | 0x1) << "kIsProgramChange, kIsList, kCanAutomate";
    for (uint32_t other : host_parameter_ids)
        EXPECT_NE(info.id, other);
    EXPECT_EQ(c->vtbl->getParameterInfo(c, 9, &info), host_result.false_);
    EXPECT_EQ(c->vtbl->getParameterInfo(c, -1, &info), host_result.false_);
}

TEST_F(Vst3ControllerTest, ConvertsValuesAndTexts)
{
    struct Text {
        size_t row;
        double value;
        const char16_t *text;
    };
    // Trace: Volume 0.5 shows 100.00 (times 200) and 0.29 shows 58.00; Drive 0.57 shows 57.00, and
    // -0.5 shows -50.00, unclamped; Bypass shows 0.3 as 0.30.
    for (Text t : {Text{4, 0.5, u"100.00"}, Text{0, 0.57, u"57.00"}, Text{5, 0.3, u"0.30"},
                   Text{0, -0.5, u"-50.00"}, Text{4, 0.29, u"58.00"}}) {
        String128 string;
        // Filled with 0xFF so the call itself has to terminate the text.
        memset(string, 0xFF, sizeof string);
        ASSERT_EQ(c->vtbl->getParamStringByValue(c, host_parameter_ids[t.row], t.value, string),
                  host_result.ok);
        EXPECT_EQ(text16(string), t.text);
    }
    String128 string;
    EXPECT_EQ(c->vtbl->getParamStringByValue(c, 42, 0.5, string), host_result.false_);

    // Typed text: the number it begins with, or a refusal that leaves the value alone. A host
    // that was refused sets nothing, so Drive stays where it was.
    const ParamID drive = host_parameter_ids[0];
    const ParamValue before = c->vtbl->getParamNormalized(c, drive);
    // Each typed text says whether Drive accepts it and, if so, its plain value; an accepted text
    // yields plain / 100, and a refused one leaves the -1 in value untouched.
    for (const TypedText &t : typed_texts) {
        std::u16string typed(t.text, t.text + strlen(t.text));
        ParamValue value = -1.0;
        EXPECT_EQ(c->vtbl->getParamValueByString(c, drive, (TChar *)typed.c_str(), &value),
                  t.accepted ? host_result.ok : host_result.false_)
            << '"' << t.text << '"';
        EXPECT_EQ(value, t.accepted ? t.plain / 100 : -1.0) << '"' << t.text << '"';
    }
    // Converting texts never sets the parameter itself.
    EXPECT_EQ(c->vtbl->getParamNormalized(c, drive), before);
    TChar volume_text[] = u"58.00";
    ParamValue volume = -1.0;
    EXPECT_EQ(c->vtbl->getParamValueByString(c, host_parameter_ids[4], volume_text, &volume),
              host_result.ok);
    // The Volume text 58.00 gives 58/200, its 0..200 range again.
    EXPECT_EQ(volume, 58.0 / 200);
    TChar fifty[] = u"50.9";
    ParamValue value = -1.0;
    EXPECT_EQ(c->vtbl->getParamValueByString(c, 42, fifty, &value), host_result.false_);

    // Volume: normalized 0.5 is plain 100, and the conversion back gives 0.5.
    EXPECT_EQ(c->vtbl->normalizedParamToPlain(c, host_parameter_ids[4], 0.5), 100.0);
    EXPECT_EQ(c->vtbl->plainParamToNormalized(c, host_parameter_ids[4], 100.0), 0.5);
    // An identifier outside the table must not reach outside it.
    EXPECT_EQ(c->vtbl->normalizedParamToPlain(c, 42, 0.25), 0.25);
}

// The host hands the processor's meter changes to the controller, which keeps them (clamped to
// the meters' range) and answers for them like any parameter.
TEST_F(Vst3ControllerTest, TakesTheMetersTheHostHandsOver)
{
    const uint32_t input_level_id = 765588751u, output_level_id = 1405666662u;
    // Meter cases: 0.8 shows -12.00, 7 and -1 clamp to 1 and 0, and NaN reads back as 0, the
    // floor.
    struct Case {
        ParamID id;
        double set, read_back;
        const char16_t *text;
    } cases[] = {
        {input_level_id, 0.8, 0.8, u"-12.00"},
        {output_level_id, 1.0, 1.0, u"0.00"},
        {output_level_id, 0.0, 0.0, u"-60.00"},
        {input_level_id, 7.0, 1.0, u"0.00"},
        {input_level_id, -1.0, 0.0, u"-60.00"},
        {input_level_id, std::numeric_limits<double>::quiet_NaN(), 0.0, u"-60.00"},
    };
    for (const Case &t : cases) {
        EXPECT_EQ(c->vtbl->setParamNormalized(c, t.id, t.set), host_result.ok);
        double value = c->vtbl->getParamNormalized(c, t.id);
        EXPECT_NEAR(value, t.read_back, 1e-6) << t.set;
        String128 string;
        ASSERT_EQ(c->vtbl->getParamStringByValue(c, t.id, value, string), host_result.ok);
        EXPECT_EQ(text16(string), t.text);
    }
    TChar text[] = u"-12.5";
    ParamValue value = -1;
    EXPECT_EQ(c->vtbl->getParamValueByString(c, input_level_id, text, &value), host_result.ok);
    // -12.5 dB gives (-12.5 + 60) / 60 = 47.5 / 60.
    EXPECT_NEAR(value, 47.5 / 60.0, 1e-12);
    // Output meter 0.5 is -30 dB, midway between -60 and 0.
    EXPECT_EQ(c->vtbl->normalizedParamToPlain(c, output_level_id, 0.5), -30.0);
    EXPECT_EQ(c->vtbl->plainParamToNormalized(c, output_level_id, -30.0), 0.5);
    // The six are untouched by the meters.
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        EXPECT_EQ(normalized(row), param_to_normalized(row, ParameterTable[row].default_value));
}

TEST_F(Vst3ControllerTest, SanitisesValuesTheHostSets)
{
    struct Case {
        size_t row;
        double set, read_back;
    };
    // Bypass snaps to 0 or 1 (0.7 to 1, 0.2 to 0), the others clamp to 0..1 (1.5 to 1, -3 to 0),
    // and an in-range 0.25 is kept as is.
    for (Case e : {Case{5, 0.7, 1.0}, Case{5, 0.2, 0.0}, Case{0, 1.5, 1.0}, Case{1, -3.0, 0.0},
                   Case{4, 0.25, 0.25}}) {
        EXPECT_EQ(c->vtbl->setParamNormalized(c, host_parameter_ids[e.row], e.set), host_result.ok);
        EXPECT_EQ(normalized(e.row), e.read_back) << e.row << " " << e.set;
    }
    // The unknown identifier 42 is refused.
    EXPECT_EQ(c->vtbl->setParamNormalized(c, 42, 0.5), host_result.false_);
}

TEST_F(Vst3ControllerTest, FollowsTheProcessorState)
{
    HostProcessor p;
    ASSERT_TRUE(host_processor_create(&module, &p));
    host_processor_start(&p, test_rate);
    HostChanges changes;
    host_changes_init(&changes);
    // Drive 0.75 and Bypass on, applied by one 8-frame block so the saved state carries them.
    host_changes_add(&changes, host_parameter_ids[0], {{0, 0.75}});
    host_changes_add(&changes, host_parameter_ids[5], {{0, 1.0}});
    float block[8] = {};
    host_process(&p, block, block, 8, &changes);
    std::vector<uint8_t> blob = host_get_state(p.component);
    host_processor_destroy(&p);

    // Out-of-range values in a state are clamped on the way in.
    std::vector<uint8_t> loud = blob;
    // Mix 250 lies beyond its plain range and arrives as normalized 1.0.
    ASSERT_TRUE(host_state_set_float(&loud, "mix", 250.0f));
    HostStream stream;
    host_stream_init(&stream, loud);
    ASSERT_EQ(c->vtbl->setComponentState(c, &stream.face), host_result.ok);
    EXPECT_EQ(normalized(0), 0.75);
    EXPECT_EQ(normalized(3), 1.0);
    EXPECT_EQ(normalized(5), 1.0);

    std::vector<uint8_t> foreign = blob;
    // Drive changes as well, so a partial read of the refused blob would move it from 0.75.
    ASSERT_TRUE(host_state_set_float(&foreign, "drive", 10.0f));
    foreign[(size_t)(std::search(foreign.begin(), foreign.end(), std::begin("vantle-torvix"),
                                 std::end("vantle-torvix") - 1) -
                     foreign.begin())] = 'W';
    host_stream_init(&stream, foreign);
    EXPECT_EQ(c->vtbl->setComponentState(c, &stream.face), host_result.false_);
    EXPECT_EQ(normalized(0), 0.75);
    EXPECT_EQ(c->vtbl->setComponentState(c, nullptr), host_result.false_);
    // The controller keeps no state of its own through setState and getState: both answer
    // not_implemented.
    EXPECT_EQ(c->vtbl->setState(c, &stream.face), host_result.not_implemented);
    EXPECT_EQ(c->vtbl->getState(c, &stream.face), host_result.not_implemented);
}

// A component handler that keeps the restart flags it was given.
struct RestartHandler {
    IComponentHandler face;
    std::vector<int32_t> restarts;
};
// Records each restart call's flags and answers 0, the ok value on both builds.
tresult VST3_CALL restart_handler_restart(void *self, int32_t flags)
{
    ((RestartHandler *)self)->restarts.push_back(flags);
    return 0;
}
// Serves as both addRef and release; the handler lives on the test's stack, so no real count is
// kept.
uint32_t VST3_CALL restart_handler_count(void *)
{
    return 1;
}

// Hosts that read program lists show the factory presets by name on the root unit; selecting
// one through its parameter sets the preset's values and keeps Bypass as it was, without
// calling back into a host that is in the middle of setting the program.
TEST_F(Vst3ControllerTest, ListsTheFactoryPresetsAsTheRootUnitsPrograms)
{
    // The unit interface comes from a query on the controller and is released after the
    // program-list checks.
    IUnitInfo *units = host_query<IUnitInfo>(c, host_iid.unit_info);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->vtbl->getUnitCount(units), 1);
    UnitInfo unit;
    ASSERT_EQ(units->vtbl->getUnitInfo(units, 0, &unit), host_result.ok);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(units->vtbl->getUnitInfo(units, 1, &unit), host_result.false_);
    EXPECT_EQ(units->vtbl->getProgramListCount(units), 1);
    ProgramListInfo list;
    ASSERT_EQ(units->vtbl->getProgramListInfo(units, 0, &list), host_result.ok);
    EXPECT_EQ(list.id, unit.programListId);
    // Ten programs; index 10, and a list identifier other than the one reported, are refused.
    EXPECT_EQ(list.programCount, 10);
    const char16_t *names[] = {
        u"Clean Boost", u"Edge of Breakup", u"Crunch Rhythm", u"Classic Lead",  u"Full Saturation",
        u"Dark Blues",  u"Glass Chime",     u"Bass Blend",    u"Parallel Grit", u"Hot Stack"};
    for (int32_t program = 0; program < 10; ++program) {
        String128 name;
        ASSERT_EQ(units->vtbl->getProgramName(units, list.id, program, name), host_result.ok);
        EXPECT_EQ(text16(name), names[program]);
    }
    String128 name;
    EXPECT_EQ(units->vtbl->getProgramName(units, list.id, 10, name), host_result.false_);
    EXPECT_EQ(units->vtbl->getProgramName(units, list.id + 1, 0, name), host_result.false_);
    host_release(units);

    // A zero-initialised table with only the slots this test uses filled in.
    IComponentHandlerVtbl vtbl = {};
    vtbl.addRef = restart_handler_count;
    vtbl.release = restart_handler_count;
    vtbl.restartComponent = restart_handler_restart;
    RestartHandler handler = {{&vtbl}, {}};
    c->vtbl->setComponentHandler(c, &handler.face);
    // Bypass is turned on before the program change, so keeping it on can be seen afterwards.
    c->vtbl->setParamNormalized(c, host_parameter_ids[5], 1.0);
    const ParamID program = 1993004164u;
    ASSERT_EQ(c->vtbl->setParamNormalized(c, program, 7.0 / 9), host_result.ok);
    const double bass_blend[PARAM_COUNT] = {60, 30, 50, 45, 58, 1};
    for (size_t row = 0; row < PARAM_COUNT; ++row)
        EXPECT_NEAR(c->vtbl->normalizedParamToPlain(c, host_parameter_ids[row], normalized(row)),
                    bass_blend[row], 1e-12)
            << row;
    EXPECT_EQ(c->vtbl->getParamNormalized(c, program), 7.0 / 9);
    // No restartComponent call arrived while the program was being set.
    EXPECT_TRUE(handler.restarts.empty());
    // The handler is removed before it goes out of scope at the end of the test.
    c->vtbl->setComponentHandler(c, nullptr);

    String128 text;
    ASSERT_EQ(c->vtbl->getParamStringByValue(c, program, 7.0 / 9, text), host_result.ok);
    EXPECT_EQ(text16(text), u"Bass Blend");
    ParamValue value = -1;
    EXPECT_EQ(c->vtbl->getParamValueByString(c, program, text, &value), host_result.ok);
    EXPECT_EQ(value, 7.0 / 9);
    TChar unknown[] = u"Bass";
    EXPECT_EQ(c->vtbl->getParamValueByString(c, program, unknown, &value), host_result.false_);
    // The program's plain values are list indexes: 7/9 is 7.
    EXPECT_EQ(c->vtbl->normalizedParamToPlain(c, program, 7.0 / 9), 7.0);
    EXPECT_EQ(c->vtbl->plainParamToNormalized(c, program, 7.0), 7.0 / 9);
}

// A component handler that only counts its references.
struct CountingHandler {
    IComponentHandler face;
    int32_t refs;
};
uint32_t VST3_CALL handler_add_ref(void *self)
{
    return (uint32_t)++((CountingHandler *)self)->refs;
}
uint32_t VST3_CALL handler_release(void *self)
{
    return (uint32_t)--((CountingHandler *)self)->refs;
}

TEST_F(Vst3ControllerTest, HoldsOneReferenceToTheComponentHandler)
{
    IComponentHandlerVtbl vtbl = {};
    vtbl.addRef = handler_add_ref;
    vtbl.release = handler_release;
    // refs start at 1 for the test's own hold, so 2 means the controller holds exactly one
    // reference.
    CountingHandler first = {{&vtbl}, 1}, second = {{&vtbl}, 1};
    EXPECT_EQ(c->vtbl->setComponentHandler(c, &first.face), host_result.ok);
    // Setting the same handler again adds no second reference.
    EXPECT_EQ(c->vtbl->setComponentHandler(c, &first.face), host_result.ok);
    EXPECT_EQ(first.refs, 2);
    EXPECT_EQ(c->vtbl->setComponentHandler(c, &second.face), host_result.ok);
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(second.refs, 2);
    EXPECT_EQ(c->vtbl->setComponentHandler(c, nullptr), host_result.ok);
    EXPECT_EQ(second.refs, 1);

    // The last release of the controller lets go of a handler it still holds.
    IEditController *other = host_controller_create(&module);
    ASSERT_NE(other, nullptr);
    other->vtbl->setComponentHandler(other, &first.face);
    EXPECT_EQ(first.refs, 2);
    // Released without terminate: the final release alone must give up the handler.
    host_release(other);
    EXPECT_EQ(first.refs, 1);
}

// Both Windows and Linux modules carry the editor.
TEST_F(Vst3ControllerTest, OffersItsEditorAndHasNoMidiMappingOrMessages)
{
    // The view named "editor" comes with one reference, released here to 0; any other name gets
    // null.
    void *view = c->vtbl->createView(c, "editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(host_release(view), 0u);
    EXPECT_EQ(c->vtbl->createView(c, "view"), nullptr);
    FUnknown *midi = host_query<FUnknown>(c, host_iid.midi_mapping);
    ASSERT_NE(midi, nullptr);
    ParamID id = 0;
    // Every controller number tried, including 129, is refused with invalid_argument, so no MIDI
    // controller maps to a parameter.
    for (CtrlNumber controller : {0, 1, 7, 64, 129})
        EXPECT_EQ(((const IMidiMappingVtbl *)midi->vtbl)
                      ->getMidiControllerAssignment(midi, 0, 0, controller, &id),
                  host_result.invalid_argument);
    host_release(midi);
    FUnknown *connection = host_query<FUnknown>(c, host_iid.connection_point);
    ASSERT_NE(connection, nullptr);
    auto *connection_vtbl = (const IConnectionPointVtbl *)connection->vtbl;
    EXPECT_EQ(connection_vtbl->connect(connection, nullptr), host_result.invalid_argument);
    EXPECT_EQ(connection_vtbl->connect(connection, c), host_result.ok);
    // notify accepts a null message and answers ok.
    EXPECT_EQ(connection_vtbl->notify(connection, nullptr), host_result.ok);
    EXPECT_EQ(connection_vtbl->disconnect(connection, c), host_result.ok);
    host_release(connection);
    // The controller does not answer the component interface.
    EXPECT_EQ(host_query<void>(c, host_iid.component), nullptr);
    // A second initialize without terminate is refused, as it is for the processor.
    EXPECT_EQ(c->vtbl->initialize(c, (FUnknown *)module.factory), host_result.ok);
    EXPECT_EQ(c->vtbl->initialize(c, (FUnknown *)module.factory), host_result.false_);
}

// ---- Module folders ------------------------------------------------------------------------------

#ifdef _WIN32
const char separator = '\\';
// The folder name under a bundle's Contents that holds this platform's module binary.
const char *const architecture = "x86_64-win";
const char *const module_file = "vantle-torvix-overdrive.vst3";

// With length -1 the size counts the terminator; the final resize drops it, so the wide string's
// length is the character count.
std::wstring widen(const std::string &text)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide((size_t)size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], size);
    wide.resize((size_t)size - 1);
    return wide;
}

bool make_folder(const std::string &path)
{
    // A folder that already exists counts as success, so levels shared between runs or calls do
    // not fail the setup.
    return CreateDirectoryW(widen(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool copy_file(const std::string &from, const std::string &to)
{
    // FALSE as the last argument overwrites an existing target.
    return CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE);
}

void remove_file(const std::string &path)
{
    DeleteFileW(widen(path).c_str());
}

void remove_folder(const std::string &path)
{
    RemoveDirectoryW(widen(path).c_str());
}

std::string temporary_folder()
{
    char path[MAX_PATH];
    // GetTempPathA ends the path with a backslash, which is removed so the join below adds exactly
    // one.
    GetTempPathA(MAX_PATH, path);
    std::string folder = path;
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    // The process id keeps concurrent test runs in separate folders.
    return folder + "\\torvix-vst3-" + std::to_string(GetCurrentProcessId());
}
#else
const char separator = '/';
const char *const architecture = "x86_64-linux";
const char *const module_file = "vantle-torvix-overdrive.so";

bool make_folder(const std::string &path)
{
    // A folder that already exists counts as success, as on Windows.
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool copy_file(const std::string &from, const std::string &to)
{
    // Copies in 64 KiB chunks; a failed open, a short write or a failed close of the target makes
    // the result false.
    FILE *in = fopen(from.c_str(), "rb");
    FILE *out = fopen(to.c_str(), "wb");
    bool ok = in != nullptr && out != nullptr;
    char buffer[65536];
    size_t count;
    while (ok && (count = fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = fwrite(buffer, 1, count, out) == count;
    if (in != nullptr)
        fclose(in);
    // The target's fclose result counts because buffered data is written out there.
    if (out != nullptr)
        ok = fclose(out) == 0 && ok;
    return ok;
}

void remove_file(const std::string &path)
{
    unlink(path.c_str());
}

void remove_folder(const std::string &path)
{
    rmdir(path.c_str());
}

std::string temporary_folder()
{
    // TMPDIR when it is set, /tmp otherwise.
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/torvix-vst3-" + std::to_string(getpid());
}
#endif

// Places the test variant of the module in a bundle whose module folder is at least
// name_length bytes long, below the folders named in `first` (UTF-8), and reads back the folders
// it computed when it was loaded.
void check_folders_at(size_t name_length, const std::vector<std::string> &first = {})
{
    // Folder names of 100 bytes, nested until the module's folder is long enough.
    std::vector<std::string> folders = {temporary_folder()};
    for (const std::string &name : first)
        folders.push_back(folders.back() + separator + name);
    std::string module_dir;
    do {
        // Each level is a 100-byte name of one letter chosen from the current depth, so levels
        // differ; the do loop always adds at least one level, so name_length 0 gives exactly one.
        folders.push_back(folders.back() + separator +
                          std::string(100, (char)('a' + folders.size())));
        module_dir = folders.back() + separator + "Bundle.vst3" + separator + "Contents" +
                     separator + architecture;
    } while (module_dir.size() < name_length);
    // The module goes in Contents under the architecture folder, and the resources folder the
    // probe must report is Contents/Resources, which is never created.
    std::string contents = folders.back() + separator + "Bundle.vst3" + separator + "Contents";
    folders.push_back(folders.back() + separator + "Bundle.vst3");
    folders.push_back(contents);
    folders.push_back(module_dir);
    std::string module_path = module_dir + separator + module_file;

    // Created from the outermost folder in, so each parent exists before its child.
    for (const std::string &folder : folders)
        EXPECT_TRUE(make_folder(folder)) << folder;
    if (copy_file(host_probe_module_path(), module_path)) {
        HostModule module;
        EXPECT_TRUE(host_module_load(&module, module_path)) << module_path;
        // The probe export returns, through out parameters, the two folders the module computed at
        // load; a missing export leaves both null, which the checks print as "(none)".
        auto probe = (void (*)(const char **, const char **))host_module_symbol(
            &module, "vst3_probe_folders");
        const char *module_folder = nullptr, *resources_folder = nullptr;
        if (probe != nullptr)
            probe(&module_folder, &resources_folder);
        EXPECT_EQ(std::string(module_folder != nullptr ? module_folder : "(none)"), module_dir);
        EXPECT_EQ(std::string(resources_folder != nullptr ? resources_folder : "(none)"),
                  contents + separator + "Resources");
        // Unloaded before the files are removed, so the library is closed before its file is
        // deleted.
        host_module_unload(&module);
    } else {
        ADD_FAILURE() << "could not place the module at " << module_path;
    }

    remove_file(module_path);
    // Removed from the innermost folder out, since a folder has to be empty before it can be
    // removed.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        remove_folder(*folder);
}

TEST(Vst3ModuleFolders, ComputedFromTheModuleFileInTheBundle)
{
    check_folders_at(0);
}

TEST(Vst3ModuleFolders, PathsLongerThan260BytesAreReadWhole)
{
    // Nests 100-byte levels until the module folder's path is at least 600 bytes long.
    check_folders_at(600);
}

// Names outside ASCII and outside any one code page come through whole, as UTF-8, also when the
// path needs more than one try to read.
TEST(Vst3ModuleFolders, FolderNamesOutsideTheCodePageAreKeptAsUtf8)
{
    // Two UTF-8 names made of multibyte characters, placed above the generated levels.
    const std::vector<std::string> names = {"\xD0\x9F\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xB7\xD0\xBE\xD0"
                                            "\xB2\xD0\xB0\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C",
                                            "\xE3\x83\x97\xE3\x83\xA9\xE3\x82\xB0\xE3\x82\xA4"
                                            "\xE3\x83\xB3"};
    check_folders_at(0, names);
    // The same names once in a short path and once in a path of at least 600 bytes.
    check_folders_at(600, names);
}

} // namespace
