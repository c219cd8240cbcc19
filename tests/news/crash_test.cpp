// A replace that ends abruptly at any step (a helper process that ends itself just before its
// N-th file-changing step, for every N) never leaves an empty file, and through the store the
// file then reads as its old or its new text, never a torn one.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "news/line_ends.h"
#include "news/store.h"
#include "news/store_os.h"
#include "tests/news/child_process.h"
#include "tests/news/fixture.h"
#include "tests/news/worker_text.h"

static const int ENDED_AT_STEP = 42;

static std::string stored_form(const std::string &text)
{
    size_t length = 0;
    char *bytes = line_ends_to_file(text.c_str(), store_os_crlf_files(), &length);
    std::string stored(bytes, length);
    free(bytes);
    return stored;
}

// The new bytes' start over the old bytes' rest: what an interrupted overwrite leaves.
static bool torn_between(const std::string &bytes, const std::string &old_bytes,
                         const std::string &new_bytes)
{
    for (size_t k = 0; k <= new_bytes.size(); ++k) {
        std::string mixed =
            new_bytes.substr(0, k) + (k < old_bytes.size() ? old_bytes.substr(k) : "");
        if (bytes == mixed) {
            return true;
        }
    }
    return false;
}

struct CrashCase {
    const char *name;
    std::string old_text;
    std::string new_text;
    bool sync; // through the conditional replace, with the old text's tag
};

static std::vector<CrashCase> crash_cases()
{
    std::string long_old = tagged_text("A0000001");
    std::string longer_new = tagged_text("C0000003") + tagged_text("C0000003");
    return {
        {"long to short", long_old, "B0000002 short\nnews\x1A\r\n", false},
        {"short to long", "B0000002 short", longer_new, false},
        {"long to longer", long_old, longer_new, false},
        {"empty to long", "", long_old, false},
        {"sync, long to short", long_old, "B0000002 short", true},
    };
}

class CrashTest : public NewsTest {
  protected:
    // Runs the replace in a helper that ends before its step-th change; the helper's exit code.
    int replace_until(const CrashCase &c, int step)
    {
        std::string payload = c.sync ? c.old_text.substr(0, 8) + " " + c.new_text : c.new_text;
        fs::path text_file = app_data / "payload";
        put_file(text_file, payload);
        ChildProcess child;
        if (!child_start(&child, {c.sync ? "sync" : "replace", std::to_string(step),
                                  app_data.u8string(), text_file.u8string(), "kuvra-news"})) {
            return -1;
        }
        return child_wait(&child, 20000);
    }
};

TEST_F(CrashTest, EndingAtAnyStepLeavesTheOldOrTheNewText)
{
    const char *const news[] = {"kuvra-news", nullptr};
    for (const CrashCase &c : crash_cases()) {
        SCOPED_TRACE(c.name);
        const std::string old_bytes = stored_form(c.old_text), new_bytes = stored_form(c.new_text);
        int ended = 0, torn = 0, step = 1;
        for (; step < 100; ++step) {
            SCOPED_TRACE("ended before step " + std::to_string(step));
            ASSERT_EQ(store_write(c.old_text.c_str(), news), 0);
            int code = replace_until(c, step);
            ASSERT_TRUE(code == ENDED_AT_STEP || code == 0) << "exit code " << code;
            // What a product that knows nothing of the journal sees.
            std::string bytes = file_bytes(vendor() / "kuvra-news");
            EXPECT_TRUE(bytes == old_bytes || bytes == new_bytes ||
                        torn_between(bytes, old_bytes, new_bytes));
            EXPECT_FALSE(bytes.empty() && !old_bytes.empty());
            torn += bytes != old_bytes && bytes != new_bytes;
            // Through the store: the old or the new text, and the journal is gone after it.
            char *read = nullptr;
            ASSERT_EQ(store_read(news, &read), 0);
            ASSERT_NE(read, nullptr);
            std::string text = read;
            free(read);
            EXPECT_TRUE(text == c.old_text || text == c.new_text) << text.substr(0, 40);
            EXPECT_FALSE(fs::exists(vendor() / "kuvra-news.replace"));
            EXPECT_EQ(file_bytes(vendor() / "kuvra-news"), stored_form(text));
            if (code == 0) {
                EXPECT_EQ(text, c.new_text) << "a replace that ran to its end";
                break;
            }
            ++ended;
        }
        EXPECT_LT(step, 100);
        EXPECT_GE(ended, 3) << "the journal, the overwrite and the clean-up were each cut";
        if (c.old_text.size() > STORE_OS_PIECE && c.new_text.size() > STORE_OS_PIECE) {
            EXPECT_GT(torn, 0) << "an overwrite was cut between its pieces";
        }
    }
}

// The store finishes a torn overwrite only from a journal of its own: a text that another
// product wrote after the crash is kept, and the stale journal is dropped.
TEST_F(CrashTest, AStaleJournalNeverUndoesAnotherProductsText)
{
    const char *const news[] = {"kuvra-news", nullptr};
    CrashCase c = {"long to short", tagged_text("A0000001"), "B0000002 short", false};
    ASSERT_EQ(store_write(c.old_text.c_str(), news), 0);
    // The first steps write the journal (its header of 32 bytes, the old and the new bytes);
    // ending just before the overwrite's first piece leaves a complete journal and the old text.
    size_t journal = stored_form(c.old_text).size() + stored_form(c.new_text).size() + 32;
    int step = (int)((journal + STORE_OS_PIECE - 1) / STORE_OS_PIECE) + 1;
    ASSERT_EQ(replace_until(c, step), ENDED_AT_STEP);
    ASSERT_TRUE(fs::exists(vendor() / "kuvra-news.replace"));
    put_file(vendor() / "kuvra-news", "D0000004 another product's text");

    char *read = nullptr;
    ASSERT_EQ(store_read(news, &read), 0);
    EXPECT_EQ(std::string(read ? read : ""), "D0000004 another product's text");
    free(read);
    EXPECT_FALSE(fs::exists(vendor() / "kuvra-news.replace"));
}

// A write the disk cannot take leaves the old text: a journal that cannot be made (here a
// folder stands in its way) refuses the replace before the file is touched.
TEST_F(CrashTest, AWriteThatCannotBeMadeLeavesTheOldText)
{
    const char *const news[] = {"kuvra-news", nullptr};
    ASSERT_EQ(store_write("0000000a old", news), 0);
    fs::create_directories(vendor() / "kuvra-news.replace");
    EXPECT_EQ(store_write("0000000b new", news), -1);
    EXPECT_EQ(file_bytes(vendor() / "kuvra-news"), "0000000a old");
}
