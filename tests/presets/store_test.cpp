// The preset store through the page's prV1 texts, as every format's editor hook serves them, in a
// fresh per-user root: names refused with their reason, damaged files listed and never loaded,
// saving, replacing and deleting, and failed writes that leave the old sound as it was. After
// every refusal the root holds exactly what it held before.
#include <string.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "plugin/presets.h"
#include "presets/preset_file.h"
#include "presets/store.h"
#include "presets/store_os.h"
#include "tests/presets/fixture.h"

namespace {

const float sound_a[PARAM_COUNT] = {40, 55, 50, 100, 85, 0};
const float sound_b[PARAM_COUNT] = {10, 20, 30, 40, 50, 1};

struct PresetStoreTest : ::testing::Test {
    PresetRoot root;

    std::vector<std::string> save(const std::string &name, const float values[PARAM_COUNT],
                                  const char *verb = "save")
    {
        return preset_request(std::string("prV1 ") + verb + " " + hex_of(name) +
                              values_hex(values));
    }
    // The user items of a list (the lines after the ten factory items, before the end).
    std::vector<std::string> user_items(std::string *end = nullptr)
    {
        std::vector<std::string> answers = preset_request("prV1 list");
        EXPECT_GE(answers.size(), 2u + PRESET_COUNT);
        if (answers.size() < 2 + PRESET_COUNT)
            return {};
        EXPECT_EQ(answers.front(), "prV1 begin");
        for (size_t i = 0; i < PRESET_COUNT; ++i)
            EXPECT_EQ(answers[1 + i].rfind("prV1 item F " + hex_of(PresetTable[i].name) + " ", 0),
                      0u)
                << answers[1 + i];
        if (end != nullptr)
            *end = answers.back();
        return std::vector<std::string>(answers.begin() + 1 + PRESET_COUNT, answers.end() - 1);
    }
    std::string user_item(const std::string &name, const float values[PARAM_COUNT])
    {
        return "prV1 item U " + hex_of(name) + " -" + values_hex(values);
    }
};

// ---- Names -------------------------------------------------------------------------------------

TEST_F(PresetStoreTest, BadNamesAreRefusedWithTheirReasonAndWriteNothing)
{
    struct Case {
        std::string name;
        const char *reason;
    } cases[] = {
        {"", "empty"},
        {"   ", "empty"},
        {"\t \xC2\xA0", "empty"}, // tab, space, no-break space
        {std::string(65, 'a'), "long"},
        {[] {
             std::string s;
             for (int i = 0; i < 65; ++i)
                 s += "\xC3\xA9"; // 65 code points, 130 bytes
             return s;
         }(),
         "long"},
        {"a/b", "chars"},
        {"a\\b", "chars"},
        {"../escape", "chars"},
        {"..\\escape", "chars"},
        {"/etc/passwd", "chars"},
        {"C:evil", "chars"},
        {"a<b", "chars"},
        {"a>b", "chars"},
        {"a\"b", "chars"},
        {"a|b", "chars"},
        {"a?b", "chars"},
        {"a*b", "chars"},
        {"line\nbreak", "chars"},
        {std::string("nul\0byte", 8), "chars"},
        {"del\x7F", "chars"},
        {"c1\xC2\x85", "chars"}, // U+0085, a C1 control
        {"\xFF\xFE", "chars"},   // not UTF-8
        {"\xC0\xAF", "chars"},   // an overlong "/"
        {".", "dots"},
        {"..", "dots"},
        {"ends with a dot.", "dots"},
        {"ends with a space ", "dots"},
        {" starts with a space", "dots"},
        {"CON", "reserved"},
        {"con", "reserved"},
        {"Nul.txt", "reserved"},
        {"AUX .backup", "reserved"},
        {"com1", "reserved"},
        {"LPT9", "reserved"},
        {"Clean Boost", "factory"},
        {"BASS BLEND", "factory"},
    };
    const std::set<std::string> before = root.tree();
    for (const Case &c : cases) {
        SCOPED_TRACE(hex_of(c.name));
        const std::vector<std::string> expected = {std::string("prV1 error ") + c.reason + " " +
                                                   hex_of(c.name)};
        EXPECT_EQ(save(c.name, sound_a), expected);
        EXPECT_EQ(save(c.name, sound_a, "replace"), expected);
        EXPECT_EQ(preset_request("prV1 delete " + hex_of(c.name)), expected);
    }
    EXPECT_EQ(root.tree(), before);
}

TEST_F(PresetStoreTest, NamesAtTheLimitsAreAccepted)
{
    std::string accented;
    for (int i = 0; i < 64; ++i)
        accented += "\xC3\xA9"; // 64 code points in 128 bytes
    for (const std::string &name :
         {std::string(64, 'a'), accented, std::string("CONSOLE"), std::string("COM10"),
          std::string("Clean Boost 2"), std::string("Fuzz & Co's \xE2\x80\x94 take 1")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(save(name, sound_a), std::vector<std::string>{"prV1 saved " + hex_of(name)});
        EXPECT_TRUE(fs::exists(root.folder() / fs::u8path(name + ".vstpreset")));
    }
}

TEST_F(PresetStoreTest, MalformedRequestsAreAnsweredAndWriteNothing)
{
    const std::string v = values_hex(sound_a);
    const std::string cases[] = {
        "prV1 save 616" + v,                      // an odd number of digits
        "prV1 save 6g" + v,                       // not hexadecimal
        "prV1 save " + std::string(514, '6') + v, // over 256 bytes
        "prV1 save 61 0 0 0 0 0",                 // five values
        "prV1 save 61 0 0 0 0 0 0 0",             // seven values
        "prV1 save 61 7fc00000 0 0 0 0 0",        // a NaN
        "prV1 save 61 7f800000 0 0 0 0 0",        // an infinity
        "prV1 save 61 123456789 0 0 0 0 0",       // nine digits
        "prV1 save 61  0 0 0 0 0 0",              // two spaces
        "prV1 save 61 0 0 0 0 0 0 ",              // a space after the values
        "prV1 save 61",                           // no values
        "prV1 replace 61 0 0 0 0 0 x",            // not a value
        "prV1 delete 61 62",                      // more than a name
        "prV1 delete 6",                          // half a byte
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        std::vector<std::string> answers = preset_request(text);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].rfind("prV1 error malformed", 0), 0u) << answers[0];
    }
    for (const char *ignored : {"prV1 rename 61 62", "prV1 lists", "prV1 ", "abV1 get", "prV1list"})
        EXPECT_TRUE(preset_request(ignored).empty()) << ignored;
    EXPECT_TRUE(root.tree().empty());
}

