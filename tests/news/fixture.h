// A fresh temporary "APPDATA" per test, and helpers that look at its files byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#ifdef _WIN32
static const bool CRLF_FILES = true;
#else
static const bool CRLF_FILES = false;
#endif

// Sets "APPDATA" inside this process (Wine ignores a value exported from outside); null
// removes it.
inline void set_app_data(const fs::path *value)
{
#ifdef _WIN32
    SetEnvironmentVariableW(L"APPDATA", value ? value->c_str() : nullptr);
#else
    if (value) {
        setenv("APPDATA", value->c_str(), 1);
    } else {
        unsetenv("APPDATA");
    }
#endif
}

inline std::string file_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void put_file(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every folder and file below root, files with their bytes.
inline std::map<std::string, std::string> tree_listing(const fs::path &root)
{
    std::map<std::string, std::string> listing;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).generic_u8string();
        listing[name] = entry.is_directory() ? "<folder>" : file_bytes(entry.path());
    }
    return listing;
}

inline fs::path fresh_temp_folder()
{
#ifdef _WIN32
    unsigned long process = GetCurrentProcessId();
#else
    unsigned long process = (unsigned long)getpid();
#endif
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path folder = fs::temp_directory_path() /
                      ("torvix-news-" + std::to_string(process) + "-" + std::to_string(ticks));
    fs::create_directories(folder);
    return folder;
}

class NewsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        app_data = fresh_temp_folder();
        set_app_data(&app_data);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(app_data, ignored);
    }
    fs::path vendor() const
    {
        return app_data / "Vantle.AUDIO";
    }
    fs::path app_data;
};
