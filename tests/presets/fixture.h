// A fresh temporary per-user root per test for the preset store, the page's side of the prV1
// texts (a recorder of the answers, hex for names and values), and a look at every file under
// the root, so a test can tell that nothing was written anywhere else.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "plugin/params.h"

namespace fs = std::filesystem;

// Points the store's per-user base into a new temporary folder for the life of the object, and
// puts the old base back afterwards: HOME on POSIX systems; on Windows the current user's
// Documents folder (the "Personal" value of the user shell folders, which the Documents known
// folder follows). The Windows tests that use it run under Wine, each in a prefix of its own in
// the build tree (TORVIX_WINEPREFIX, cmake/wine-run.sh), so neither a user's real Documents
// folder nor another test's is ever moved.
class PresetRoot {
  public:
    PresetRoot();
    ~PresetRoot();
    PresetRoot(const PresetRoot &) = delete;
    PresetRoot &operator=(const PresetRoot &) = delete;

    const fs::path &root() const
    {
        return root_;
    }
    // The per-user preset folder the store should use below the root.
    fs::path folder() const;
    // Every file and folder under the root, as paths relative to it.
    std::set<std::string> tree() const;

  private:
    fs::path root_;
    std::wstring old_documents_;
    bool had_documents_ = false;
};

// The answers of one request, in order.
std::vector<std::string> preset_request(const std::string &text);

std::string hex_of(const std::string &bytes);
// " h0 ... h5", each eight lower-case digits.
std::string values_hex(const float values[PARAM_COUNT]);

std::string file_bytes(const fs::path &path);
void write_bytes(const fs::path &path, const std::string &bytes);
