// The settings file: what is saved reads back whole; whatever does not read exactly as written
// gives the defaults; a save replaces the file whole and leaves nothing beside it; the file's
// place follows the XDG rules.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standalone/settings.h"
#include "standalone/settings_os.h"

namespace {

// A record whose every field is filled in, compared byte for byte with memcmp after each read, so
// any field a decode or load drops or changes shows up.
const Settings custom = {{80, 30, 65, 90, 120, 1}, 1024, 512};

// settings_encode hands back a buffer the caller frees and reports its length through size; the
// copy lets the tests cut, extend and flip its bytes freely.
std::vector<uint8_t> encoded(const Settings &settings)
{
    size_t size = 0;
    uint8_t *bytes = settings_encode(&settings, &size);
    std::vector<uint8_t> copy(bytes, bytes + size);
    free(bytes);
    return copy;
}

std::vector<uint8_t> text_bytes(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A fresh folder as the per-user root, removed with everything in it.
struct TempRoot {
    std::string path;
    TempRoot()
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array; path
        // keeps its own copy of the folder's name.
        char name[] = "/tmp/torvix-settings-test.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempRoot()
    {
        // The exit status is checked, so a root that cannot be removed fails the test that made
        // it.
        std::string command = "rm -rf '" + path + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }
    std::vector<std::string> entries(const std::string &folder) const
    {
        std::vector<std::string> names;
        DIR *dir = opendir(folder.c_str());
        // A folder that cannot be opened gives an empty list, as the loop never starts.
        for (dirent *entry; dir != nullptr && (entry = readdir(dir)) != nullptr;) {
            // Skips "." and "..", so an untouched folder lists nothing.
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        if (dir != nullptr)
            closedir(dir);
        return names;
    }
};

} // namespace

TEST(StandaloneSettingsTest, RoundTrip)
{
    Settings read;
    // read starts as the defaults, so only a decode that writes every field can match custom.
    settings_defaults(&read);
    std::vector<uint8_t> bytes = encoded(custom);
    ASSERT_TRUE(settings_decode(bytes.data(), bytes.size(), &read));
    EXPECT_EQ(0, memcmp(&read, &custom, sizeof read));
}

// Each refusal leaves the record as it was.
TEST(StandaloneSettingsTest, DamagedFilesAreRefused)
{
    std::vector<uint8_t> whole = encoded(custom);
    std::string text(whole.begin(), whole.end());
    // The blob begins after the line that starts with "state ": find that line, then the byte
    // after its end.
    size_t blob = text.find("\nstate ");
    blob = text.find('\n', blob + 1) + 1;
    std::string blob_bytes = text.substr(blob);
    // The blob's length as text, so the hand-built heads below declare the true length and are
    // refused only for what they change.
    std::string size = std::to_string(blob_bytes.size());
    std::vector<uint8_t> flipped = whole;
    // Flips one bit inside the blob while keeping the length, so only a check of the blob's
    // content can refuse it.
    flipped[blob + 1] ^= 0x40;
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut in the blob", std::vector<uint8_t>(whole.begin(), whole.end() - 5)},
        {"cut in the head", std::vector<uint8_t>(whole.begin(), whole.begin() + 20)},
        {"a byte more", text_bytes(text + "x")},
        {"another version", text_bytes("torvix-overdrive settings 2" + text.substr(27))},
        {"width too small", text_bytes("torvix-overdrive settings 1\nwindow 10 400\nstate " + size +
                                       "\n" + blob_bytes)},
        {"height too large", text_bytes("torvix-overdrive settings 1\nwindow 800 99999\nstate " +
                                        size + "\n" + blob_bytes)},
        {"a sign", text_bytes("torvix-overdrive settings 1\nwindow -800 400\nstate " + size + "\n" +
                              blob_bytes)},
        {"a blob that is not a state", text_bytes("torvix-overdrive settings 1\nwindow 800 "
                                                  "400\nstate 4\njunk")},
        {"a changed blob", flipped},
    };
    for (const auto &c : cases) {
        Settings read;
        settings_defaults(&read);
        // A refused decode must leave read exactly as before, not half written.
        Settings before = read;
        EXPECT_FALSE(settings_decode(c.bytes.data(), c.bytes.size(), &read)) << c.what;
        EXPECT_EQ(0, memcmp(&read, &before, sizeof read)) << c.what;
    }
}

TEST(StandaloneSettingsTest, LoadTellsMissingFromDamaged)
{
    TempRoot root;
    std::string path = root.path + "/Vantle.AUDIO/torvix-overdrive.settings";
    // read starts as custom, so the missing case shows that a load still resets it to the
    // defaults.
    Settings defaults, read = custom;
    settings_defaults(&defaults);
    // The folder does not exist yet either, so the save below must create it.
    EXPECT_EQ(SETTINGS_MISSING, settings_load(path.c_str(), &read));
    EXPECT_EQ(0, memcmp(&read, &defaults, sizeof read));
    ASSERT_EQ(0, settings_save(path.c_str(), &custom));
    EXPECT_EQ(SETTINGS_LOADED, settings_load(path.c_str(), &read));
    EXPECT_EQ(0, memcmp(&read, &custom, sizeof read));
    // "r+b" overwrites the first bytes in place without truncating, so the file keeps its length
    // but its head no longer reads.
    FILE *file = fopen(path.c_str(), "r+b");
    ASSERT_NE(nullptr, file);
    fputs("garbage", file);
    fclose(file);
    EXPECT_EQ(SETTINGS_DAMAGED, settings_load(path.c_str(), &read));
    EXPECT_EQ(0, memcmp(&read, &defaults, sizeof read));
}

// A save replaces the old file whole, leaves no temporary file, and keeps the file private; one
// that cannot be written leaves the old file as it was.
TEST(StandaloneSettingsTest, SaveReplacesWhole)
{
    TempRoot root;
    std::string folder = root.path + "/Vantle.AUDIO";
    std::string path = folder + "/torvix-overdrive.settings";
    Settings first;
    settings_defaults(&first);
    ASSERT_EQ(0, settings_save(path.c_str(), &first));
    ASSERT_EQ(0, settings_save(path.c_str(), &custom));
    // Only the settings file is left: the second save replaced the first and left no temporary
    // file beside it.
    EXPECT_EQ(std::vector<std::string>{"torvix-overdrive.settings"}, root.entries(folder));
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    // Only the permission bits are compared: read and write for the owner alone.
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    // Read and search only, so no new file can be made in the folder.
    ASSERT_EQ(0, chmod(folder.c_str(), 0500));
    if (access(folder.c_str(), W_OK) != 0) { // root writes anywhere; the check needs a user
        // -1 marks the refused save; the load below checks the old file survived it.
        EXPECT_EQ(-1, settings_save(path.c_str(), &first));
    }
    // Write permission comes back so later saves and the TempRoot's removal work.
    chmod(folder.c_str(), 0700);
    Settings read;
    EXPECT_EQ(SETTINGS_LOADED, settings_load(path.c_str(), &read));
    EXPECT_EQ(0, memcmp(&read, &custom, sizeof read));
    std::string fresh = root.path + "/home/.config/Vantle.AUDIO/torvix-overdrive.settings";
    // Creates every missing parent folder down from the root.
    EXPECT_EQ(0, settings_save(fresh.c_str(), &first)) << "a fresh home has no ~/.config yet";
    FILE *in_the_way = fopen((root.path + "/file").c_str(), "wb");
    ASSERT_NE(nullptr, in_the_way);
    fclose(in_the_way);
    // A regular file stands where a folder must be, so creating the parents fails.
    std::string blocked = root.path + "/file/Vantle.AUDIO/torvix-overdrive.settings";
    EXPECT_EQ(-1, settings_save(blocked.c_str(), &first)) << "a file where a folder must be";
}

TEST(StandaloneSettingsTest, PathFollowsTheXdgRules)
{
    // An empty or relative XDG_CONFIG_HOME falls back to HOME/.config; with no absolute HOME there
    // is no path.
    const struct {
        const char *config, *home, *expected;
    } cases[] = {
        {"/c", "/h", "/c/Vantle.AUDIO/torvix-overdrive.settings"},
        {nullptr, "/h", "/h/.config/Vantle.AUDIO/torvix-overdrive.settings"},
        {"", "/h", "/h/.config/Vantle.AUDIO/torvix-overdrive.settings"},
        {"relative", "/h", "/h/.config/Vantle.AUDIO/torvix-overdrive.settings"},
        {nullptr, "relative", nullptr},
        {nullptr, nullptr, nullptr},
    };
    // The variables are saved before the cases change them and set back after the loop.
    std::string saved_config = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    for (const auto &c : cases) {
        c.config ? setenv("XDG_CONFIG_HOME", c.config, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        // A path to free, or null when none follows from the variables.
        char *path = settings_os_path();
        if (c.expected == nullptr)
            EXPECT_EQ(nullptr, path);
        else
            EXPECT_STREQ(c.expected, path);
        free(path);
    }
    setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
}
