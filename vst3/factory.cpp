// The plug-in factory: one static object answering all three factory interfaces, advertising the
// audio processor and its edit controller.
#include "vst3/factory.h"

#include <string.h>

#include "vst3/class_info.h"
#include "vst3/controller.h"
#include "vst3/ids.h"
#include "vst3/processor.h"
#include "vst3/uid.h"

// Copies text with its terminating zero into a fixed field, cutting it if it would not fit.
static void copy_text(char *field, size_t capacity, const char *text)
{
    size_t length = strlen(text);
    if (length >= capacity)
        length = capacity - 1;
    memcpy(field, text, length);
    field[length] = '\0';
}

// The class texts are ASCII, so widening each byte gives their UTF-16 form.
static void copy_text16(TChar *field, size_t capacity, const char *text)
{
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < capacity; ++i)
        field[i] = (TChar)(unsigned char)text[i];
    field[i] = 0;
}

static const Vst3ClassDescription *factory_class(int32_t index)
{
    if (index < 0 || index >= VST3_CLASS_COUNT)
        return nullptr;
    return &vst3_classes[index];
}

// The three class records open with the same fields under the same names; this clears the
// record and fills those, leaving the rest of each layout to its own function. Null, with the
// record untouched, for an index past the classes.
template <typename ClassInfo>
static const Vst3ClassDescription *factory_class_begin(int32_t index, ClassInfo *info)
{
    const Vst3ClassDescription *described = factory_class(index);
    if (described == nullptr)
        return nullptr;
    memset(info, 0, sizeof *info);
    memcpy(info->cid, described->class_id->bytes, 16);
    info->cardinality = kManyInstances;
    copy_text(info->category, sizeof info->category, described->category);
    return described;
}

// [host main thread]
static tresult VST3_CALL factory_query_interface(void *self, const char *iid, void **obj)
{
    if (vst3_uid_equal(iid, kFUnknownIid) || vst3_uid_equal(iid, kIPluginFactoryIid) ||
        vst3_uid_equal(iid, kIPluginFactory2Iid) || vst3_uid_equal(iid, kIPluginFactory3Iid)) {
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// [host main thread]
static uint32_t VST3_CALL factory_add_ref(void *)
{
    return 1;
}

// [host main thread]
static uint32_t VST3_CALL factory_release(void *)
{
    return 1;
}

// [host main thread]
static tresult VST3_CALL factory_get_factory_info(void *, PFactoryInfo *info)
{
    memset(info, 0, sizeof *info);
    copy_text(info->vendor, sizeof info->vendor, vst3_factory_vendor);
    copy_text(info->url, sizeof info->url, vst3_factory_url);
    copy_text(info->email, sizeof info->email, vst3_factory_email);
    info->flags = vst3_factory_flags;
    return kResultOk;
}

// [host main thread]
static int32_t VST3_CALL factory_count_classes(void *)
{
    return VST3_CLASS_COUNT;
}

// [host main thread]
static tresult VST3_CALL factory_get_class_info(void *, int32_t index, PClassInfo *info)
{
    const Vst3ClassDescription *described = factory_class_begin(index, info);
    if (described == nullptr)
        return kInvalidArgument;
    copy_text(info->name, sizeof info->name, described->name);
    return kResultOk;
}

// [host main thread]
static tresult VST3_CALL factory_get_class_info2(void *, int32_t index, PClassInfo2 *info)
{
    const Vst3ClassDescription *described = factory_class_begin(index, info);
    if (described == nullptr)
        return kInvalidArgument;
    copy_text(info->name, sizeof info->name, described->name);
    info->classFlags = described->class_flags;
    copy_text(info->subCategories, sizeof info->subCategories, described->subcategories);
    copy_text(info->vendor, sizeof info->vendor, vst3_class_vendor);
    copy_text(info->version, sizeof info->version, vst3_class_version);
    copy_text(info->sdkVersion, sizeof info->sdkVersion, described->sdk_version);
    return kResultOk;
}

// [host main thread]
static tresult VST3_CALL factory_get_class_info_unicode(void *, int32_t index, PClassInfoW *info)
{
    const Vst3ClassDescription *described = factory_class_begin(index, info);
    if (described == nullptr)
        return kInvalidArgument;
    copy_text16(info->name, 64, described->name);
    info->classFlags = described->class_flags;
    copy_text(info->subCategories, sizeof info->subCategories, described->subcategories);
    copy_text16(info->vendor, 64, vst3_class_vendor);
    copy_text16(info->version, 64, vst3_class_version);
    copy_text16(info->sdkVersion, 64, vst3_class_sdk_version_unicode);
    return kResultOk;
}

static bool iid_is_one_of(const char *iid, const Vst3Uid &main_iid)
{
    return vst3_uid_equal(iid, kFUnknownIid) || vst3_uid_equal(iid, kIPluginBaseIid) ||
           vst3_uid_equal(iid, main_iid);
}

// [host main thread]
static tresult VST3_CALL factory_create_instance(void *, FIDString cid, FIDString iid, void **obj)
{
    if (vst3_uid_equal(cid, processor_class_id)) {
        if (!iid_is_one_of(iid, kIComponentIid))
            return kNoInterface;
        return vst3_processor_create(obj);
    }
    if (vst3_uid_equal(cid, controller_class_id)) {
        if (!iid_is_one_of(iid, kIEditControllerIid))
            return kNoInterface;
        return vst3_controller_create(obj);
    }
    *obj = nullptr;
    return kNoInterface;
}

// The host context the factory was given: on Linux a source of the host's run loop for views
// whose frame offers none. Module-wide because the factory is. Kept without a reference, as the
// controller keeps its own: a host keeps its context alive while it uses the module.
static FUnknown *factory_host_context;

// [host main thread]
static tresult VST3_CALL factory_set_host_context(void *, FUnknown *context)
{
    factory_host_context = context;
    return kResultOk;
}

FUnknown *vst3_factory_host_context(void)
{
    return factory_host_context;
}

static const IPluginFactory3Vtbl factory_vtbl = {
    factory_query_interface,  factory_add_ref,         factory_release,
    factory_get_factory_info, factory_count_classes,   factory_get_class_info,
    factory_create_instance,  factory_get_class_info2, factory_get_class_info_unicode,
    factory_set_host_context,
};

static IPluginFactory3 Vst3Factory = {&factory_vtbl};

IPluginFactory3 *vst3_factory(void)
{
    return &Vst3Factory;
}