// ---- Damaged files -----------------------------------------------------------------------------

TEST_F(PresetStoreTest, DamagedFilesAreListedAsDamagedAndNeverLoaded)
{
    ASSERT_EQ(save("Good", sound_a), std::vector<std::string>{"prV1 saved " + hex_of("Good")});
    const fs::path folder = root.folder();
    const std::string good = file_bytes(folder / "Good.vstpreset");
    ASSERT_GT(good.size(), (size_t)PRESET_FILE_HEADER_SIZE);

    std::string other_class = good;
    other_class.replace(8, 32, "0123456789ABCDEF0123456789ABCDEF");
    std::string broken_list = good;
    broken_list.replace(40, 8, std::string(8, '\xFF'));
    std::string huge = good + std::string(10 << 20, '\0'); // whole and ours, but 10 MB
    std::string bad_state = good;
    for (size_t at = PRESET_FILE_HEADER_SIZE; at < PRESET_FILE_HEADER_SIZE + 64; ++at)
        bad_state[at] = '\x5A';
    const std::pair<const char *, std::string> damaged[] = {
        {"Truncated", good.substr(0, good.size() / 2)},
        {"Header only", good.substr(0, PRESET_FILE_HEADER_SIZE)},
        {"Other class", other_class},
        {"Empty", ""},
        {"Huge", huge},
        {"Not a preset", "<html>this is not a preset file</html>\n"},
        {"Broken list", broken_list},
        {"Bad state", bad_state},
    };
    for (const auto &file : damaged)
        write_bytes(folder / (std::string(file.first) + ".vstpreset"), file.second);
#ifndef _WIN32
    // A pipe under a preset's name must not hold the editor's thread.
    ASSERT_EQ(mkfifo((folder / "Pipe.vstpreset").c_str(), 0600), 0);
#endif
    const std::set<std::string> before = root.tree();

    std::string end;
    std::vector<std::string> items = user_items(&end);
    std::vector<std::string> expected = {
        "prV1 item D " + hex_of("Bad state") + " -",
        "prV1 item D " + hex_of("Broken list") + " -",
        "prV1 item D " + hex_of("Empty") + " -",
        user_item("Good", sound_a),
        "prV1 item D " + hex_of("Header only") + " -",
        "prV1 item D " + hex_of("Huge") + " -",
        "prV1 item D " + hex_of("Not a preset") + " -",
        "prV1 item D " + hex_of("Other class") + " -",
#ifndef _WIN32
        "prV1 item D " + hex_of("Pipe") + " -",
#endif
        "prV1 item D " + hex_of("Truncated") + " -",
    };
    EXPECT_EQ(items, expected);
    EXPECT_EQ(end, "prV1 end ok");
    float values[PARAM_COUNT];
    for (const auto &file : damaged) {
        std::string path = (folder / (std::string(file.first) + ".vstpreset")).u8string();
        EXPECT_EQ(preset_store_read_file(path.c_str(), values), -1) << file.first;
    }
    EXPECT_EQ(root.tree(), before);
}

