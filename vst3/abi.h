// The VST 3 binary interface as this module uses it: scalar types, identifiers, result codes,
// the records hosts exchange with us and the function tables of every interface we implement
// or call. Only what the module touches is declared. The layouts are natural alignment with no
// packing, which gives the same offsets on Windows x64 and Linux x86_64; the asserts at the end
// pin the sizes hosts expect.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- Platform layer: calling convention, result codes, identifier byte order -------------

#ifdef _WIN32
#define VST3_CALL   __stdcall
// extern "C" keeps the entry points' names unmangled so a host can look them up by plain name, and
// dllexport puts them in the DLL's export table.
#define VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define VST3_CALL
// On ELF systems default visibility keeps each exported entry point in the shared object's dynamic
// symbol table even when the build hides other symbols by default.
#define VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Methods that report success or failure return one of the codes below. Their numbers differ
// between platforms, so code compares against the names and never against literals.
typedef int32_t tresult;

#ifdef _WIN32
// COM HRESULT values.
constexpr tresult kResultOk = 0;
// kResultTrue and kResultOk are both 0, so a caller cannot tell them apart; kResultFalse (1) is a
// negative answer that is not an error.
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
// These are cast from unsigned literals so they are stored as negative 32-bit values, the way COM
// error codes are.
constexpr tresult kNoInterface = (tresult)0x80004002u;
constexpr tresult kInvalidArgument = (tresult)0x80070057u;
constexpr tresult kNotImplemented = (tresult)0x80004001u;
constexpr tresult kOutOfMemory = (tresult)0x8007000Eu;
#else
// Off Windows the same names take small integers. kNoInterface is -1 while the other failures are
// positive, so a failure test compares with kResultOk rather than checking the sign.
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kNoInterface = -1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kOutOfMemory = 6;
#endif

// An identifier is given as four 32-bit words. Windows lays it out as a GUID (first word and the
// two halves of the second little-endian, the rest big-endian); other systems write all four
// words big-endian.
typedef struct Vst3Uid {
    // Sixteen raw bytes with no alignment requirement, so an identifier can be compared and copied
    // byte for byte against the char[16] fields and iid pointers hosts pass.
    char bytes[16];
} Vst3Uid;

// Takes one byte of a word by shifting right and masking to 8 bits. Converting through uint8_t to
// char lets values above 0x7F serve as char initializers without narrowing errors in the braced
// lists below. For example, VST3_BYTE(0xAABBCCDD, 8) gives 0xCC.
#define VST3_BYTE(word, shift)  ((char)(uint8_t)(((uint32_t)(word) >> (shift)) & 0xFFu))
// Lays a word out most significant byte first: 0x11223344 becomes 11 22 33 44.
#define VST3_BIG_ENDIAN_WORD(w) VST3_BYTE(w, 24), VST3_BYTE(w, 16), VST3_BYTE(w, 8), VST3_BYTE(w, 0)
#ifdef _WIN32
// Traced with l1 = 0x11223344 and l2 = 0x55667788: the first four bytes are 44 33 22 11, and the
// next four are 66 55 88 77, each 16-bit half of l2 byte-reversed with the upper half first. l3
// and l4 follow big-endian. The double braces initialise the bytes array inside Vst3Uid.
#define VST3_UID(l1, l2, l3, l4)                                                                   \
    {                                                                                              \
        {                                                                                          \
            VST3_BYTE(l1, 0), VST3_BYTE(l1, 8), VST3_BYTE(l1, 16), VST3_BYTE(l1, 24),              \
                VST3_BYTE(l2, 16), VST3_BYTE(l2, 24), VST3_BYTE(l2, 0), VST3_BYTE(l2, 8),          \
                VST3_BIG_ENDIAN_WORD(l3), VST3_BIG_ENDIAN_WORD(l4)                                 \
        }                                                                                          \
    }
