// Several processes share the news files (Windows, under Wine): writer processes sync the
// news and a folder's latest text in rounds, all from the same last-seen tag, while a reader
// process reads both without pause. Every round must accept exactly one write per file and
// hand every other writer that write's text; the reader must never see an empty or torn text.
// The store waits for a busy lock only so long, so on a loaded machine a request may be
// refused; a refused write has no reply, like an accepted one, so the text on file after each
// round tells which writer's write was the accepted one.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "news/store.h"
#include "tests/news/fixture.h"
#include "tests/news/worker_text.h"

static const int WRITERS = 4;
static const int ROUNDS = 400;
static const DWORD WAIT_LIMIT_MS = 30000;

struct Children {
    std::vector<HANDLE> processes;
    ~Children()
    {
        for (HANDLE process : processes) {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process, 9);
            }
            CloseHandle(process);
        }
    }
};

static fs::path worker_program()
{
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, length)).parent_path() / L"torvix_news_worker.exe";
}

static bool start_worker(Children &children, const std::wstring &arguments)
{
    std::wstring line = L"\"" + worker_program().wstring() + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return false;
    }
    CloseHandle(started.hThread);
    children.processes.push_back(started.hProcess);
    return true;
}

static std::wstring quoted(const fs::path &path)
{
    return L"\"" + path.wstring() + L"\"";
}

struct Outcome {
    int accepted = 0, refused = 0;
    std::string accepted_tag;
    std::vector<std::string> conflict_tags;
    std::vector<std::string> bad;
};

static const char STALE_BUT_WHOLE[] = "(the round before's text)";

// Reads the writers' logs into one outcome per round and file ("12 news"); on_file holds the
// tag on file after each round and file.
static std::map<std::string, Outcome>
collect_outcomes(const fs::path &logs, const std::map<std::string, std::string> &on_file)
{
    std::map<std::string, Outcome> outcomes;
    for (int worker = 0; worker < WRITERS; ++worker) {
        std::istringstream lines(file_bytes(logs / ("writer-" + std::to_string(worker))));
        std::string round, file, verdict, rest;
        std::map<std::string, bool> refused_before; // per file, in this writer's last round
        while (lines >> round >> file >> verdict && std::getline(lines, rest)) {
            Outcome &outcome = outcomes[round + " " + file];
            std::string tag = rest.size() > 1 ? rest.substr(1) : "";
            auto stored = on_file.find(round + " " + file);
            auto stored_before = on_file.find(std::to_string(std::stoi(round) - 1) + " " + file);
            bool landed = stored != on_file.end() && stored->second == tag;
            if (verdict == "A" && landed) {
                ++outcome.accepted;
                outcome.accepted_tag = tag;
            } else if (verdict == "A") {
                ++outcome.refused;
            } else if (verdict == "C" && refused_before[file] && stored_before != on_file.end() &&
                       tag == stored_before->second) {
                // After a refusal the writer's tag is stale: it may meet the text of the round
                // before, if it comes first.
                outcome.conflict_tags.push_back(STALE_BUT_WHOLE);
            } else if (verdict == "C") {
                outcome.conflict_tags.push_back(tag);
            } else {
                outcome.bad.push_back("writer " + std::to_string(worker) + ": " + tag);
            }
            refused_before[file] = verdict == "A" && !landed;
        }
    }
    return outcomes;
}

static std::wstring number(long value)
{
    return std::to_wstring(value);
}

class NewsProcessTest : public NewsTest {
  protected:
    void TearDown() override
    {
        for (HANDLE event : events) {
            CloseHandle(event);
        }
        std::error_code ignored;
        fs::remove_all(logs, ignored);
        NewsTest::TearDown();
    }
    HANDLE make_event(const char *what, int index, bool manual)
    {
        HANDLE event =
            CreateEventW(nullptr, manual, FALSE, event_name(parent, what, index).c_str());
        events.push_back(event);
        return event;
    }
    // The writers, then the reader, each with the shared "APPDATA" and a log of its own.
    bool start_workers(Children &children)
    {
        std::wstring common = number(parent) + L" ";
        for (int worker = 0; worker < WRITERS; ++worker) {
            fs::path log = logs / ("writer-" + std::to_string(worker));
            if (!start_worker(children, L"write " + common + number(worker) + L" " +
                                            number(ROUNDS) + L" " + quoted(app_data) + L" " +
                                            quoted(log))) {
                return false;
            }
        }
        return start_worker(children, L"read " + common + L"0 0 " + quoted(app_data) + L" " +
                                          quoted(logs / "reader"));
    }
    unsigned long parent = GetCurrentProcessId();
    fs::path logs = fresh_temp_folder();
    std::vector<HANDLE> events;
};

// The tag of a stored text; the reader may keep the lock past one bounded wait, so a refused
// read is tried again (a bounded number of times). Empty when it never could be read.
static std::string stored_tag(std::vector<const char *> components)
{
    components.push_back(nullptr);
    for (int attempt = 0; attempt < 20; ++attempt) {
        char *text = nullptr;
        if (store_read(components.data(), &text) == 0) {
            std::string tag = text ? std::string(text).substr(0, 8) : "";
            free(text);
            return tag;
        }
    }
    return "";
}

