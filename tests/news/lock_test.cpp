// Another process keeps a news file locked (as another product of the vendor may, for as long
// as it likes): every request on that file fails within its bounded wait, answers as a failed
// read or a refused write, and writes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "news/protocol.h"
#include "tests/news/child_process.h"
#include "tests/news/fixture.h"
#include "tests/news/recorder.h"

using Replies = std::vector<std::string>;

class NewsLockTest : public NewsTest {
  protected:
    void TearDown() override
    {
        child_kill(&holder);
        NewsTest::TearDown();
    }
    ChildProcess holder;
};

TEST_F(NewsLockTest, AHeldFileFailsItsRequestsQuicklyAndWritesNothing)
{
    put_file(vendor() / "kuvra-system", "sid");
    put_file(vendor() / "kuvra-news", "0000000a held news");
    put_file(vendor() / "page" / "latest", "0000000a latest");
    ASSERT_TRUE(child_hold_lock(&holder, app_data, {"kuvra-news"}));
    const std::map<std::string, std::string> before = tree_listing(vendor());

    struct Case {
        const char *request;
        Replies replies;
    };
    const Case cases[] = {
        {"kuvraV1 init page", {}}, // a failed read: no reply at all, not even initDone
        {"kuvraV1 getNews ", {}},
        {"kuvraV1 syncNews 0000000a 0000000b mine", {}}, // refused: no conflict reply either
        {"kuvraV1 syncNews - mine", {}},
        {"kuvraV1 syncNewsForce 0000000c forced", {}},
        // The other files are free.
        {"kuvraV1 syncLatest page 0000000a 0000000b latest", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        SentMessages sent;
        auto start = std::chrono::steady_clock::now();
        kuvra_handle_message(recording_editor(&sent), c.request);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(1000));
        EXPECT_EQ(sent.texts, c.replies);
    }
    std::map<std::string, std::string> after = tree_listing(vendor());
    EXPECT_EQ(after["page/latest"], "0000000b latest");
    after["page/latest"] = before.at("page/latest");
    EXPECT_EQ(after, before) << "only the free file changed";

    // Once the holder is gone the same request goes through.
    child_kill(&holder);
    SentMessages sent;
    kuvra_handle_message(recording_editor(&sent), "kuvraV1 syncNewsForce 0000000c forced");
    EXPECT_EQ(file_bytes(vendor() / "kuvra-news"), "0000000c forced");
}