#else
// The same l1 and l2 give 11 22 33 44 55 66 77 88 here. The first eight bytes of an identifier
// therefore differ between platforms, so bytes built on one platform must not be compared with
// bytes from the other.
#define VST3_UID(l1, l2, l3, l4)                                                                   \
    {                                                                                              \
        {                                                                                          \
            VST3_BIG_ENDIAN_WORD(l1), VST3_BIG_ENDIAN_WORD(l2), VST3_BIG_ENDIAN_WORD(l3),          \
                VST3_BIG_ENDIAN_WORD(l4)                                                           \
        }                                                                                          \
    }
#endif

// ---- Scalar types ---------------------------------------------------------------------------

typedef uint8_t TBool;
// UTF-16 code units. String128 is therefore 256 bytes, which is what places the fields after every
// name array in the records below.
typedef char16_t TChar;
typedef TChar String128[128];
// A NUL-terminated 8-bit string. createInstance also receives its 16-byte class and interface
// identifiers through this type.
typedef const char *FIDString;
typedef uint32_t ParamID;
typedef double ParamValue;
typedef int32_t MediaType;
typedef int32_t BusDirection;
typedef int32_t BusType;
typedef int32_t IoMode;
typedef int16_t CtrlNumber;
// A bit set with one bit per speaker; kMono and kStereo below are the arrangements named here.
typedef uint64_t SpeakerArrangement;
typedef double SampleRate;
typedef float Sample32;
typedef double Sample64;

// ---- Constants ------------------------------------------------------------------------------

enum : int32_t {
    // Class cardinality meaning no limit on the number of instances; PClassInfo's cardinality
    // field takes it.
    kManyInstances = 0x7FFFFFFF,
    kUnicode = 16,
    // A class flag carried in classFlags.
    kDistributable = 1,
    // kAudio and kEvent are MediaType values, kInput and kOutput are BusDirection values, kMain is
    // a BusType and kDefaultActive is a BusInfo flag.
    kAudio = 0,
    kEvent = 1,
    kInput = 0,
    kOutput = 1,
    kMain = 0,
    kDefaultActive = 1,
    // Symbolic sample sizes: the value in ProcessSetup and ProcessData selects which member of the
    // AudioBusBuffers union holds the channel pointers.
    kSample32 = 0,
    kSample64 = 1,
    // Origins for IBStream seek's mode argument: from the start, from the current position, or
    // from the end.
    kIBSeekSet = 0,
    kIBSeekCur = 1,
    kIBSeekEnd = 2,
};
constexpr SpeakerArrangement kMono = 0x80000; // kSpeakerM, bit 19
// Two bits, left and right, so a bus with this arrangement carries two channels.
constexpr SpeakerArrangement kStereo = 0x3;   // kSpeakerL | kSpeakerR

// ---- Interface identifiers --------------------------------------------------------------------

constexpr Vst3Uid kFUnknownIid = VST3_UID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
// Each identifier is written as four words and passed through VST3_UID, so its stored bytes follow
// the platform order above. The controller's queryInterface compares them with the host's iid
// bytes.
constexpr Vst3Uid kIPluginBaseIid = VST3_UID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
constexpr Vst3Uid kIPluginFactoryIid = VST3_UID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr Vst3Uid kIPluginFactory2Iid = VST3_UID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
constexpr Vst3Uid kIPluginFactory3Iid = VST3_UID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
constexpr Vst3Uid kIComponentIid = VST3_UID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
constexpr Vst3Uid kIAudioProcessorIid = VST3_UID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
constexpr Vst3Uid kIProcessContextRequirementsIid =
    VST3_UID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
