// The bundle's moduleinfo.json against the factory it describes: the module loaded through its
// entry point as a host loads it, and every field of the file compared with the factory's own
// answer. A host that scans from the file alone must see what loading the module would show.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vst3/host.h"
#include "vst3/uid.h"

namespace {

// Just enough JSON for the file: objects, arrays, strings without escapes, integers, booleans.
struct Json {
    enum Kind { OBJECT, ARRAY, STRING, NUMBER, BOOLEAN } kind = OBJECT;
    std::map<std::string, Json> members;
    std::vector<Json> items;
    std::string text;
    long long number = 0;
    bool boolean = false;

    // Lookups never insert: an absent key returns one shared static default Json, so a test
    // reading a missing field sees empty text, number 0 and boolean false, and its comparison
    // fails instead of crashing.
    const Json &operator[](const char *key) const
    {
        static const Json missing = Json();
        auto found = members.find(key);
        return found == members.end() ? missing : found->second;
    }
};

// Recursive descent over s, which is held by reference, so the string must outlive the reader; at
// is the read position, and failed latches the first error so each enclosing loop stops as the
// calls unwind.
struct JsonReader {
    const std::string &s;
    size_t at = 0;
    bool failed = false;

    void skip_space()
    {
        while (at < s.size() && strchr(" \t\r\n", s[at]) != nullptr)
            ++at;
    }
    // Whitespace is skipped first and c is consumed only on a match; on a mismatch at stays on the
    // non-space character, so the caller can try the next alternative there.
    bool take(char c)
    {
        skip_space();
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Called just after the opening quote has been taken; the body runs to the next quote, and any
    // backslash before it sets failed because escapes are not decoded. For example, with at on
    // ab"x it returns ab and leaves at on x.
    std::string string_body()
    {
        size_t end = s.find('"', at);
        if (end == std::string::npos || s.find('\\', at) < end) {
            failed = true;
            return "";
        }
        std::string text = s.substr(at, end - at);
        at = end + 1;
        return text;
    }
    Json value()
    {
        Json v;
        if (take('{')) {
            // A comma after each member is taken if present and not required. A repeated key is
            // not rejected: members[key] keeps the later value.
            while (!failed && !take('}')) {
                if (!take('"'))
                    return failed = true, v;
                // A failed string body is not checked here; failed is latched and the loop
                // condition ends the object.
                std::string key = string_body();
                if (!take(':'))
                    return failed = true, v;
                v.members[key] = value();
                take(',');
            }
        } else if (take('[')) {
            v.kind = Json::ARRAY;
            while (!failed && !take(']')) {
                v.items.push_back(value());
                take(',');
            }
        } else if (take('"')) {
            v.kind = Json::STRING;
            v.text = string_body();
        } else if (s.compare(at, 4, "true") == 0 || s.compare(at, 5, "false") == 0) {
            v.kind = Json::BOOLEAN;
            v.boolean = s[at] == 't';
            at += v.boolean ? 4 : 5;
        } else {
            // Anything else is read as a base-10 integer. If strtoll consumes nothing, failed is
            // set and at stays put, which also stops any enclosing array or object loop.
            v.kind = Json::NUMBER;
            char *end = nullptr;
            v.number = strtoll(s.c_str() + at, &end, 10);
            failed = end == s.c_str() + at;
            at = end - s.c_str();
        }
        return v;
    }
};

// The whole file is read in 4096-byte pieces and one value is parsed. It is accepted only if no
// error was latched and nothing but whitespace follows, so content after the root value fails the
// read.
bool read_module_info(Json *root)
{
    std::string path = host_native_path(TORVIX_VST3_MODULE_INFO);
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    fclose(file);
    JsonReader reader{text};
    *root = reader.value();
    reader.skip_space();
    return !reader.failed && reader.at == text.size();
}

// Each UTF-16 unit is cast to char, keeping its low byte, so text narrows faithfully only for
// characters below 128.
std::string narrow(const TChar *text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += (char)*text;
    return result;
}

// Splits on '|'. An empty input gives no parts, and a trailing '|' adds no empty last part, but
// a|b with an extra bar, a||b, gives a, an empty part, and b.
std::vector<std::string> split_subcategories(const char *text)
{
    std::vector<std::string> parts;
    std::string all = text;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('|', start);
        end = end == std::string::npos ? all.size() : end;
        parts.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

class Vst3ModuleInfoTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // An ASSERT failing in SetUp ends the test before its body runs, so the bodies below may
        // rely on both module and root.
        ASSERT_TRUE(host_module_load(&module, host_shipped_module_path()));
        ASSERT_TRUE(read_module_info(&root)) << TORVIX_VST3_MODULE_INFO;
    }
    void TearDown() override
    {
        host_module_unload(&module);
    }

