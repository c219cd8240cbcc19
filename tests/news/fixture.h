// A fresh temporary per-user root per test, and helpers that look at its files byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

#ifndef _WIN32
// Sets or removes one environment variable for the life of this object, then puts back what
// was there.
class ScopedVariable {
  public:
    ScopedVariable(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        old_ = old ? old : "";
        put(value);
    }
    ~ScopedVariable()
    {
        put(had_ ? old_.c_str() : nullptr);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

  private:
    void put(const char *value)
    {
        if (value) {
            setenv(name_.c_str(), value, 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    std::string name_, old_;
    bool had_ = false;
};
#endif

// Sets the store's per-user root inside this process: "APPDATA" on Windows (Wine ignores a
// value exported from outside), "XDG_DATA_HOME" elsewhere. Null leaves no root at all: on
// POSIX that removes HOME as well, which the store would fall back on.
inline void set_data_root(const fs::path *value)
{
#ifdef _WIN32
    SetEnvironmentVariableW(L"APPDATA", value ? value->c_str() : nullptr);
#else
    if (value) {
        setenv("XDG_DATA_HOME", value->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
        unsetenv("HOME");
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
#ifndef _WIN32
        // The store falls back on HOME: point it into the temporary folder too, so no test can
        // reach the real user's files, and give both back afterwards.
        std::string home = (app_data / "home").string();
        saved_home.reset(new ScopedVariable("HOME", home.c_str()));
        saved_data_home.reset(new ScopedVariable("XDG_DATA_HOME", nullptr));
#endif
        set_data_root(&app_data);
    }
    void TearDown() override
    {
#ifndef _WIN32
        saved_data_home.reset();
        saved_home.reset();
#endif
        std::error_code ignored;
        fs::remove_all(app_data, ignored);
    }
    fs::path vendor() const
    {
        return app_data / "Vantle.AUDIO";
    }
    fs::path app_data;
#ifndef _WIN32
    std::unique_ptr<ScopedVariable> saved_home, saved_data_home;
#endif
};