constexpr Vst3Uid kIEditControllerIid = VST3_UID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
constexpr Vst3Uid kIMidiMappingIid = VST3_UID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
constexpr Vst3Uid kIUnitInfoIid = VST3_UID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
constexpr Vst3Uid kIConnectionPointIid = VST3_UID(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
constexpr Vst3Uid kIPlugViewIid = VST3_UID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

// ---- Records exchanged with the host ----------------------------------------------------------

typedef struct PFactoryInfo {
    // The factory copies into these fixed 8-bit text fields. A longer string has to be cut to fit
    // and leave room for the terminating zero. The fields add up to 64 + 256 + 128 + 4 = 452
    // bytes, the size asserted below.
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
} PFactoryInfo;

// cid holds the same 16 bytes as a Vst3Uid, and cardinality takes kManyInstances or a count.
typedef struct PClassInfo {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
} PClassInfo;

// Extends PClassInfo with class flags, subcategories, and 8-bit vendor, version and SDK text, in
// that order.
typedef struct PClassInfo2 {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
} PClassInfo2;

// Same order as PClassInfo2, but name, vendor, version and sdkVersion are UTF-16 while category
// and subCategories stay 8-bit, so the wide fields double in bytes.
typedef struct PClassInfoW {
    char cid[16];
    int32_t cardinality;
    char category[32];
    TChar name[64];
    uint32_t classFlags;
    char subCategories[128];
    TChar vendor[64];
    TChar version[64];
    TChar sdkVersion[64];
} PClassInfoW;

// Filled by getBusInfo for one bus; mediaType, direction, busType and flags take the enum values
// declared above.
typedef struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32_t channelCount;
    String128 name;
    BusType busType;
    uint32_t flags;
} BusInfo;

typedef struct RoutingInfo RoutingInfo; // never read: routing is not implemented

// Passed to setupProcessing; symbolicSampleSize is kSample32 or kSample64, and maxSamplesPerBlock
// bounds ProcessData's numSamples.
typedef struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    SampleRate sampleRate;
} ProcessSetup;

// One bus's channels. channelBuffers32 is valid for kSample32 and channelBuffers64 for kSample64.
// Four padding bytes after numChannels align silenceFlags to 8.
typedef struct AudioBusBuffers {
    int32_t numChannels;
    uint64_t silenceFlags;
    // Anonymous union: both pointer members share offset 16, so the record stays at 24 bytes
    // whichever sample size is in use.
    union {
        Sample32 **channelBuffers32;
        Sample64 **channelBuffers64;
    };
} AudioBusBuffers;

// A view's extent in physical pixels; the host's window is at left, top.
typedef struct ViewRect {
    // Width is right minus left and height is bottom minus top; for example, left 0 and right 640
    // give 640 pixels.
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} ViewRect;

// Forward declaration so ProcessData can hold the parameter-change pointers before that
// interface's table is declared.
struct IParameterChanges;
// Passed to process for each block of numSamples frames, with numInputs and numOutputs counting
// the entries behind inputs and outputs.
typedef struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers *inputs;
    AudioBusBuffers *outputs;
    IParameterChanges *inputParameterChanges;
    IParameterChanges *outputParameterChanges;
    // The event lists and the process context are declared only as untyped pointers, which still
    // reserves their slots so processContext lands at 72.
    void *inputEvents;
    void *outputEvents;
    void *processContext;
} ProcessData;

// ---- Function tables ----------------------------------------------------------------------------
// Every method takes the face it was called through first. The three unknown slots open every
// table.

#define VST3_UNKNOWN_SLOTS                                                                         \
    tresult(VST3_CALL *queryInterface)(void *self, const char *iid, void **obj);                   \
    uint32_t(VST3_CALL *addRef)(void *self);                                                       \
    uint32_t(VST3_CALL *release)(void *self)

// Tables of interfaces built on the plug-in base continue with initialize and terminate right
// after the three unknown slots. IComponent and IEditController both start this way, which is why
// the controller can answer a plug-in base query with its edit face.
#define VST3_PLUGIN_BASE_SLOTS                                                                     \
    VST3_UNKNOWN_SLOTS;                                                                            \
    tresult(VST3_CALL *initialize)(void *self, struct FUnknown *context);                          \
    tresult(VST3_CALL *terminate)(void *self)

// Because every table begins with these three slots, any face can be used as an FUnknown.
typedef struct FUnknownVtbl {
    VST3_UNKNOWN_SLOTS;
} FUnknownVtbl;
// A face is just a pointer to its table. The self argument of each method is the address of that
// pointer, from which an implementation finds its own record.
typedef struct FUnknown {
    const FUnknownVtbl *vtbl;
} FUnknown;