// Runs the rounds: releases every writer, waits (bounded) until all are done, and notes the
// tags on file. The number of rounds completed.
static int run_rounds(HANDLE go[WRITERS], HANDLE done[WRITERS],
                      std::map<std::string, std::string> &on_file)
{
    for (int round = 1; round <= ROUNDS; ++round) {
        for (int worker = 0; worker < WRITERS; ++worker) {
            SetEvent(go[worker]);
        }
        DWORD waited = WaitForMultipleObjects(WRITERS, done, TRUE, WAIT_LIMIT_MS);
        if (waited >= WAIT_OBJECT_0 + WRITERS) {
            return round - 1;
        }
        on_file[std::to_string(round) + " news"] = stored_tag({"kuvra-news"});
        on_file[std::to_string(round) + " latest"] = stored_tag({SHARED_FOLDER, "latest"});
    }
    return ROUNDS;
}

static void seed(const char *tag, std::vector<const char *> components)
{
    components.push_back(nullptr);
    store_write(tagged_text(tag).c_str(), components.data());
}

struct Totals {
    size_t accepted = 0, conflicts = 0, refused = 0;
};

// Every round and file: exactly one write accepted, and every other writer either handed that
// text or refused.
static Totals expect_one_write_per_round(const std::map<std::string, Outcome> &outcomes)
{
    Totals totals;
    for (const auto &[round, outcome] : outcomes) {
        EXPECT_EQ(outcome.accepted, 1) << "round " << round;
        EXPECT_EQ(outcome.conflict_tags.size() + outcome.refused, WRITERS - 1u)
            << "round " << round;
        for (const std::string &tag : outcome.conflict_tags) {
            EXPECT_TRUE(tag == outcome.accepted_tag || tag == STALE_BUT_WHOLE)
                << "round " << round << ": " << tag;
        }
        EXPECT_TRUE(outcome.bad.empty()) << "round " << round << ": " << outcome.bad.at(0);
        totals.accepted += outcome.accepted;
        totals.conflicts += outcome.conflict_tags.size();
        totals.refused += outcome.refused;
    }
    return totals;
}

// The reader's log: "reads N refused R bad M FIRST-BAD".
struct ReaderLog {
    long reads = -1, refused = -1, bad = -1;
    std::string first_bad;
};

static ReaderLog read_reader_log(const fs::path &path)
{
    ReaderLog log;
    std::istringstream line(file_bytes(path));
    std::string word;
    line >> word >> log.reads >> word >> log.refused >> word >> log.bad;
    std::getline(line, log.first_bad);
    return log;
}

TEST_F(NewsProcessTest, EveryRoundAcceptsOneWriteAndReadersSeeWholeTexts)
{
    seed(FIRST_NEWS_TAG, {"kuvra-news"});
    seed(FIRST_LATEST_TAG, {SHARED_FOLDER, "latest"});
    HANDLE go[WRITERS], done[WRITERS];
    for (int worker = 0; worker < WRITERS; ++worker) {
        go[worker] = make_event("go", worker, false);
        done[worker] = make_event("done", worker, false);
    }
    make_event("stop", 0, true);
    Children children;
    ASSERT_TRUE(start_workers(children));
    ULONGLONG started = GetTickCount64();
    std::map<std::string, std::string> on_file;
    int completed = run_rounds(go, done, on_file);
    SetEvent(events.back());
    DWORD ended = WaitForMultipleObjects((DWORD)children.processes.size(),
                                         children.processes.data(), TRUE, WAIT_LIMIT_MS);
    ULONGLONG elapsed = GetTickCount64() - started;
    ASSERT_EQ(completed, ROUNDS) << "a round timed out";
    ASSERT_LT(ended, WAIT_OBJECT_0 + children.processes.size()) << "a worker did not end";
    for (HANDLE process : children.processes) {
        DWORD code = 1;
        EXPECT_TRUE(GetExitCodeProcess(process, &code) && code == 0) << "exit code " << code;
    }

    std::map<std::string, Outcome> outcomes = collect_outcomes(logs, on_file);
    EXPECT_EQ(outcomes.size(), 2u * ROUNDS);
    Totals totals = expect_one_write_per_round(outcomes);
    std::string last_news = outcomes[std::to_string(ROUNDS) + " news"].accepted_tag;
    const char *const news_file[] = {"kuvra-news", nullptr};
    char *stored = nullptr;
    EXPECT_EQ(store_read(news_file, &stored), 0);
    EXPECT_EQ(std::string(stored ? stored : ""), tagged_text(last_news));
    free(stored);

    ReaderLog reader = read_reader_log(logs / "reader");
    EXPECT_GT(reader.reads - reader.refused, 0);
    EXPECT_EQ(reader.bad, 0) << "first bad reply:" << reader.first_bad;
    printf("[cross-process] %d writer processes and 1 reader process, %d rounds each of syncNews "
           "and syncLatest in %.1f s: %zu writes accepted (one per round and file), %zu conflict "
           "replies holding the accepted text, %zu writes refused on a busy lock; the reader's "
           "%ld getNews and init reads (%ld refused) saw %ld empty or torn texts\n",
           WRITERS, completed, elapsed / 1000.0, totals.accepted, totals.conflicts, totals.refused,
           reader.reads, reader.refused, reader.bad);
}
