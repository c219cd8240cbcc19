// News texts kept whole: every byte the page sends comes back, and files that the C runtime's
// text mode wrote read as they did.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "news/line_ends.h"
#include "news/store.h"
#include "tests/news/fixture.h"
#include "tests/news/recorder.h"

static std::string to_file(const std::string &text, bool crlf)
{
    size_t length = 0;
    char *bytes = line_ends_to_file(text.c_str(), crlf, &length);
    std::string stored(bytes, length);
    free(bytes);
    return stored;
}

static std::string from_file(const std::string &bytes, bool crlf)
{
    char *text = line_ends_from_file(bytes.data(), bytes.size(), crlf);
    std::string read(text);
    free(text);
    return read;
}

// Texts with every troublesome byte: Ctrl-Z (which ends a text-mode read), lone carriage
// returns, line feeds, pairs, a carriage return before a pair, non-ASCII.
static const char *const AWKWARD_TEXTS[] = {
    "0000000a before\x1A"
    "after",
    "\x1A",
    "a\rb\nc\r\nd",
    "\r\r\n\n\r",
    "\r",
    "\n",
    "\r\n",
    "line one\nline two\n",
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x82\xAC \xF0\x9F\x8E\xB8\r\n\x1A\x7F\x01",
    "",
};

TEST(LineEndsTest, StoredFormsAndTheirReading)
{
    struct Case {
        const char *text;
        const char *crlf_bytes;
    };
    const Case cases[] = {
        {"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\r\nb"}, {"\n\n", "\r\n\r\n"},
        {"a\rb", "a\rb"},   {"z\x1Az", "z\x1Az"},   {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(to_file(c.text, true), c.crlf_bytes) << c.text;
        EXPECT_EQ(to_file(c.text, false), c.text);
    }
    for (bool crlf : {true, false}) {
        for (const char *text : AWKWARD_TEXTS) {
            EXPECT_EQ(from_file(to_file(text, crlf), crlf), text) << crlf << " " << text;
        }
    }
}

// Bytes as the C runtime's text mode wrote them read as that mode read them, except that a
// Ctrl-Z no longer ends the text.
TEST(LineEndsTest, TextModeFilesReadAsBefore)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"0000000a first\r\nsecond\r\n", "0000000a first\nsecond\n"},
        {"a\r\r\nb", "a\r\nb"},
        {"lone\rreturn", "lone\rreturn"},
        {"ends in a return\r", "ends in a return\r"},
        {"cut\x1A"
         "kept",
         "cut\x1A"
         "kept"},
        {std::string("nul\0after", 9), "nul"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(from_file(c.bytes, true), c.text);
    }
}

using TextTest = NewsTest;

// Through the store's files on this platform: written, read back, and answered in a conflict.
TEST_F(TextTest, AwkwardTextsRoundTripByteForByte)
{
    for (const char *text : AWKWARD_TEXTS) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const char *const news[] = {"kuvra-news", nullptr};
        ASSERT_EQ(store_write(text, news), 0);
        EXPECT_EQ(file_bytes(vendor() / "kuvra-news"), to_file(text, CRLF_FILES));
        char *read = nullptr;
        ASSERT_EQ(store_read(news, &read), 0);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::string(read), text);
        free(read);

        SentMessages sent;
        store_sync(recording_editor(&sent), nullptr, "kuvra-news", "-\x1Astale", "word");
        // The dash expects an empty file: any other text comes back whole in the conflict.
        std::vector<std::string> conflict{std::string("kuvraV1 word ") + text};
        EXPECT_EQ(sent.texts, *text ? conflict : std::vector<std::string>{});
    }
}

TEST_F(TextTest, SyncedTextsRoundTripByteForByte)
{
    const std::string text = "0000000b \x1A\r\n\xC3\xA9\r";
    SentMessages sent;
    store_sync(recording_editor(&sent), "page", "latest", ("- " + text).c_str(), "word");
    store_sync(recording_editor(&sent), "page", "latest", "0000000z new", "word");
    EXPECT_EQ(sent.texts, std::vector<std::string>{"kuvraV1 word " + text});
    EXPECT_EQ(file_bytes(vendor() / "page" / "latest"), to_file(text, CRLF_FILES));
}

// Files the text-mode version left behind read as before on this platform.
TEST_F(TextTest, FilesOfTheTextModeVersionReadAsBefore)
{
    put_file(vendor() / "kuvra-news", "0000000a first\r\nsecond\r\n");
    const char *const news[] = {"kuvra-news", nullptr};
    char *read = nullptr;
    ASSERT_EQ(store_read(news, &read), 0);
    EXPECT_EQ(std::string(read),
              CRLF_FILES ? "0000000a first\nsecond\n" : "0000000a first\r\nsecond\r\n");
    free(read);
    // Its tag still matches, and the replace keeps the text-mode form.
    SentMessages sent;
    store_sync(recording_editor(&sent), nullptr, "kuvra-news", "0000000a 0000000b x\ny", "word");
    EXPECT_TRUE(sent.texts.empty());
    EXPECT_EQ(file_bytes(vendor() / "kuvra-news"),
              CRLF_FILES ? "0000000b x\r\ny" : "0000000b x\ny");
}

// Both directions with the C runtime's own text mode, as the earlier version and other products
// of the vendor use it: what it wrote reads back whole through the store, and what the store
// writes reads back in text mode as the text (a Ctrl-Z would still end a text-mode read there).
TEST_F(TextTest, TheCRuntimesTextModeAndTheStoreAgree)
{
    const fs::path file = vendor() / "kuvra-news";
    const char *const news[] = {"kuvra-news", nullptr};
    fs::create_directories(vendor());
    for (const char *text : AWKWARD_TEXTS) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        FILE *out = fopen(file.string().c_str(), "wt");
        ASSERT_NE(out, nullptr);
        fputs(text, out);
        ASSERT_EQ(fclose(out), 0);
        char *read = nullptr;
        ASSERT_EQ(store_read(news, &read), 0);
        EXPECT_EQ(std::string(read ? read : "<none>"), text);
        free(read);

        if (strchr(text, 0x1A)) {
            continue;
        }
        ASSERT_EQ(store_write(text, news), 0);
        FILE *in = fopen(file.string().c_str(), "rt");
        ASSERT_NE(in, nullptr);
        std::string back;
        for (int c = fgetc(in); c != EOF; c = fgetc(in)) {
            back += (char)c;
        }
        fclose(in);
        EXPECT_EQ(back, text);
    }
}