// One table serves all three factory identifiers, since each later factory interface only appends
// slots: getClassInfo2 follows createInstance, and getClassInfoUnicode and setHostContext come
// last.
typedef struct IPluginFactory3Vtbl {
    VST3_UNKNOWN_SLOTS;
    tresult(VST3_CALL *getFactoryInfo)(void *self, PFactoryInfo *info);
    int32_t(VST3_CALL *countClasses)(void *self);
    tresult(VST3_CALL *getClassInfo)(void *self, int32_t index, PClassInfo *info);
    // Creates an instance of class cid and returns its face for iid in obj.
    tresult(VST3_CALL *createInstance)(void *self, FIDString cid, FIDString iid, void **obj);
    tresult(VST3_CALL *getClassInfo2)(void *self, int32_t index, PClassInfo2 *info);
    tresult(VST3_CALL *getClassInfoUnicode)(void *self, int32_t index, PClassInfoW *info);
    tresult(VST3_CALL *setHostContext)(void *self, FUnknown *context);
} IPluginFactory3Vtbl;
typedef struct IPluginFactory3 {
    const IPluginFactory3Vtbl *vtbl;
} IPluginFactory3;

// The byte stream a host hands over for state. read and write report in num_read or num_written
// how many bytes actually moved.
typedef struct IBStreamVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult(VST3_CALL *read)(void *self, void *buffer, int32_t num_bytes, int32_t *num_read);
    tresult(VST3_CALL *write)(void *self, void *buffer, int32_t num_bytes, int32_t *num_written);
    // mode takes kIBSeekSet, kIBSeekCur or kIBSeekEnd, and result receives the resulting position.
    tresult(VST3_CALL *seek)(void *self, int64_t pos, int32_t mode, int64_t *result);
    tresult(VST3_CALL *tell)(void *self, int64_t *pos);
} IBStreamVtbl;
typedef struct IBStream {
    const IBStreamVtbl *vtbl;
} IBStream;

// Timed values for one parameter within a block: each point is a sample offset into the block plus
// a normalized value.
typedef struct IParamValueQueueVtbl {
    VST3_UNKNOWN_SLOTS;
    ParamID(VST3_CALL *getParameterId)(void *self);
    int32_t(VST3_CALL *getPointCount)(void *self);
    tresult(VST3_CALL *getPoint)(void *self, int32_t index, int32_t *sample_offset,
                                 ParamValue *value);
    tresult(VST3_CALL *addPoint)(void *self, int32_t sample_offset, ParamValue value,
                                 int32_t *index);
} IParamValueQueueVtbl;
typedef struct IParamValueQueue {
    const IParamValueQueueVtbl *vtbl;
} IParamValueQueue;

// One queue per changed parameter. addParameterData takes the identifier by pointer and reports
// the new queue's position in index.
typedef struct IParameterChangesVtbl {
    VST3_UNKNOWN_SLOTS;
    int32_t(VST3_CALL *getParameterCount)(void *self);
    IParamValueQueue *(VST3_CALL *getParameterData)(void *self, int32_t index);
    IParamValueQueue *(VST3_CALL *addParameterData)(void *self, const ParamID *id, int32_t *index);
} IParameterChangesVtbl;
typedef struct IParameterChanges {
    const IParameterChangesVtbl *vtbl;
} IParameterChanges;

// The host's callback for edits the plug-in starts. performEdit calls go between beginEdit and
// endEdit for the same id, and restartComponent takes flags such as kParamValuesChanged.
typedef struct IComponentHandlerVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult(VST3_CALL *beginEdit)(void *self, ParamID id);
    tresult(VST3_CALL *performEdit)(void *self, ParamID id, ParamValue value);
    tresult(VST3_CALL *endEdit)(void *self, ParamID id);
    tresult(VST3_CALL *restartComponent)(void *self, int32_t flags);
} IComponentHandlerVtbl;
typedef struct IComponentHandler {
    const IComponentHandlerVtbl *vtbl;
} IComponentHandler;