// A file cut anywhere (a write that stopped short, a copy that did not finish) is never taken for
// a sound, and neither is one whose numbers point anywhere in or past it.
TEST_F(PresetStoreTest, EveryCutOrBentNumberOfAFileIsRefused)
{
    ASSERT_EQ(save("Whole", sound_a).size(), 1u);
    const std::string whole = file_bytes(root.folder() / "Whole.vstpreset");
    float values[PARAM_COUNT];
    const uint8_t *bytes = (const uint8_t *)whole.data();
    ASSERT_EQ(preset_file_values(bytes, whole.size(), values), 0);
    for (size_t length = 0; length < whole.size(); ++length)
        EXPECT_EQ(preset_file_values(bytes, length, values), -1) << length;
    // The chunk list's offset, and each entry's offset and size, bent by a high bit in each of
    // their bytes: from the second byte on that points past the file, which must be refused; a
    // bent lowest byte still points inside the file and must merely be read safely.
    const size_t list = whole.size() - (8 + 3 * 20);
    std::vector<size_t> numbers = {40};
    for (size_t entry = 0; entry < 3; ++entry) {
        numbers.push_back(list + 8 + 20 * entry + 4);
        numbers.push_back(list + 8 + 20 * entry + 12);
    }
    for (size_t at : numbers) {
        for (size_t byte = 0; byte < 8; ++byte) {
            std::string bent = whole;
            bent[at + byte] = (char)(bent[at + byte] ^ 0x80);
            int read = preset_file_values((const uint8_t *)bent.data(), bent.size(), values);
            if (byte > 0) {
                EXPECT_EQ(read, -1) << at << " " << byte;
            }
        }
    }
}

// ---- Saving, replacing, deleting ----------------------------------------------------------------

TEST_F(PresetStoreTest, SaveListReplaceAndDeleteRoundTrip)
{
    const std::string name = "Fuzz & Co's";
    const std::string hex = hex_of(name);
    EXPECT_EQ(save(name, sound_a), std::vector<std::string>{"prV1 saved " + hex});
    EXPECT_EQ(user_items(), std::vector<std::string>{user_item(name, sound_a)});

    // The file is a VST 3 preset of ours: a host's reader finds the sound and its name in it.
    const fs::path file = root.folder() / fs::u8path(name + ".vstpreset");
    const std::string first = file_bytes(file);
    float values[PARAM_COUNT];
    ASSERT_EQ(preset_file_values((const uint8_t *)first.data(), first.size(), values), 0);
    EXPECT_EQ(memcmp(values, sound_a, sizeof values), 0);
    EXPECT_NE(first.find("id=\"Name\" value=\"Fuzz &amp; Co&apos;s\""), std::string::npos);

    EXPECT_EQ(save(name, sound_b), std::vector<std::string>{"prV1 exists " + hex});
    EXPECT_EQ(file_bytes(file), first);
    EXPECT_EQ(save(name, sound_b, "replace"), std::vector<std::string>{"prV1 saved " + hex});
    EXPECT_EQ(user_items(), std::vector<std::string>{user_item(name, sound_b)});

    EXPECT_EQ(preset_request("prV1 delete " + hex),
              std::vector<std::string>{"prV1 deleted " + hex});
    EXPECT_TRUE(user_items().empty());
    EXPECT_EQ(preset_request("prV1 delete " + hex),
              std::vector<std::string>{"prV1 error missing " + hex});
    EXPECT_EQ(root.tree(), std::set<std::string>({
#ifdef _WIN32
                               "VST3 Presets",
                               "VST3 Presets/Vantle.AUDIO",
                               "VST3 Presets/Vantle.AUDIO/Torvix Overdrive",
#else
                               ".vst3",
                               ".vst3/presets",
                               ".vst3/presets/Vantle.AUDIO",
                               ".vst3/presets/Vantle.AUDIO/Torvix Overdrive",
#endif
                           }));
}

