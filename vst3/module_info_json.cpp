// Build-time program: writes the bundle's moduleinfo.json, the factory's answers in the form
// hosts read to list the module without loading it, from the same records the factory answers
// from. Where the factory's 8-bit and UTF-16 class records differ, the file holds what the
// UTF-16 records say, which is what hosts ask first.
// Usage: module_info_json MODULE_NAME OUTPUT.
#include <stdio.h>
#include <string.h>

#include <string>

#include "vst3/class_info.h"
#include "vst3/uid.h"

// The factory flags moduleinfo.json spells out, as the host defines their bits.
enum { FACTORY_CLASSES_DISCARDABLE = 1, FACTORY_COMPONENT_NON_DISCARDABLE = 8 };

// The texts are plain ASCII without quotes or backslashes; anything else would be refused.
static std::string quoted(const char *text)
{
    return std::string("\"") + text + "\"";
}

static bool text_is_plain(const char *text)
{
    for (; *text != '\0'; ++text) {
        if (*text < 0x20 || *text > 0x7E || *text == '"' || *text == '\\')
            return false;
    }
    return true;
}

static std::string subcategory_list(const char *subcategories)
{
    std::string list = "[";
    std::string all = subcategories;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('|', start);
        if (end == std::string::npos)
            end = all.size();
        list += std::string(list.size() > 1 ? ", " : "") +
                quoted(all.substr(start, end - start).c_str());
        start = end + 1;
    }
    return list + "]";
}

static std::string flag(const char *name, bool on, bool last = false)
{
    return std::string("      ") + quoted(name) + ": " + (on ? "true" : "false") +
           (last ? "\n" : ",\n");
}

// A host's class list gives a class without a vendor of its own the factory's vendor, and hosts
// compare this file with that list, so the file holds the vendor as the list shows it.
static const char *class_vendor_as_listed()
{
    return vst3_class_vendor[0] != '\0' ? vst3_class_vendor : vst3_factory_vendor;
}

static std::string class_entry(const Vst3ClassDescription *described)
{
    char cid[33];
    vst3_uid_text(described->class_id->bytes, cid);
    return std::string("    {\n") + "      \"CID\": " + quoted(cid) + ",\n" +
           "      \"Category\": " + quoted(described->category) + ",\n" +
           "      \"Name\": " + quoted(described->name) + ",\n" +
           "      \"Vendor\": " + quoted(class_vendor_as_listed()) + ",\n" +
           "      \"Version\": " + quoted(vst3_class_version) + ",\n" +
           "      \"SDKVersion\": " + quoted(vst3_class_sdk_version_unicode) + ",\n" +
           "      \"Sub Categories\": " + subcategory_list(described->subcategories) + ",\n" +
           "      \"Class Flags\": " + std::to_string(described->class_flags) + ",\n" +
           "      \"Cardinality\": " + std::to_string(kManyInstances) + ",\n" +
           "      \"Snapshots\": []\n    }";
}

static std::string module_info(const char *module_name)
{
    std::string json =
        std::string("{\n  \"Name\": ") + quoted(module_name) + ",\n" +
        "  \"Version\": " + quoted(vst3_class_version) + ",\n" + "  \"Factory Info\": {\n" +
        "    \"Vendor\": " + quoted(vst3_factory_vendor) + ",\n" +
        "    \"URL\": " + quoted(vst3_factory_url) + ",\n" +
        "    \"E-Mail\": " + quoted(vst3_factory_email) + ",\n" + "    \"Flags\": {\n" +
        flag("Unicode", (vst3_factory_flags & kUnicode) != 0) +
        flag("Classes Discardable", (vst3_factory_flags & FACTORY_CLASSES_DISCARDABLE) != 0) +
        flag("Component Non Discardable",
             (vst3_factory_flags & FACTORY_COMPONENT_NON_DISCARDABLE) != 0, true) +
        "    }\n  },\n  \"Compatibility\": [],\n  \"Classes\": [\n";
    for (int i = 0; i < VST3_CLASS_COUNT; ++i)
        json += class_entry(&vst3_classes[i]) + (i + 1 < VST3_CLASS_COUNT ? ",\n" : "\n");
    return json + "  ]\n}\n";
}

static bool all_texts_plain(const char *module_name)
{
    bool plain = text_is_plain(module_name) && text_is_plain(vst3_factory_vendor) &&
                 text_is_plain(vst3_factory_url) && text_is_plain(vst3_factory_email) &&
                 text_is_plain(vst3_class_vendor) && text_is_plain(vst3_class_version) &&
                 text_is_plain(vst3_class_sdk_version_unicode);
    for (const Vst3ClassDescription &described : vst3_classes)
        plain = plain && text_is_plain(described.category) && text_is_plain(described.name) &&
                text_is_plain(described.subcategories);
    return plain;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: module_info_json MODULE_NAME OUTPUT\n");
        return 2;
    }
    if (!all_texts_plain(argv[1])) {
        fprintf(stderr, "module_info_json: a text would need escaping in JSON\n");
        return 1;
    }
    std::string json = module_info(argv[1]);
    FILE *out = fopen(argv[2], "wb");
    bool ok = out != nullptr && fwrite(json.data(), 1, json.size(), out) == json.size();
    if (out == nullptr || fclose(out) != 0 || !ok) {
        fprintf(stderr, "module_info_json: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