typedef struct IComponentVtbl {
    VST3_PLUGIN_BASE_SLOTS;
    // class_id receives the 16 bytes of the controller class identifier.
    tresult(VST3_CALL *getControllerClassId)(void *self, char *class_id);
    tresult(VST3_CALL *setIoMode)(void *self, IoMode mode);
    int32_t(VST3_CALL *getBusCount)(void *self, MediaType type, BusDirection dir);
    tresult(VST3_CALL *getBusInfo)(void *self, MediaType type, BusDirection dir, int32_t index,
                                   BusInfo *bus);
    tresult(VST3_CALL *getRoutingInfo)(void *self, RoutingInfo *in_info, RoutingInfo *out_info);
    tresult(VST3_CALL *activateBus)(void *self, MediaType type, BusDirection dir, int32_t index,
                                    TBool state);
    tresult(VST3_CALL *setActive)(void *self, TBool state);
    tresult(VST3_CALL *setState)(void *self, IBStream *state);
    tresult(VST3_CALL *getState)(void *self, IBStream *state);
} IComponentVtbl;
typedef struct IComponent {
    const IComponentVtbl *vtbl;
} IComponent;

// process receives a ProcessData for each block, sized within the limits given to setupProcessing.
typedef struct IAudioProcessorVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult(VST3_CALL *setBusArrangements)(void *self, SpeakerArrangement *inputs, int32_t num_ins,
                                           SpeakerArrangement *outputs, int32_t num_outs);
    tresult(VST3_CALL *getBusArrangement)(void *self, BusDirection dir, int32_t index,
                                          SpeakerArrangement *arr);
    // symbolic_sample_size is kSample32 or kSample64.
    tresult(VST3_CALL *canProcessSampleSize)(void *self, int32_t symbolic_sample_size);
    uint32_t(VST3_CALL *getLatencySamples)(void *self);
    tresult(VST3_CALL *setupProcessing)(void *self, ProcessSetup *setup);
    tresult(VST3_CALL *setProcessing)(void *self, TBool state);
    tresult(VST3_CALL *process)(void *self, ProcessData *data);
    uint32_t(VST3_CALL *getTailSamples)(void *self);
} IAudioProcessorVtbl;
typedef struct IAudioProcessor {
    const IAudioProcessorVtbl *vtbl;
} IAudioProcessor;

// Returns a bit set naming the process-context fields the processor wants the host to fill.
typedef struct IProcessContextRequirementsVtbl {
    VST3_UNKNOWN_SLOTS;
    uint32_t(VST3_CALL *getProcessContextRequirements)(void *self);
} IProcessContextRequirementsVtbl;

// other and message stay untyped; the shown connection functions only test other against null.
typedef struct IConnectionPointVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult(VST3_CALL *connect)(void *self, void *other);
    tresult(VST3_CALL *disconnect)(void *self, void *other);
    tresult(VST3_CALL *notify)(void *self, void *message);
} IConnectionPointVtbl;