    HostModule module;
    Json root;
};

TEST_F(Vst3ModuleInfoTest, FactoryInfoMatchesTheFactory)
{
    PFactoryInfo info;
    ASSERT_EQ(module.factory->vtbl->getFactoryInfo(module.factory, &info), host_result.ok);
    const Json &factory = root["Factory Info"];
    EXPECT_EQ(factory["Vendor"].text, info.vendor);
    EXPECT_EQ(factory["URL"].text, info.url);
    EXPECT_EQ(factory["E-Mail"].text, info.email);
    const Json &flags = factory["Flags"];
    struct Flag {
        const char *name;
        int32_t bit;
    };
    // Each file flag must be a boolean equal to one bit of info.flags; for example, Unicode is
    // true exactly when bit value 16 is set. The kind is asserted first because a missing flag
    // reads as the default object, whose boolean is false.
    const Flag table[] = {
        {"Unicode", 16}, {"Classes Discardable", 1}, {"Component Non Discardable", 8}};
    for (const Flag &flag : table) {
        ASSERT_EQ(flags[flag.name].kind, Json::BOOLEAN) << flag.name;
        EXPECT_EQ(flags[flag.name].boolean, (info.flags & flag.bit) != 0) << flag.name;
    }
    EXPECT_EQ(root["Name"].text, "vantle-torvix-overdrive");
}

TEST_F(Vst3ModuleInfoTest, EveryClassMatchesTheFactoryFieldByField)
{
    IPluginFactory3 *f = module.factory;
    PFactoryInfo factory;
    ASSERT_EQ(f->vtbl->getFactoryInfo(f, &factory), host_result.ok);
    const Json &classes = root["Classes"];
    ASSERT_EQ(classes.kind, Json::ARRAY);
    // The counts are asserted before the loop so that classes.items[i] below stays in range.
    ASSERT_EQ((int32_t)classes.items.size(), f->vtbl->countClasses(f));
    for (int32_t i = 0; i < f->vtbl->countClasses(f); ++i) {
        SCOPED_TRACE(i);
        PClassInfo2 info2;
        PClassInfoW infow;
        ASSERT_EQ(f->vtbl->getClassInfo2(f, i, &info2), host_result.ok);
        ASSERT_EQ(f->vtbl->getClassInfoUnicode(f, i, &infow), host_result.ok);
        const Json &entry = classes.items[i];
        char cid[33];
        vst3_uid_text(infow.cid, cid);
        EXPECT_EQ(entry["CID"].text, cid);
        EXPECT_EQ(entry["Category"].text, infow.category);
        EXPECT_EQ(entry["Name"].text, narrow(infow.name));
        // A host's class list shows a class without a vendor of its own with the factory's.
        std::string listed_vendor = infow.vendor[0] != 0 ? narrow(infow.vendor) : factory.vendor;
        // Checked on its own, because a missing Vendor field reads as empty text and would match
        // an empty listed vendor.
        EXPECT_FALSE(listed_vendor.empty());
        EXPECT_EQ(entry["Vendor"].text, listed_vendor);
        EXPECT_EQ(entry["Version"].text, narrow(infow.version));
        EXPECT_EQ(entry["SDKVersion"].text, narrow(infow.sdkVersion));
        // Class Flags and Cardinality are integers in the file, while Version and SDKVersion are
        // strings.
        EXPECT_EQ(entry["Class Flags"].number, (long long)infow.classFlags);
        EXPECT_EQ(entry["Cardinality"].number, (long long)infow.cardinality);
        std::vector<std::string> listed;
        // A missing Sub Categories field yields no items, which matches only an empty
        // subCategories string.
        for (const Json &item : entry["Sub Categories"].items)
            listed.push_back(item.text);
        EXPECT_EQ(listed, split_subcategories(infow.subCategories));
        // The 8-bit records agree with the UTF-16 ones on everything the file holds but the
        // SDK version, which the file takes from the UTF-16 records as hosts do.
        EXPECT_STREQ(info2.name, narrow(infow.name).c_str());
        // subCategories is 8-bit in both records, so it is compared directly without narrowing.
        EXPECT_STREQ(info2.subCategories, infow.subCategories);
        EXPECT_EQ(info2.classFlags, infow.classFlags);
    }
    // The top-level Version must equal the first class's.
    EXPECT_EQ(root["Version"].text, classes.items[0]["Version"].text);
    // The factory, and so the file, carry the project's one version.
    EXPECT_EQ(root["Version"].text, TORVIX_VERSION);
}

} // namespace
