/*
 * Gives each test a fresh per-user root in the temporary folder and points the preset store's
 * per-user base there. On POSIX that base is HOME; on Windows it is the registry's "Personal"
 * shell-folder value. The destructor restores the old value and removes the root. The helpers
 * speak the prV1 protocol directly, collecting every answer the handler sends, and turn names and
 * float values into the hex the texts carry.
 */
#include "tests/presets/fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "presets/protocol.h"

#ifdef _WIN32
static const wchar_t shell_folders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

static bool read_documents(std::wstring *value)
{
    wchar_t buffer[1024];
    // size is counted in bytes, not characters, and RegGetValueW updates it. RRF_NOEXPAND keeps
    // any environment references in the stored value unexpanded, so the value restored later
    // matches what was read.
    DWORD size = sizeof buffer, type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, shell_folders, L"Personal", RRF_RT_ANY | RRF_NOEXPAND,
                     &type, buffer, &size) != ERROR_SUCCESS)
        return false;
    *value = buffer;
    return true;
}

static void write_documents(const std::wstring *value)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, shell_folders, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    // A null value means no "Personal" value existed before, so the destructor deletes it rather
    // than writing an empty one.
    if (value != nullptr)
        RegSetValueExW(key, L"Personal", 0, REG_EXPAND_SZ, (const BYTE *)value->c_str(),
                       (DWORD)((value->size() + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, L"Personal");
    RegCloseKey(key);
}
#endif

PresetRoot::PresetRoot()
{
    // The process id plus this counter keep names distinct within and across processes, e.g.
    // "torvix-presets-4242-3" for the third root made in process 4242.
    static int serial = 0;
    root_ = fs::temp_directory_path() / ("torvix-presets-" +
                                         std::to_string(
#ifdef _WIN32
                                             (long)GetCurrentProcessId()
#else
                                             (long)getpid()
#endif
                                                 ) +
                                         "-" + std::to_string(++serial));
    // Clears a leftover folder of the same name from an earlier run.
    fs::remove_all(root_);
    fs::create_directories(root_);
#ifdef _WIN32
    had_documents_ = read_documents(&old_documents_);
    std::wstring documents = root_.wstring();
    write_documents(&documents);
#else
    const char *home = getenv("HOME");
    had_documents_ = home != nullptr;
    if (home != nullptr)
        old_documents_.assign(home, home + strlen(home));
    setenv("HOME", root_.c_str(), 1);
#endif
}

PresetRoot::~PresetRoot()
{
#ifdef _WIN32
    write_documents(had_documents_ ? &old_documents_ : nullptr);
#else
    if (had_documents_)
        setenv("HOME", std::string(old_documents_.begin(), old_documents_.end()).c_str(), 1);
    else
        unsetenv("HOME");
#endif
    std::error_code ignored;
    // A test may leave the folder unwritable or unreadable; adding owner rights back lets
    // remove_all delete it. The error_code overloads keep the destructor from throwing.
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

fs::path PresetRoot::folder() const
{
#ifdef _WIN32
    return root_ / "VST3 Presets" / "Vantle.AUDIO" / "Torvix Overdrive";
#else
    return root_ / ".vst3" / "presets" / "Vantle.AUDIO" / "Torvix Overdrive";
#endif
}

std::set<std::string> PresetRoot::tree() const
{
    std::set<std::string> paths;
    for (const auto &entry : fs::recursive_directory_iterator(root_))
        paths.insert(fs::relative(entry.path(), root_).generic_string());
    return paths;
}

static void record(void *context, const char *text)
{
    ((std::vector<std::string> *)context)->push_back(text);
}

std::vector<std::string> preset_request(const std::string &text)
{
    std::vector<std::string> answers;
    // The handler calls record once per answer, in order.
    preset_protocol_handle(text.c_str(), record, &answers);
    return answers;
}

std::string hex_of(const std::string &bytes)
{
    std::string hex;
    char pair[3];
    for (unsigned char c : bytes) {
        snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex;
}

std::string values_hex(const float values[PARAM_COUNT])
{
    std::string text;
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        uint32_t bits;
        // Copies the float's bit pattern, so 1.0f becomes " 3f800000".
        memcpy(&bits, &values[i], sizeof bits);
        char word[10];
        snprintf(word, sizeof word, " %08x", (unsigned)bits);
        text += word;
    }
    return text;
}

std::string file_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}