struct Vst3ParameterInfo; // the host's ParameterInfo record, ready-made in plugin/params.h
typedef struct IEditControllerVtbl {
    VST3_PLUGIN_BASE_SLOTS;
    tresult(VST3_CALL *setComponentState)(void *self, IBStream *state);
    tresult(VST3_CALL *setState)(void *self, IBStream *state);
    tresult(VST3_CALL *getState)(void *self, IBStream *state);
    int32_t(VST3_CALL *getParameterCount)(void *self);
    // info points to the host's parameter record, which the controller checks to be 792 bytes.
    tresult(VST3_CALL *getParameterInfo)(void *self, int32_t index, struct Vst3ParameterInfo *info);
    tresult(VST3_CALL *getParamStringByValue)(void *self, ParamID id, ParamValue value,
                                              TChar *string);
    tresult(VST3_CALL *getParamValueByString)(void *self, ParamID id, TChar *string,
                                              ParamValue *value);
    // These two convert between the normalized value and the plain value of parameter id.
    ParamValue(VST3_CALL *normalizedParamToPlain)(void *self, ParamID id, ParamValue value);
    ParamValue(VST3_CALL *plainParamToNormalized)(void *self, ParamID id, ParamValue value);
    ParamValue(VST3_CALL *getParamNormalized)(void *self, ParamID id);
    tresult(VST3_CALL *setParamNormalized)(void *self, ParamID id, ParamValue value);
    tresult(VST3_CALL *setComponentHandler)(void *self, IComponentHandler *handler);
    void *(VST3_CALL *createView)(void *self, FIDString name);
} IEditControllerVtbl;
typedef struct IEditController {
    const IEditControllerVtbl *vtbl;
} IEditController;

typedef struct IMidiMappingVtbl {
    VST3_UNKNOWN_SLOTS;
    // Maps a MIDI controller number on a bus and channel to a parameter identifier written to id.
    tresult(VST3_CALL *getMidiControllerAssignment)(void *self, int32_t bus_index, int16_t channel,
                                                    CtrlNumber controller, ParamID *id);
} IMidiMappingVtbl;

// Units and program lists: the controller's one unit, the root, carries the factory presets as
// a program list.
typedef int32_t UnitID;
// Program lists, like units, are identified by plain 32-bit integers.
typedef int32_t ProgramListID;
typedef const char *CString;

enum : int32_t {
    kRootUnitId = 0,
    kNoParentUnitId = -1,
    kNoProgramListId = -1,
    kParamValuesChanged = 0x4, // restartComponent: the host reads every value again
};

// The root unit reports kRootUnitId with kNoParentUnitId as its parent.
typedef struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
} UnitInfo;

// programCount bounds the program indices a host may pass to the program-name calls.
typedef struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32_t programCount;
} ProgramListInfo;

// The String128 parameters decay to TChar pointers, so the callee writes up to 128 UTF-16 units,
// terminator included, into the host's buffer.
typedef struct IUnitInfoVtbl {
    VST3_UNKNOWN_SLOTS;
    int32_t(VST3_CALL *getUnitCount)(void *self);
    tresult(VST3_CALL *getUnitInfo)(void *self, int32_t unit_index, UnitInfo *info);
    int32_t(VST3_CALL *getProgramListCount)(void *self);
    tresult(VST3_CALL *getProgramListInfo)(void *self, int32_t list_index, ProgramListInfo *info);
    tresult(VST3_CALL *getProgramName)(void *self, ProgramListID list, int32_t program,
                                       String128 name);
    tresult(VST3_CALL *getProgramInfo)(void *self, ProgramListID list, int32_t program,
                                       CString attribute, String128 value);
    tresult(VST3_CALL *hasProgramPitchNames)(void *self, ProgramListID list, int32_t program);
    tresult(VST3_CALL *getProgramPitchName)(void *self, ProgramListID list, int32_t program,
                                            int16_t pitch, String128 name);
    UnitID(VST3_CALL *getSelectedUnit)(void *self);
    tresult(VST3_CALL *selectUnit)(void *self, UnitID unit);
    tresult(VST3_CALL *getUnitByBus)(void *self, MediaType type, BusDirection dir,
                                     int32_t bus_index, int32_t channel, UnitID *unit);
    tresult(VST3_CALL *setUnitProgramData)(void *self, int32_t list_or_unit, int32_t program,
                                           void *data);
} IUnitInfoVtbl;
typedef struct IUnitInfo {
    const IUnitInfoVtbl *vtbl;
} IUnitInfo;

// The host's frame around a view. Held but never called: the view never asks to be resized.
typedef struct IPlugFrameVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult(VST3_CALL *resizeView)(void *self, void *view, ViewRect *new_size);
} IPlugFrameVtbl;
typedef struct IPlugFrame {
    const IPlugFrameVtbl *vtbl;
} IPlugFrame;

