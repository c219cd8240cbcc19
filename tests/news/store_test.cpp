/*
 * Tests for the news store. They cover how it builds paths from a per-user root, the vendor folder
 * and UTF-8 components, and how it reads and wholly replaces files. They check how the conditional
 * replace decides between writing the payload and sending the stored text back, and whether a
 * concurrent reader ever sees a partial replace. Small helpers wrap store_path, store_read and
 * store_write so a test passes components as a vector, and they append the null entry those
 * functions take as the list's end. Every test runs in the NewsTest fixture, whose set_data_root
 * and vendor() decide where the files land.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "news/store.h"
#include "news/store_os.h"
#include "tests/news/fixture.h"
#include "tests/news/recorder.h"

// Copies each byte into one UTF-16 unit, so it is only right for ASCII text; the roots and
// expected parts it is given here are all ASCII.
static std::u16string widen(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The built path as a string, or "<null>".
static std::u16string built_path(bool parent_only, std::vector<const char *> components)
{
    // The vector is taken by value, so appending the terminating null leaves the caller's list
    // untouched.
    components.push_back(nullptr);
    char16_t *path = store_path(parent_only, components.data());
    // store_path returns null when no path can be built; turning that into "<null>" lets EXPECT_EQ
    // compare both outcomes as plain strings.
    std::u16string text = path ? std::u16string(path) : u"<null>";
    free(path);
    return text;
}

// has_text tells a missing file (status 0, no text) from an empty one (status 0, empty text),
// which the read test depends on.
struct ReadResult {
    int status;
    bool has_text;
    std::string text;
};

static ReadResult read_file(std::vector<const char *> components)
{
    components.push_back(nullptr);
    char *text = nullptr;
    int status = store_read(components.data(), &text);
    // The text is copied into the result before the store's buffer is freed.
    ReadResult result{status, text != nullptr, text ? text : ""};
    free(text);
    return result;
}

static void write_file(const char *text, std::vector<const char *> components)
{
    components.push_back(nullptr);
    // The status is dropped: write_file only sets up files, and each test checks the outcome by
    // reading back.
    store_write(text, components.data());
}

// ---- Paths -------------------------------------------------------------------------------

using StorePathTest = NewsTest;

#ifdef _WIN32
// The root is spelled for the platform, but the expected paths show the store joining its own
// parts with backslashes on both.
static const char TEST_ROOT[] = "X:\\data";
#else
static const char TEST_ROOT[] = "/data";
#endif

TEST_F(StorePathTest, BuildsRootVendorAndComponentsOrNothing)
{
    fs::path root = TEST_ROOT;
    set_data_root(&root);
    // For example, root "/data" with components {"a","b"} gives "/data\Vantle.AUDIO\a\b".
    const std::u16string vendor = widen(TEST_ROOT) + u"\\Vantle.AUDIO";
    EXPECT_EQ(built_path(false, {"a", "b"}), vendor + u"\\a\\b");
    // parent_only drops the last component, so {"a","b"} ends at vendor\a.
    EXPECT_EQ(built_path(true, {"a", "b"}), vendor + u"\\a");
    EXPECT_EQ(built_path(false, {}), vendor);
    // The two-byte "Ü" becomes one UTF-16 unit and the four-byte emoji becomes two.
    EXPECT_EQ(built_path(false, {"\xC3\x9C\xF0\x9F\x98\x80"}), vendor + u"\\Ü😀");
    // An empty or malformed component spoils the path even where it is not included.
    EXPECT_EQ(built_path(false, {"a", ""}), u"<null>");
    EXPECT_EQ(built_path(true, {"a", ""}), u"<null>");
    EXPECT_EQ(built_path(false, {"\xC3"}), u"<null>");
    EXPECT_EQ(built_path(false, {"\xED\xA0\x80"}), u"<null>"); // an encoded surrogate
    EXPECT_EQ(built_path(false, {"\xC0\xAF"}), u"<null>");     // an overlong "/"

    // With no root at all no path is built; on Windows an empty root counts as none too.
    set_data_root(nullptr);
    EXPECT_EQ(built_path(false, {"a"}), u"<null>");
#ifdef _WIN32
    fs::path empty;
    set_data_root(&empty);
    EXPECT_EQ(built_path(false, {"a"}), u"<null>");
#endif
}

#ifndef _WIN32
// The XDG data home when it is absolute, else ~/.local/share; no usable value, no root at all.
TEST_F(StorePathTest, RootIsTheXdgDataHome)
{
    struct Case {
        const char *data_home; // null: not set
        const char *home;      // null: not set
        const char *root;      // null: no path
    };
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data"},
        {"/x/d\xC3\xA4ta", nullptr, "/x/d\xC3\xA4ta"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {"relative/data", "/home/u", "/home/u/.local/share"},
        {"~/data", "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
        {"relative", "home/u", nullptr},
        // A backslash would separate components in the store's path text.
        {"/x\\y", "/home/u", "/home/u/.local/share"},
        {nullptr, "/home\\u", nullptr},
        {"/x/\xC3", "/home/u", nullptr}, // not well-formed UTF-8
    };
    // Each ScopedVariable sets its variable, or clears it for a null entry, for this one case
    // only.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.data_home ? c.data_home : "<unset>") + " / " +
                     (c.home ? c.home : "<unset>"));
        ScopedVariable data_home("XDG_DATA_HOME", c.data_home);
        ScopedVariable home("HOME", c.home);
        char16_t *path = store_path(false, std::vector<const char *>{"n", nullptr}.data());
        std::u16string expected;
        if (c.root) {
            // store_os_to_utf16 returns the number of units it wrote; 256 units leaves room for
            // every root in the table.
            std::vector<char16_t> units(256);
            units.resize(store_os_to_utf16(c.root, units.data(), units.size()));
            expected = std::u16string(units.begin(), units.end()) + u"\\Vantle.AUDIO\\n";
        }
        EXPECT_EQ(path ? std::u16string(path) : u"<null>", c.root ? expected : u"<null>");
        free(path);
    }
}

// The real folders land below the data home, created for the user alone.
TEST_F(StorePathTest, FilesLandInTheDataHome)
{
    fs::path data_home = app_data / "fresh" / "share";
    set_data_root(&data_home);
    write_file("text", {"kuvra-news"});
    EXPECT_EQ(file_bytes(data_home / "Vantle.AUDIO" / "kuvra-news"), "text");
    // The data home the store created is open to its owner alone: the mode is exactly 0700.
    EXPECT_EQ(fs::status(data_home).permissions() & fs::perms::all, fs::perms::owner_all);
}
#endif

// Folder creation starts below what cannot be created: a share, a drive, a device or volume.
TEST_F(StorePathTest, RootSkipping)
{
    struct Case {
        const char *root;
        const char *created_part; // the text after the skipped root
    };
    const Case cases[] = {
        {"\\\\server\\share\\x", "\\x\\Vantle.AUDIO"},
        {"\\\\server\\share", "\\Vantle.AUDIO"},
        {"\\\\?\\UNC\\server\\share\\x", "\\x\\Vantle.AUDIO"},
        {"\\\\?\\unc\\server\\share\\x", "\\x\\Vantle.AUDIO"},
        {"\\\\.\\UNC\\server\\share\\x", "\\x\\Vantle.AUDIO"},
        {"\\\\?\\C:\\x", "\\x\\Vantle.AUDIO"},
        {"\\\\.\\d:\\x", "\\x\\Vantle.AUDIO"},
        {"\\\\?\\Volume{1234}\\x", "\\x\\Vantle.AUDIO"},
        {"C:\\x", "\\x\\Vantle.AUDIO"},
        {"/home/user/x", "/home/user/x\\Vantle.AUDIO"},
        {"x\\y", "x\\y\\Vantle.AUDIO"},
    };
    for (const Case &c : cases) {
        // store_skip_root returns the index where folder creation starts. For "C:\x\Vantle.AUDIO"
        // it skips "C:" and leaves "\x\Vantle.AUDIO"; for "\\server\share\x" it skips the whole
        // share.
        std::u16string path = widen(c.root) + u"\\Vantle.AUDIO";
        EXPECT_EQ(path.substr(store_skip_root(path.c_str())), widen(c.created_part)) << c.root;
    }
}

// ---- Read and replace ----------------------------------------------------------------------

using StoreTest = NewsTest;

TEST_F(StoreTest, ReadTellsMissingFromEmptyFromUnreadable)
{
    // A missing file is not an error: the status is 0 and no text comes back.
    ReadResult missing = read_file({"kuvra-news"});
    EXPECT_EQ(missing.status, 0);
    EXPECT_FALSE(missing.has_text);

    put_file(vendor() / "kuvra-news", "");
    ReadResult empty = read_file({"kuvra-news"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.has_text);
    EXPECT_EQ(empty.text, "");

    fs::create_directories(vendor() / "folder" / "latest"); // a folder where the file belongs
    // Reading fails with -1 when a folder stands where the file belongs.
    EXPECT_EQ(read_file({"folder", "latest"}).status, -1);

    // Without a root the read fails, and the text pointer is left null.
    set_data_root(nullptr);
    ReadResult no_root = read_file({"kuvra-news"});
    EXPECT_EQ(no_root.status, -1);
    EXPECT_FALSE(no_root.has_text);
}

TEST_F(StoreTest, WriteCreatesFoldersAndReplacesWholeText)
{
    write_file("first text, the longer one\nwith two lines\n", {"deep", "latest"});
    // This second, shorter text must leave no tail of the first one behind, since the store
    // replaces the whole file.
    write_file("one\ntwo\n", {"deep", "latest"});
    // A line feed is stored in the platform's text form and read back as a line feed.
    EXPECT_EQ(file_bytes(vendor() / "deep" / "latest"),
              CRLF_FILES ? "one\r\ntwo\r\n" : "one\ntwo\n");
    ReadResult back = read_file({"deep", "latest"});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.text, "one\ntwo\n");

    // An empty text still leaves the file in place, holding no bytes.
    write_file("", {"deep", "latest"});
    EXPECT_EQ(file_bytes(vendor() / "deep" / "latest"), "");
}

// ---- Conditional replace -------------------------------------------------------------------

TEST_F(StoreTest, SyncReplacesOnlyWhatThePayloadExpects)
{
    struct Case {
        const char *name;
        const char *stored; // null: no file; else written through the store
        const char *payload;
        const char *after; // null: still no file
        const char *reply; // null: nothing sent
    };
    // A payload is an 8-character tag or "-", one separator character, then the new text.
    // "TAG00001 TAG00002 new" on "TAG00001 old" matches, so "TAG00002 new" is stored. On a
    // mismatch the stored text goes back as "kuvraV1 " + the word argument + " " + that text.
    const Case cases[] = {
        {"any tag on a missing file", nullptr, "AAAAAAAA new", "new", nullptr},
        {"any tag on an empty file", "", "AAAAAAAA new", "new", nullptr},
        {"dash on a missing file", nullptr, "- new", "new", nullptr},
        {"dash on an empty file, any separator", "", "-\nnew", "new", nullptr},
        {"dash on a file with text", "TAG00001 old", "- new", "TAG00001 old",
         "kuvraV1 word TAG00001 old"},
        {"matching tag", "TAG00001 old", "TAG00001 TAG00002 new", "TAG00002 new", nullptr},
        {"other tag", "TAG00001 old", "TAG00009 TAG00002 new", "TAG00001 old",
         "kuvraV1 word TAG00001 old"},
        {"file shorter than a tag", "TAG0", "TAG0xxxx new", "TAG0", "kuvraV1 word TAG0"},
        {"tag holding a line feed", "T1\n34567 old", "T1\n34567 new", "new", nullptr},
        {"conflict text with line feeds", "TAG00001 a\nb\n", "TAG00002 c", "TAG00001 a\nb\n",
         "kuvraV1 word TAG00001 a\nb\n"},
        // Too short to hold a tag (or "-") and a separator: refused before anything is touched.
        {"tag without separator", "TAG00001 old", "TAG00001", "TAG00001 old", nullptr},
        {"short tag on a missing file", nullptr, "AAAAAAA", nullptr, nullptr},
        {"dash alone on an empty file", "", "-", "", nullptr},
        {"empty payload", nullptr, "", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the vendor folder so that no file from an earlier case is left
        // over.
        fs::remove_all(vendor());
        if (c.stored) {
            write_file(c.stored, {"kuvra-news"});
        }
        SentMessages sent;
        store_sync(recording_editor(&sent), nullptr, "kuvra-news", c.payload, "word");
        ReadResult after = read_file({"kuvra-news"});
        // The read succeeds even in the cases that end with no file, only without text.
        EXPECT_EQ(after.status, 0);
        EXPECT_EQ(after.has_text, c.after != nullptr);
        EXPECT_EQ(after.text, c.after ? c.after : "");
        EXPECT_EQ(sent.texts,
                  c.reply ? std::vector<std::string>{c.reply} : std::vector<std::string>{});
    }
}

TEST_F(StoreTest, SyncIntoANewFolderCreatesIt)
{
    SentMessages sent;
    // The missing folder "fresh" is made below the vendor folder before the file is written.
    store_sync(recording_editor(&sent), "fresh", "latest", "- text", "word");
    EXPECT_EQ(file_bytes(vendor() / "fresh" / "latest"), "text");
    EXPECT_TRUE(sent.texts.empty());
}

// ---- Concurrency ---------------------------------------------------------------------------

// Runs work on a thread and waits at most the given time; a hang ends the test program, since
// a thread stuck on a file lock can be neither joined nor left behind safely.
static void run_bounded(std::function<void()> work, std::chrono::seconds limit)
{
    // The promise is set only once work returns, so waiting on its future gives a bounded wait
    // that join alone cannot.
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread thread([&] {
        work();
        finished.set_value();
    });
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "timed out after " << limit.count() << " s";
        fflush(stdout);
        // _Exit ends the process without unwinding. Otherwise destroying the still-joinable thread
        // would call std::terminate, and the stuck thread holds references to locals of this
        // frame.
        std::_Exit(1);
    }
    thread.join();
}

static std::string long_text(char letter)
{
    // 400 lines of one repeated letter each; the two texts differ in every letter, so any mix of
    // them fails the comparison.
    std::string text;
    for (int line = 0; line < 400; ++line) {
        text += std::string(20, letter) + " line " + std::to_string(line) + "\n";
    }
    return text;
}

// A reader never sees an emptied or half-written file while another thread replaces it.
TEST_F(StoreTest, ReadersNeverSeeAPartialReplace)
{
    const std::string texts[2] = {long_text('a'), long_text('b')};
    write_file(texts[0].c_str(), {"kuvra-news"});
    std::atomic<bool> writing{true};
    int reads = 0, wrong = 0;
    std::string first_wrong;
    run_bounded(
        [&] {
            std::thread writer([&] {
                for (int i = 1; i <= 300; ++i) {
                    // i % 2 alternates the two texts, starting from texts[1] so the first write
                    // changes the seeded text.
                    write_file(texts[i % 2].c_str(), {"kuvra-news"});
                }
                // This flag is atomic because the reading loop polls it from the other thread.
                writing = false;
            });
            // reads == 0 makes sure at least one read happens even if the writer finishes first.
            while (writing || reads == 0) {
                ReadResult read = read_file({"kuvra-news"});
                ++reads;
                if (read.status != 0 || (read.text != texts[0] && read.text != texts[1])) {
                    // Only the first wrong read keeps its first 40 characters; later wrong reads
                    // just add to the count.
                    first_wrong = wrong++ == 0 ? read.text.substr(0, 40) : first_wrong;
                }
            }
            writer.join();
        },
        std::chrono::seconds(60));
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads; first: \"" << first_wrong << "\"";
}
