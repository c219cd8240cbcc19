// What the cross-process test's workers write, and how its parts find each other.
#pragma once

#include <stdio.h>
#include <string.h>

#include <string>

// The text written under an 8-character tag: the tag, then lines repeating it, several
// kilobytes in all, so that an emptied, torn or mixed text never equals the text of its own
// first 8 characters.
inline std::string tagged_text(const std::string &tag)
{
    std::string text = tag;
    for (int line = 0; line < 300; ++line) {
        text += "\n" + tag + " line " + std::to_string(line);
    }
    return text;
}

// Whether text is whole: the tagged text of its own first 8 characters.
inline bool is_whole_text(const std::string &text)
{
    return text.size() > 8 && text == tagged_text(text.substr(0, 8));
}

// "N0001w03": the kind letter, the round and the worker.
inline std::string round_tag(char kind, int round, int worker)
{
    char tag[16];
    snprintf(tag, sizeof(tag), "%c%04dw%02d", kind, round % 10000, worker % 100);
    return tag;
}

// The named events of one test run: "go" and "done" per worker, and "stop" for the reader.
inline std::wstring event_name(unsigned long parent, const char *what, int worker)
{
    return L"Local\\torvix-news-" + std::to_wstring(parent) + L"-" +
           std::wstring(what, what + strlen(what)) + L"-" + std::to_wstring(worker);
}

// The tags of the two files before the first round.
static const char FIRST_NEWS_TAG[] = "N0000w99";
static const char FIRST_LATEST_TAG[] = "L0000w99";
static const char SHARED_FOLDER[] = "shared";