// The 8- and 16-bit arguments arrive in full registers; declared as their own types, only their
// low bits are read.
typedef struct IPlugViewVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult(VST3_CALL *isPlatformTypeSupported)(void *self, FIDString type);
    // parent is the native window handle of the platform named by type, passed as an untyped
    // pointer.
    tresult(VST3_CALL *attached)(void *self, void *parent, FIDString type);
    tresult(VST3_CALL *removed)(void *self);
    tresult(VST3_CALL *onWheel)(void *self, float distance);
    tresult(VST3_CALL *onKeyDown)(void *self, char16_t key, int16_t key_code, int16_t modifiers);
    tresult(VST3_CALL *onKeyUp)(void *self, char16_t key, int16_t key_code, int16_t modifiers);
    // getSize writes the view's extent; onSize passes the size the host settled on.
    tresult(VST3_CALL *getSize)(void *self, ViewRect *size);
    tresult(VST3_CALL *onSize)(void *self, ViewRect *new_size);
    tresult(VST3_CALL *onFocus)(void *self, TBool state);
    tresult(VST3_CALL *setFrame)(void *self, IPlugFrame *frame);
    tresult(VST3_CALL *canResize)(void *self);
    tresult(VST3_CALL *checkSizeConstraint)(void *self, ViewRect *rect);
} IPlugViewVtbl;
typedef struct IPlugView {
    const IPlugViewVtbl *vtbl;
} IPlugView;

// ---- The host's run loop (Linux) ----------------------------------------------------------------

// A Linux host has no event loop a plug-in could share: the view asks the host's run loop, found
// on the frame or the host context, to call it back on the GUI thread when a descriptor turns
// readable or a timer fires. The handlers are faces of the view's own record.
constexpr Vst3Uid kIRunLoopIid = VST3_UID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
// These are asked for at run time: the run-loop identifier is queried on the host's objects, and
// the two handler identifiers are what the run loop queries on the view's record.
constexpr Vst3Uid kIEventHandlerIid = VST3_UID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
constexpr Vst3Uid kITimerHandlerIid = VST3_UID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

typedef int FileDescriptor;
typedef uint64_t TimerInterval;

typedef struct IEventHandlerVtbl {
    VST3_UNKNOWN_SLOTS;
    // Called on the GUI thread when fd turns readable; the void return gives no way to report a
    // failure.
    void(VST3_CALL *onFDIsSet)(void *self, FileDescriptor fd);
} IEventHandlerVtbl;
typedef struct IEventHandler {
    const IEventHandlerVtbl *vtbl;
} IEventHandler;

typedef struct ITimerHandlerVtbl {
    VST3_UNKNOWN_SLOTS;
    // Called on the GUI thread each time the interval given to registerTimer elapses.
    void(VST3_CALL *onTimer)(void *self);
} ITimerHandlerVtbl;
typedef struct ITimerHandler {
    const ITimerHandlerVtbl *vtbl;
} ITimerHandler;

typedef struct IRunLoopVtbl {
    VST3_UNKNOWN_SLOTS;
    tresult(VST3_CALL *registerEventHandler)(void *self, IEventHandler *handler, FileDescriptor fd);
    tresult(VST3_CALL *unregisterEventHandler)(void *self, IEventHandler *handler);
    // milliseconds is the interval between onTimer calls.
    tresult(VST3_CALL *registerTimer)(void *self, ITimerHandler *handler,
                                      TimerInterval milliseconds);
    tresult(VST3_CALL *unregisterTimer)(void *self, ITimerHandler *handler);
} IRunLoopVtbl;
typedef struct IRunLoop {
    const IRunLoopVtbl *vtbl;
} IRunLoop;

// ---- Layout checks ------------------------------------------------------------------------------

