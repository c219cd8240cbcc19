#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/protocol.h"
#include "tests/news/fixture.h"
#include "tests/news/recorder.h"

typedef std::vector<std::string> Replies;

static std::string repeat(const std::string &text, int times)
{
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

class KuvraTest : public NewsTest {
  protected:
    Replies send(const std::string &text)
    {
        SentMessages sent;
        kuvra_handle_message(recording_editor(&sent), text.c_str());
        return sent.texts;
    }
    // The three files of init for the folder "page", as the store writes them.
    void store_all_three()
    {
        send("kuvraV1 newSid the sid");
        send("kuvraV1 syncNewsForce NEWS0001 news\ntext");
        send("kuvraV1 syncLatestForce page LATEST01 latest text");
    }
};

TEST_F(KuvraTest, InitAnswersWhatExistsThenDone)
{
    EXPECT_EQ(send("kuvraV1 init page"), Replies{"kuvraV1 initDone "});

    store_all_three();
    EXPECT_EQ(send("kuvraV1 init page"),
              (Replies{"kuvraV1 initSid the sid", "kuvraV1 initNews NEWS0001 news\ntext",
                       "kuvraV1 initLatest LATEST01 latest text", "kuvraV1 initDone "}));

    // An empty file still answers, with nothing after the space; a missing one does not.
    put_file(vendor() / "kuvra-system", "");
    EXPECT_EQ(
        send("kuvraV1 init other"),
        (Replies{"kuvraV1 initSid ", "kuvraV1 initNews NEWS0001 news\ntext", "kuvraV1 initDone "}));
}

TEST_F(KuvraTest, FailedReadsAnswerNothing)
{
    store_all_three();
    fs::remove(vendor() / "kuvra-news");
    fs::create_directories(vendor() / "kuvra-news"); // exists, but cannot be read as a file
    EXPECT_EQ(send("kuvraV1 init page"), Replies{});
    EXPECT_EQ(send("kuvraV1 getNews "), Replies{});

    // Without a per-user root no path can be built: a failed read, not a missing file.
    set_data_root(nullptr);
    EXPECT_EQ(send("kuvraV1 init page"), Replies{});
    EXPECT_EQ(send("kuvraV1 getNews "), Replies{});
}

TEST_F(KuvraTest, GetNewsAnswersTheTextOrNothingAfterTheSpace)
{
    EXPECT_EQ(send("kuvraV1 getNews "), Replies{"kuvraV1 getNews "});
    send("kuvraV1 syncNewsForce NEWS0001 the news");
    EXPECT_EQ(send("kuvraV1 getNews anything"), Replies{"kuvraV1 getNews NEWS0001 the news"});
    EXPECT_EQ(file_bytes(vendor() / "kuvra-news"), "NEWS0001 the news");
}

// A prefix matches only with its trailing space; anything else is ignored without a trace.
TEST_F(KuvraTest, TextsWithoutAFullPrefixAreIgnored)
{
    store_all_three();
    const std::map<std::string, std::string> before = tree_listing(app_data);
    const char *const texts[] = {
        "kuvraV1 getNews",
        "kuvraV1 init",
        "kuvraV1 newSid",
        "kuvraV1 syncNews",
        "kuvraV1 syncNewsForce",
        "kuvraV1 syncLatestForce",
        "kuvraV1 getnews ",
        "kuvraV1  getNews ",
        "kuvraV2 getNews ",
        "getNews ",
        "",
        "m kuvraV1 getNews ",
    };
    for (const char *text : texts) {
        EXPECT_EQ(send(text), Replies{}) << '"' << text << '"';
    }
    EXPECT_EQ(tree_listing(app_data), before);
}

TEST_F(KuvraTest, WritesLandInTheirFiles)
{
    send("kuvraV1 newSid sid text");
    send("kuvraV1 syncNewsForce news text");
    send("kuvraV1 syncLatestForce fresh folder text with spaces");
    EXPECT_EQ(file_bytes(vendor() / "kuvra-system"), "sid text");
    EXPECT_EQ(file_bytes(vendor() / "kuvra-news"), "news text");
    EXPECT_EQ(file_bytes(vendor() / "fresh" / "latest"), "folder text with spaces");
}

// Two editors that last saw the same text: the first write wins, the second learns it.
TEST_F(KuvraTest, SecondEditorWithTheSameTagGetsTheConflict)
{
    send("kuvraV1 syncNews - NEWS0001 start");
    EXPECT_EQ(send("kuvraV1 syncNews NEWS0001 NEWS000A from a"), Replies{});
    EXPECT_EQ(send("kuvraV1 syncNews NEWS0001 NEWS000B from b"),
              Replies{"kuvraV1 syncNewsConflict NEWS000A from a"});
    EXPECT_EQ(send("kuvraV1 getNews "), Replies{"kuvraV1 getNews NEWS000A from a"});

    // syncLatest to a folder that does not exist yet creates it below the vendor folder.
    EXPECT_EQ(send("kuvraV1 syncLatest new-folder - LATEST0A first"), Replies{});
    EXPECT_EQ(file_bytes(vendor() / "new-folder" / "latest"), "LATEST0A first");
    EXPECT_EQ(send("kuvraV1 syncLatest new-folder LATEST00 LATEST0B second"),
              Replies{"kuvraV1 syncLatestConflict LATEST0A first"});
    EXPECT_EQ(send("kuvraV1 syncLatest new-folder LATEST0A LATEST0B second"), Replies{});
    EXPECT_EQ(file_bytes(vendor() / "new-folder" / "latest"), "LATEST0B second");
}

// Requests too short to carry what they need change nothing and answer nothing.
TEST_F(KuvraTest, IncompleteRequestsAreIgnored)
{
    store_all_three();
    const std::map<std::string, std::string> before = tree_listing(app_data);
    const char *const texts[] = {
        "kuvraV1 init ",             // no folder name
        "kuvraV1 syncNews -",        // no separator after "-"
        "kuvraV1 syncNews NEWS0001", // no separator after the tag
        "kuvraV1 syncNews NEWS",     // shorter than a tag
        "kuvraV1 syncLatest page",   // no space after the folder name
        "kuvraV1 syncLatest page -", //
        "kuvraV1 syncLatest page LATEST01",
        "kuvraV1 syncLatestForce page",   // no space after the folder name
        "kuvraV1 syncLatest  LATEST01 x", // empty folder name
    };
    for (const char *text : texts) {
        EXPECT_EQ(send(text), Replies{}) << '"' << text << '"';
    }
    EXPECT_EQ(tree_listing(app_data), before);
}

// A folder name from the page is one plain folder below the vendor folder, nothing else: no
// request with another name touches a file, inside or outside the vendor folder, or answers.
TEST_F(KuvraTest, HostileFolderNamesTouchNothing)
{
    store_all_three();
    const std::map<std::string, std::string> before = tree_listing(app_data);
    const std::string names[] = {
        "..",
        ".",
        "..\\x",
        "../x",
        "a/b",
        "a\\b",
        "C:",
        "x:stream",
        "CON",
        "con",
        "nul.txt",
        "Com1",
        "LPT9.log",
        "AUX .txt",
        "COM\xC2\xB9",
        "a.",
        "a*b",
        "a?b",
        "a\"b",
        "a<b",
        "a>b",
        "a|b",
        "a\x01"
        "b",
        "a\x7F"
        "b",
        "\xFF",
        "\xC3",
        std::string(65, 'n'),
        repeat("\xF0\x9F\x98\x80", 33), // 33 characters outside the BMP: 66 UTF-16 units
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(send("kuvraV1 init " + name), Replies{});
        EXPECT_EQ(send("kuvraV1 syncLatest " + name + " - LATEST02 text"), Replies{});
        EXPECT_EQ(send("kuvraV1 syncLatest " + name + " LATEST01 LATEST02 text"), Replies{});
        EXPECT_EQ(send("kuvraV1 syncLatestForce " + name + " text"), Replies{});
        EXPECT_EQ(tree_listing(app_data), before);
    }
    // A trailing space only reaches init: syncLatest ends the name at the first space.
    EXPECT_EQ(send("kuvraV1 init page "), Replies{});
}

TEST_F(KuvraTest, PlainFolderNamesAreServed)
{
    const std::string names[] = {
        "news-2024",
        "a.b",
        "CONx",
        "COM0",
        "LPT10",
        "con1x",
        ".hidden",
        "\xC3\x9Cml\xC3\xA4ut",
        std::string(64, 'n'),
        repeat("\xF0\x9F\x98\x80", 32), // 32 characters outside the BMP: 64 UTF-16 units
    };
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        send("kuvraV1 syncLatestForce " + name + " LATEST01 text");
        EXPECT_EQ(file_bytes(vendor() / fs::u8path(name) / "latest"), "LATEST01 text");
        EXPECT_EQ(send("kuvraV1 init " + name),
                  (Replies{"kuvraV1 initLatest LATEST01 text", "kuvraV1 initDone "}));
    }
}