TEST_F(PresetStoreTest, ListIsSortedWithoutRegardToCaseAndLeavesFactoryFilesOut)
{
    for (const char *name : {"beta", "Delta", "gamma", "Alpha"})
        ASSERT_EQ(save(name, sound_a).size(), 1u);
    // The install step may put the factory files into this very folder: they show once, as
    // factory presets. Files of other kinds and the store's temporary names are no sounds.
    write_bytes(root.folder() / "Clean Boost.vstpreset",
                file_bytes(root.folder() / "beta.vstpreset"));
    write_bytes(root.folder() / "notes.txt", "x");
    write_bytes(root.folder() / ".torvix-1-1.tmp", "x");
    fs::create_directories(root.folder() / "Folder.vstpreset");
    std::vector<std::string> expected;
    for (const char *name : {"Alpha", "beta", "Delta", "gamma"})
        expected.push_back(user_item(name, sound_a));
    EXPECT_EQ(user_items(), expected);
}

TEST_F(PresetStoreTest, ValuesAreSavedInsideTheirRanges)
{
    const float wild[PARAM_COUNT] = {250, -5, 50, 100, 1e30f, 0.75f};
    ASSERT_EQ(save("Wild", wild).size(), 1u);
    const float kept[PARAM_COUNT] = {(float)ParameterTable[PARAM_DRIVE].max,
                                     (float)ParameterTable[PARAM_TONE].min,
                                     50,
                                     100,
                                     (float)ParameterTable[PARAM_VOLUME].max,
                                     1};
    EXPECT_EQ(user_items(), std::vector<std::string>{user_item("Wild", kept)});
}

// ---- Failures ----------------------------------------------------------------------------------

// A write that fails at any step after the old file was there leaves it byte for byte, and no
// temporary file behind.
TEST_F(PresetStoreTest, FailedReplaceLeavesTheOldSound)
{
    const std::string hex = hex_of("Keep");
    ASSERT_EQ(save("Keep", sound_a), std::vector<std::string>{"prV1 saved " + hex});
    const fs::path file = root.folder() / "Keep.vstpreset";
    const std::string old = file_bytes(file);
    const std::set<std::string> before = root.tree();
    struct Case {
        PresetFault fault;
        const char *answer;
    } cases[] = {{PRESET_FAULT_WRITE, "prV1 error write "},
                 {PRESET_FAULT_MOVE, "prV1 error write "},
                 {PRESET_FAULT_CREATE, "prV1 error folder "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        preset_os_set_fault(c.fault);
        EXPECT_EQ(save("Keep", sound_b, "replace"), std::vector<std::string>{c.answer + hex});
        EXPECT_EQ(file_bytes(file), old);
        EXPECT_EQ(root.tree(), before);
        EXPECT_EQ(user_items(), std::vector<std::string>{user_item("Keep", sound_a)});
    }
    preset_os_set_fault(PRESET_FAULT_NONE);
}

TEST_F(PresetStoreTest, FolderThatCannotBeMadeGivesFolder)
{
    // Where the preset folders should go, a file is in the way.
#ifdef _WIN32
    write_bytes(root.root() / "VST3 Presets", "in the way");
#else
    write_bytes(root.root() / ".vst3", "in the way");
#endif
    const std::set<std::string> before = root.tree();
    EXPECT_EQ(save("Lost", sound_a),
              std::vector<std::string>{"prV1 error folder " + hex_of("Lost")});
    EXPECT_EQ(root.tree(), before);
    std::string end;
    EXPECT_TRUE(user_items(&end).empty());
    EXPECT_EQ(end, "prV1 end ok");
}

#ifndef _WIN32
TEST_F(PresetStoreTest, NoHomeGivesFolder)
{
    unsetenv("HOME");
    EXPECT_EQ(save("Lost", sound_a),
              std::vector<std::string>{"prV1 error folder " + hex_of("Lost")});
    setenv("HOME", "relative/home", 1);
    EXPECT_EQ(save("Lost", sound_a),
              std::vector<std::string>{"prV1 error folder " + hex_of("Lost")});
    EXPECT_TRUE(root.tree().empty());
}

// Permissions bind everyone but the superuser; as root the fault seam above stands in.
TEST_F(PresetStoreTest, ReadOnlyOrUnreadableFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    ASSERT_EQ(save("Keep", sound_a).size(), 1u);
    const std::string old = file_bytes(root.folder() / "Keep.vstpreset");
    fs::permissions(root.folder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(save("Keep", sound_b, "replace"),
              std::vector<std::string>{"prV1 error folder " + hex_of("Keep")});
    EXPECT_EQ(preset_request("prV1 delete " + hex_of("Keep")),
              std::vector<std::string>{"prV1 error folder " + hex_of("Keep")});
    EXPECT_EQ(file_bytes(root.folder() / "Keep.vstpreset"), old);
    fs::permissions(root.folder(), fs::perms::none);
    std::string end;
    EXPECT_TRUE(user_items(&end).empty());
    EXPECT_EQ(end, "prV1 end unreadable");
}
#endif

} // namespace