static_assert(sizeof(PFactoryInfo) == 452, "PFactoryInfo");
// 16 + 4 + 32 + 64 = 116, with no padding because every field after cid starts four-aligned.
static_assert(sizeof(PClassInfo) == 116, "PClassInfo");
// 16 + 4 + 32 + 64 + 4 + 128 + 64 + 64 puts sdkVersion at 376, and its 64 bytes end the record at
// 440.
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, sdkVersion) == 376,
              "PClassInfo2");
// name's 128 bytes put classFlags at 52 + 128 = 180. Subcategories (128) plus wide vendor and
// version (128 each) put sdkVersion at 184 + 384 = 568, and 568 + 128 = 696.
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180 &&
                  offsetof(PClassInfoW, sdkVersion) == 568,
              "PClassInfoW");
// Three int32 fields (12 bytes) plus the 256-byte String128 place busType at 268; flags ends the
// record at 276.
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268, "BusInfo");
// Three int32 fields fill 12 bytes, padding brings the double to 16, and 16 + 8 = 24.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16,
              "ProcessSetup");
// numChannels 4, padding 4, silenceFlags 8 and one pointer 8 make 24. This holds only where
// pointers are 8 bytes, so the build stops on a 32-bit target.
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, channelBuffers32) == 16,
              "AudioBusBuffers");
// Five int32 fields fill 20 bytes, padded to 24. Seven 8-byte pointers follow: inputs at 24,
// inputParameterChanges at 40, processContext at 72, ending at 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
                  offsetof(ProcessData, inputParameterChanges) == 40 &&
                  offsetof(ProcessData, processContext) == 72,
              "ProcessData");
// The three unknown slots plus seven factory methods make 10. A slot added or dropped shifts every
// later slot the host calls by position, and these counts catch that when compiling.
static_assert(sizeof(IPluginFactory3Vtbl) == 10 * sizeof(void *), "IPluginFactory3 slots");
// Five base slots plus nine component methods.
static_assert(sizeof(IComponentVtbl) == 14 * sizeof(void *), "IComponent slots");
static_assert(sizeof(IAudioProcessorVtbl) == 11 * sizeof(void *), "IAudioProcessor slots");
// Five base slots plus thirteen controller methods.
static_assert(sizeof(IEditControllerVtbl) == 18 * sizeof(void *), "IEditController slots");
static_assert(sizeof(IConnectionPointVtbl) == 6 * sizeof(void *), "IConnectionPoint slots");
// 4 + 4 + 256 puts programListId at 264, and the record ends at 268.
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, programListId) == 264, "UnitInfo");
// 4 + 256 puts programCount at 260, and the record ends at 264.
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260,
              "ProgramListInfo");
static_assert(sizeof(IUnitInfoVtbl) == 15 * sizeof(void *), "IUnitInfo slots");
// Three unknown slots plus read, write, seek and tell.
static_assert(sizeof(IBStreamVtbl) == 7 * sizeof(void *), "IBStream slots");
static_assert(sizeof(IParamValueQueueVtbl) == 7 * sizeof(void *), "IParamValueQueue slots");
static_assert(sizeof(IParameterChangesVtbl) == 6 * sizeof(void *), "IParameterChanges slots");
static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, bottom) == 12, "ViewRect");
// Three unknown slots plus twelve view methods.
static_assert(sizeof(IPlugViewVtbl) == 15 * sizeof(void *), "IPlugView slots");
static_assert(sizeof(IPlugFrameVtbl) == 4 * sizeof(void *), "IPlugFrame slots");
static_assert(sizeof(FileDescriptor) == 4 && sizeof(TimerInterval) == 8, "run loop scalars");
// registerTimer sits at slot 5, after the three unknown slots and the two event-handler slots.
static_assert(sizeof(IRunLoopVtbl) == 7 * sizeof(void *) &&
                  offsetof(IRunLoopVtbl, registerTimer) == 5 * sizeof(void *),
              "IRunLoop slots");
static_assert(sizeof(IEventHandlerVtbl) == 4 * sizeof(void *), "IEventHandler slots");
static_assert(sizeof(ITimerHandlerVtbl) == 4 * sizeof(void *), "ITimerHandler slots");
