// A worker process of the cross-process news test (Windows). Started by process_test.cpp as
//   torvix_news_worker write PARENT INDEX ROUNDS APPDATA RESULTS
//   torvix_news_worker read PARENT INDEX 0 APPDATA RESULTS
// A writer waits for its "go" event before each round, syncs the news and the shared folder's
// latest text from the tags it last saw, signals "done" and logs "ROUND news|latest A|C|X TAG"
// (accepted with its own tag, conflict with the tag of the text it received, or a bad reply).
// A write the store refuses (its lock stayed busy past the store's bounded wait) has no reply,
// like an accepted one: the parent tells them apart by the text on file after each round.
// The reader alternates getNews and init until "stop" and logs "reads N refused R bad M FIRST"
// (a refused read has no reply at all).
// Every wait is bounded; a missing parent ends the worker with a nonzero exit code.
#include <windows.h>
#include <shellapi.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "news/protocol.h"
#include "tests/news/recorder.h"
#include "tests/news/worker_text.h"

static const DWORD WAIT_LIMIT_MS = 30000;

struct Worker {
    unsigned long parent;
    int index;
    int rounds;
    SentMessages sent;
};

static HANDLE open_event(const Worker &worker, const char *what, int index)
{
    return OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE,
                      event_name(worker.parent, what, index).c_str());
}

static std::vector<std::string> serve(Worker &worker, const std::string &request)
{
    worker.sent.texts.clear();
    kuvra_handle_message(recording_editor(&worker.sent), request.c_str());
    return worker.sent.texts;
}

// One conditional write from the last seen tag; updates it from the outcome.
static std::string sync_once(Worker &worker, const std::string &request, const char *conflict,
                             std::string &seen, const std::string &mine)
{
    std::vector<std::string> replies = serve(worker, request + seen + " " + tagged_text(mine));
    if (replies.empty()) {
        seen = mine;
        return "A " + mine;
    }
    std::string head = std::string("kuvraV1 ") + conflict + " ";
    if (replies.size() != 1 || replies[0].compare(0, head.size(), head) != 0) {
        return "X unexpected reply";
    }
    std::string text = replies[0].substr(head.size());
    if (!is_whole_text(text)) {
        return "X torn conflict text of " + std::to_string(text.size()) + " bytes";
    }
    seen = text.substr(0, 8);
    return "C " + seen;
}

static int run_writer(Worker &worker, std::ofstream &log)
{
    HANDLE go = open_event(worker, "go", worker.index);
    HANDLE done = open_event(worker, "done", worker.index);
    if (!go || !done) {
        return 2;
    }
    std::string news_seen = FIRST_NEWS_TAG, latest_seen = FIRST_LATEST_TAG;
    std::string latest_request = std::string("kuvraV1 syncLatest ") + SHARED_FOLDER + " ";
    for (int round = 1; round <= worker.rounds; ++round) {
        if (WaitForSingleObject(go, WAIT_LIMIT_MS) != WAIT_OBJECT_0) {
            return 3;
        }
        std::string news = sync_once(worker, "kuvraV1 syncNews ", "syncNewsConflict", news_seen,
                                     round_tag('N', round, worker.index));
        std::string latest = sync_once(worker, latest_request, "syncLatestConflict", latest_seen,
                                       round_tag('L', round, worker.index));
        log << round << " news " << news << "\n" << round << " latest " << latest << "\n";
        SetEvent(done);
    }
    return 0;
}

// Whether the replies to one read hold only whole texts after their heads.
static bool replies_whole(const std::vector<std::string> &replies, bool init)
{
    const char *heads[] = {"kuvraV1 getNews ", "kuvraV1 initNews ", "kuvraV1 initLatest "};
    size_t expected = init ? 3 : 1;
    if (replies.size() != expected || (init && replies[2] != "kuvraV1 initDone ")) {
        return false;
    }
    for (size_t i = 0; i + (init ? 1 : 0) < replies.size(); ++i) {
        std::string head = heads[init ? 1 + i : 0];
        if (replies[i].compare(0, head.size(), head) != 0 ||
            !is_whole_text(replies[i].substr(head.size()))) {
            return false;
        }
    }
    return true;
}

static int run_reader(Worker &worker, std::ofstream &log)
{
    HANDLE stop = open_event(worker, "stop", 0);
    if (!stop) {
        return 2;
    }
    ULONGLONG deadline = GetTickCount64() + 2 * WAIT_LIMIT_MS;
    long reads = 0, refused = 0, bad = 0;
    std::string first_bad;
    while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0 && GetTickCount64() < deadline) {
        bool init = reads % 2 == 1;
        std::string request =
            init ? std::string("kuvraV1 init ") + SHARED_FOLDER : std::string("kuvraV1 getNews ");
        std::vector<std::string> replies = serve(worker, request);
        refused += replies.empty() ? 1 : 0;
        if (!replies.empty() && !replies_whole(replies, init) && bad++ == 0) {
            first_bad = replies.empty() ? "(no reply)" : replies[0].substr(0, 60);
        }
        ++reads;
    }
    log << "reads " << reads << " refused " << refused << " bad " << bad << " " << first_bad
        << "\n";
    return GetTickCount64() < deadline ? 0 : 3;
}

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 7) {
        return 1;
    }
    Worker worker{wcstoul(argv[2], nullptr, 10), _wtoi(argv[3]), _wtoi(argv[4]), {}};
    SetEnvironmentVariableW(L"APPDATA", argv[5]);
    std::ofstream log(std::filesystem::path(argv[6]), std::ios::binary);
    bool reader = wcscmp(argv[1], L"read") == 0;
    LocalFree(argv);
    int result = reader ? run_reader(worker, log) : run_writer(worker, log);
    log.close();
    return log ? result : 4;
}
