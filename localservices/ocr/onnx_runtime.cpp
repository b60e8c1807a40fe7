/*
 * Loads the ONNX Runtime shared library by hand with dlopen and drives its C API through a table
 * of function pointers instead of linking against it. OpenRuntime loads, checks and binds a
 * library once per path and keeps it for the rest of the process. OrtSession::Load builds a
 * session on it for a graph with exactly one 4-D float input and a float output. OrtSession::Run
 * feeds that session a caller's buffer and copies the first output back. Every C call returns a
 * status that Runtime::Failure turns into a one-line message and frees, so failures travel as
 * strings.
 */
#include "localservices/ocr/onnx_runtime.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace ql::localsvc {

namespace {

// The C API's objects, only ever handled through pointers.
namespace ortapi {
// Declared but never defined: they only give the opaque handles distinct pointer types, so a
// session cannot be passed where a value is expected.
struct Status;
struct Env;
struct SessionOptions;
struct Session;
struct MemoryInfo;
struct Value;
struct TypeInfo;
struct TensorInfo;  // OrtTensorTypeAndShapeInfo
struct Allocator;
}  // namespace ortapi

using Status = ortapi::Status*;  // nullptr is success

// The version of the function table asked for: ONNX Runtime 1.31 serves versions 1 to 31 of it.
constexpr uint32_t kApiVersion = 31;

// Values of the C API's enums used here.
constexpr int kErrorInvalidArgument = 2;  // OrtErrorCode ORT_INVALID_ARGUMENT
constexpr int kLogError = 3;              // OrtLoggingLevel ORT_LOGGING_LEVEL_ERROR
constexpr int kFloat = 1;                 // ONNXTensorElementDataType FLOAT
constexpr int kDeviceAllocator = 0;       // OrtAllocatorType OrtDeviceAllocator
constexpr int kMemTypeDefault = 0;        // OrtMemType OrtMemTypeDefault

// What OrtGetApiBase returns.
struct ApiBase {
    // Gives the address of the function table for the requested API version; OpenRuntime treats a
    // null table as that version not being served.
    const void* (*GetApi)(uint32_t version);
    const char* (*GetVersionString)();
};

// The entries of the OrtApi table used here. The table is a struct of function pointers that only ever
// grows at its end, so each entry keeps the place it was added at; the number beside each is that
// place (counted from 0) in onnxruntime_c_api.h. Bind() fills them from the table.
struct Calls {
    Status (*CreateStatus)(int code, const char* message);                    // 0
    int (*GetErrorCode)(const ortapi::Status* status);                        // 1
    const char* (*GetErrorMessage)(const ortapi::Status* status);             // 2
    Status (*CreateEnv)(int logLevel, const char* logId, ortapi::Env** out);  // 3
    Status (*DisableTelemetryEvents)(const ortapi::Env* env);                 // 6
    Status (*CreateSession)(const ortapi::Env* env, const char* path, const ortapi::SessionOptions* options,
                            ortapi::Session** out);  // 7
    Status (*Run)(ortapi::Session* session, const void* runOptions, const char* const* inputNames,
                  const ortapi::Value* const* inputs, size_t inputCount, const char* const* outputNames,
                  size_t outputCount, ortapi::Value** outputs);                                                // 9
    Status (*CreateSessionOptions)(ortapi::SessionOptions** out);                                              // 10
    Status (*DisableCpuMemArena)(ortapi::SessionOptions* options);                                             // 19
    Status (*SetSessionGraphOptimizationLevel)(ortapi::SessionOptions* options, int level);                    // 23
    Status (*SetIntraOpNumThreads)(ortapi::SessionOptions* options, int threads);                              // 24
    Status (*SetInterOpNumThreads)(ortapi::SessionOptions* options, int threads);                              // 25
    Status (*SessionGetInputCount)(const ortapi::Session* session, size_t* out);                               // 30
    Status (*SessionGetOutputCount)(const ortapi::Session* session, size_t* out);                              // 31
    Status (*SessionGetInputTypeInfo)(const ortapi::Session* session, size_t index, ortapi::TypeInfo** out);   // 33
    Status (*SessionGetOutputTypeInfo)(const ortapi::Session* session, size_t index, ortapi::TypeInfo** out);  // 34
    Status (*SessionGetInputName)(const ortapi::Session* session, size_t index, ortapi::Allocator* allocator,
                                  char** out);  // 36
    Status (*SessionGetOutputName)(const ortapi::Session* session, size_t index, ortapi::Allocator* allocator,
                                   char** out);  // 37
    Status (*CreateTensorWithDataAsOrtValue)(const ortapi::MemoryInfo* info, void* data, size_t bytes,
                                             const int64_t* shape, size_t rank, int elementType,
                                             ortapi::Value** out);                                         // 49
    Status (*GetTensorMutableData)(ortapi::Value* value, void** out);                                      // 51
    Status (*CastTypeInfoToTensorInfo)(const ortapi::TypeInfo* info, const ortapi::TensorInfo** out);      // 55
    Status (*GetTensorElementType)(const ortapi::TensorInfo* info, int* out);                              // 60
    Status (*GetDimensionsCount)(const ortapi::TensorInfo* info, size_t* out);                             // 61
    Status (*GetDimensions)(const ortapi::TensorInfo* info, int64_t* out, size_t count);                   // 62
    Status (*GetTensorTypeAndShape)(const ortapi::Value* value, ortapi::TensorInfo** out);                 // 65
    Status (*CreateCpuMemoryInfo)(int allocatorType, int memType, ortapi::MemoryInfo** out);               // 69
    Status (*AllocatorFree)(ortapi::Allocator* allocator, void* p);                                        // 76
    Status (*GetAllocatorWithDefaultOptions)(ortapi::Allocator** out);                                     // 78
    // The Release entries return nothing; every other entry returns a Status that must go through
    // Runtime::Failure or ReleaseStatus to be freed.
    void (*ReleaseEnv)(ortapi::Env* env);                                                                  // 92
    void (*ReleaseStatus)(ortapi::Status* status);                                                         // 93
    void (*ReleaseMemoryInfo)(ortapi::MemoryInfo* info);                                                   // 94
    void (*ReleaseSession)(ortapi::Session* session);                                                      // 95
    void (*ReleaseValue)(ortapi::Value* value);                                                            // 96
    void (*ReleaseTypeInfo)(ortapi::TypeInfo* info);                                                       // 98
    void (*ReleaseTensorInfo)(ortapi::TensorInfo* info);                                                   // 99
    void (*ReleaseSessionOptions)(ortapi::SessionOptions* options);                                        // 100
    Status (*AddSessionConfigEntry)(ortapi::SessionOptions* options, const char* key, const char* value);  // 130
};

// Copies the pointer stored at slot `index` into `slot`, treating the table as an array of equally
// sized function pointers; memcpy avoids reading a function pointer through a pointer of another
// type. With index 7 and 8-byte pointers, the entry is read from byte offset 56.
template <typename Function>
void Entry(const void* table, size_t index, Function*& slot) {
    std::memcpy(&slot, static_cast<const unsigned char*>(table) + index * sizeof(void (*)()), sizeof slot);
}

// Each index must match both the entry's place in the table and the signature declared in Calls; a
// wrong index binds a different function under the declared type, and only the probe in
// OpenRuntime tests a few entries.
void Bind(const void* table, Calls& c) {
    Entry(table, 0, c.CreateStatus);
    Entry(table, 1, c.GetErrorCode);
    Entry(table, 2, c.GetErrorMessage);
    Entry(table, 3, c.CreateEnv);
    Entry(table, 6, c.DisableTelemetryEvents);
    Entry(table, 7, c.CreateSession);
    Entry(table, 9, c.Run);
    Entry(table, 10, c.CreateSessionOptions);
    Entry(table, 19, c.DisableCpuMemArena);
    Entry(table, 23, c.SetSessionGraphOptimizationLevel);
    Entry(table, 24, c.SetIntraOpNumThreads);
    Entry(table, 25, c.SetInterOpNumThreads);
    Entry(table, 30, c.SessionGetInputCount);
    Entry(table, 31, c.SessionGetOutputCount);
    Entry(table, 33, c.SessionGetInputTypeInfo);
    Entry(table, 34, c.SessionGetOutputTypeInfo);
    Entry(table, 36, c.SessionGetInputName);
    Entry(table, 37, c.SessionGetOutputName);
    Entry(table, 49, c.CreateTensorWithDataAsOrtValue);
    Entry(table, 51, c.GetTensorMutableData);
    Entry(table, 55, c.CastTypeInfoToTensorInfo);
    Entry(table, 60, c.GetTensorElementType);
    Entry(table, 61, c.GetDimensionsCount);
    Entry(table, 62, c.GetDimensions);
    Entry(table, 65, c.GetTensorTypeAndShape);
    Entry(table, 69, c.CreateCpuMemoryInfo);
    Entry(table, 76, c.AllocatorFree);
    Entry(table, 78, c.GetAllocatorWithDefaultOptions);
    Entry(table, 92, c.ReleaseEnv);
    Entry(table, 93, c.ReleaseStatus);
    Entry(table, 94, c.ReleaseMemoryInfo);
    Entry(table, 95, c.ReleaseSession);
    Entry(table, 96, c.ReleaseValue);
    Entry(table, 98, c.ReleaseTypeInfo);
    Entry(table, 99, c.ReleaseTensorInfo);
    Entry(table, 100, c.ReleaseSessionOptions);
    Entry(table, 130, c.AddSessionConfigEntry);
}

// Makes a library message fit one line for stderr and the answers: line breaks become spaces and
// trailing spaces are dropped, so "bad model\n" becomes "bad model".
std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A loaded library: its table, the environment every session is created in (ONNX Runtime keeps one per
// process), and the description of our own buffers.
struct Runtime {
    // Filled once by Bind in OpenRuntime and only read afterwards, by every session created on
    // this library.
    Calls api{};
    ortapi::Env* env = nullptr;
    // Describes plain CPU memory; Run wraps the caller's float buffer in an input tensor with it.
    ortapi::MemoryInfo* cpu = nullptr;
    ortapi::Allocator* allocator = nullptr;  // the library's default one, for the names it hands out

    // The message of a failed call, which frees its status; empty for success.
    std::string Failure(Status status) const {
        // A null status is the C API's success, so there is nothing to free.
        if (!status) return {};
        std::string message = OneLine(api.GetErrorMessage(status));
        api.ReleaseStatus(status);
        // A failure with an empty message must still read as a failure, since callers test only
        // whether the string is empty.
        return message.empty() ? "failed" : message;
    }
};

// The library at `path`, loaded once per process and kept to its end: ONNX Runtime cannot be unloaded
// safely once sessions have run, and its environment is process-wide anyway.
const Runtime* OpenRuntime(const std::filesystem::path& path, std::string* error) {
    // The mutex guards the map, so concurrent loads of one path load the library once.
    static std::mutex mutex;
    static auto* loaded = new std::map<std::string, const Runtime*>();  // never freed, see above
    auto fail = [&](const std::string& message) -> const Runtime* {
        if (error) *error = OneLine(message);
        return nullptr;
    };
    std::lock_guard lock(mutex);
    // A path already loaded returns the same Runtime; a failed load is not remembered, so it is
    // tried again on the next call.
    if (auto it = loaded->find(path.string()); it != loaded->end()) return it->second;

    std::error_code ec;
    // Checked before dlopen so a missing file gives a hint on how to fetch it instead of dlerror's
    // text.
    if (!std::filesystem::is_regular_file(path, ec))
        return fail("no ONNX Runtime at " + path.string() + " (scripts/onnxruntime.sh fetches it)");
    // Its Linux builds start a telemetry uploader (to Microsoft) with the first environment and keep a
    // device id in the user's cache; only this variable, read when it starts, keeps it from starting.
    // The services work offline and send nothing anywhere.
    setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    // RTLD_NOW resolves every symbol here, so a broken library fails now rather than mid-run;
    // RTLD_LOCAL keeps its symbols out of the global namespace, which is why OrtGetApiBase is
    // looked up through the handle.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        return fail("cannot load ONNX Runtime: " + std::string(why ? why : path.string()));
    }
    // Up to the probe, nothing of the library has been set up, so each refusal closes it again.
    auto refuse = [&](const std::string& message) {
        dlclose(library);
        return fail(message);
    };
    using GetApiBase = const ApiBase* (*)();
    auto getBase = reinterpret_cast<GetApiBase>(dlsym(library, "OrtGetApiBase"));
    const ApiBase* base = getBase ? getBase() : nullptr;
    if (!base || !base->GetVersionString || !base->GetApi)
        return refuse(path.string() + " is not ONNX Runtime (no OrtGetApiBase)");
    const char* version = base->GetVersionString();
    // Only the exact string kOnnxRuntimeVersion is accepted; any other version, newer or older, is
    // refused.
    if (!version || std::strcmp(version, kOnnxRuntimeVersion) != 0) {
        return refuse("ONNX Runtime " + std::string(version ? version : "of no version") + " at " + path.string() +
                      " is not the pinned " + kOnnxRuntimeVersion + " (scripts/onnxruntime.sh fetches it)");
    }
    // A null table means this library cannot serve version kApiVersion of the table.
    const void* table = base->GetApi(kApiVersion);
    if (!table)
        return refuse("ONNX Runtime at " + path.string() + " serves no API version " + std::to_string(kApiVersion));

    auto runtime = std::make_unique<Runtime>();
    Bind(table, runtime->api);
    const Calls& api = runtime->api;
    // The first three entries and ReleaseStatus, tried on a status of our own: a table laid out otherwise
    // than declared shows here instead of in the middle of a run.
    if (Status probe = api.CreateStatus(kErrorInvalidArgument, "qinglan")) {
        const bool fits =
            api.GetErrorCode(probe) == kErrorInvalidArgument && std::strcmp(api.GetErrorMessage(probe), "qinglan") == 0;
        api.ReleaseStatus(probe);
        if (!fits)
            return refuse("ONNX Runtime at " + path.string() + " does not answer as version " + kOnnxRuntimeVersion);
    } else {
        // A null status from CreateStatus means entry 0 does not behave as declared, so it is
        // refused the same way.
        return refuse("ONNX Runtime at " + path.string() + " does not answer as version " + kOnnxRuntimeVersion);
    }
    // The four start-up steps run in order and stop at the first failure: the environment must
    // exist before telemetry can be disabled on it, and each later step is skipped once `failure`
    // holds a message.
    std::string failure = runtime->Failure(api.CreateEnv(kLogError, "qinglan", &runtime->env));
    if (failure.empty()) failure = runtime->Failure(api.DisableTelemetryEvents(runtime->env));
    if (failure.empty())
        failure = runtime->Failure(api.CreateCpuMemoryInfo(kDeviceAllocator, kMemTypeDefault, &runtime->cpu));
    if (failure.empty()) failure = runtime->Failure(api.GetAllocatorWithDefaultOptions(&runtime->allocator));
    if (!failure.empty()) {
        // The library stays loaded: whatever it set up may hold on to it.
        return fail("ONNX Runtime at " + path.string() + " cannot start: " + failure);
    }
    // Ownership passes to the map, which is never freed; every OrtSession keeps a plain pointer to
    // this Runtime.
    const Runtime* kept = runtime.release();
    loaded->emplace(path.string(), kept);
    return kept;
}

// The element type and dimensions of a tensor's description.
std::string Describe(const Runtime& rt, const ortapi::TensorInfo* info, int* type, std::vector<int64_t>* dims) {
    // Fills `type` and `dims` and returns an empty string, or the first failure's message. `dims`
    // is sized to the rank before GetDimensions writes into it, so a rank-0 tensor gives an empty
    // vector.
    const Calls& api = rt.api;
    size_t rank = 0;
    std::string failure = rt.Failure(api.GetTensorElementType(info, type));
    if (failure.empty()) failure = rt.Failure(api.GetDimensionsCount(info, &rank));
    if (failure.empty()) {
        dims->assign(rank, 0);
        failure = rt.Failure(api.GetDimensions(info, dims->data(), rank));
    }
    return failure;
}

}  // namespace

// Prefers the copy in the user's cache, then the one installed beside the executable. When neither
// exists it still returns the cache path, so the error names where the fetch script puts the
// library. With XDG_CACHE_HOME unset and HOME=/home/u, the first candidate is
// /home/u/.cache/qinglan/onnxruntime/ followed by kOnnxRuntimeLibrary.
std::filesystem::path DefaultOnnxRuntimeLibrary() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = cache && *cache
                                           ? std::filesystem::path(cache)
                                           : std::filesystem::path(home && *home ? home : "/tmp") / ".cache";
    const std::filesystem::path user = base / "qinglan" / "onnxruntime" / kOnnxRuntimeLibrary;
    std::error_code ec;
    if (std::filesystem::exists(user, ec)) return user;
    // The running binary's path, one folder up: a program at /usr/bin/x looks in
    // /usr/lib/qinglan/.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = executable.parent_path().parent_path() / "lib" / "qinglan" / kOnnxRuntimeLibrary;
        if (std::filesystem::exists(installed, ec)) return installed;
    }
    return user;
}

// Holds a session and the names of its one input and first output; the names are read once in
// Load, so Run only passes pointers to them.
struct OrtSession::Impl {
    const Runtime* rt = nullptr;
    ortapi::Session* session = nullptr;
    std::string inputName, outputName;

    // Only the session is released; the Runtime is process-wide and outlives every session.
    ~Impl() {
        if (session) rt->api.ReleaseSession(session);
    }

    // A name the library hands out, copied; the library's copy freed.
    std::string Name(bool input, std::string* failure) const {
        const Calls& api = rt->api;
        char* name = nullptr;
        *failure = rt->Failure(input ? api.SessionGetInputName(session, 0, rt->allocator, &name)
                                     : api.SessionGetOutputName(session, 0, rt->allocator, &name));
        // A null name returned with a success status gives an empty string.
        if (!failure->empty() || !name) return {};
        std::string copy = name;
        // Freed with the same allocator that made it; the status of the free is released by
        // Failure and not reported, since the copy is already taken.
        rt->Failure(api.AllocatorFree(rt->allocator, name));
        return copy;
    }

    // The element type and dimensions of the first input or output as the graph declares them.
    std::string Declared(bool input, int* type, std::vector<int64_t>* dims) const {
        const Calls& api = rt->api;
        ortapi::TypeInfo* info = nullptr;
        std::string failure = rt->Failure(input ? api.SessionGetInputTypeInfo(session, 0, &info)
                                                : api.SessionGetOutputTypeInfo(session, 0, &info));
        if (!failure.empty()) return failure;
        const ortapi::TensorInfo* tensor = nullptr;
        // The tensor view is read through Describe before the TypeInfo it came from is released,
        // and it is not released on its own.
        failure = rt->Failure(api.CastTypeInfoToTensorInfo(info, &tensor));
        if (failure.empty() && !tensor) failure = "not a tensor";
        if (failure.empty()) failure = Describe(*rt, tensor, type, dims);
        api.ReleaseTypeInfo(info);
        return failure;
    }
};

// The Impl starts empty; Load fills in its runtime, session and names.
OrtSession::OrtSession() : impl_(std::make_unique<Impl>()) {}
OrtSession::~OrtSession() = default;

const std::string& OrtSession::InputName() const { return impl_->inputName; }
const std::string& OrtSession::OutputName() const { return impl_->outputName; }

std::unique_ptr<OrtSession> OrtSession::Load(const std::filesystem::path& graph, const OrtOptions& options,
                                             std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error) *error = OneLine(message);
        return std::unique_ptr<OrtSession>();
    };
    // An empty library path means the default one; OpenRuntime writes its own message into
    // `error`, which is passed back unchanged.
    const Runtime* rt = OpenRuntime(options.library.empty() ? DefaultOnnxRuntimeLibrary() : options.library, error);
    if (!rt) return nullptr;
    const Calls& api = rt->api;

    ortapi::SessionOptions* so = nullptr;
    std::string failure = rt->Failure(api.CreateSessionOptions(&so));
    if (!failure.empty()) return fail("ONNX Runtime: " + failure);
    // Released on every path out of Load, whether the session was created or refused.
    const std::unique_ptr<ortapi::SessionOptions, void (*)(ortapi::SessionOptions*)> soGuard(so,
                                                                                             api.ReleaseSessionOptions);
    // One Run at a time per call, its nodes one after another, each node on up to `threads` threads; the
    // memory of a run goes back to the system afterwards (the arena would keep the peak of the largest
    // picture for the life of the session, at no gain in speed).
    for (Status status :
         {api.SetIntraOpNumThreads(so, std::clamp(options.threads, 1, 16)), api.SetInterOpNumThreads(so, 1),
          api.SetSessionGraphOptimizationLevel(so, static_cast<int>(options.optimization)), api.DisableCpuMemArena(so),
          api.AddSessionConfigEntry(so, "session.intra_op.allow_spinning", options.spin ? "1" : "0")}) {
        // The initializer list makes all five calls before any status is looked at. Each status is
        // still freed, and the first failure is the one reported. The thread count is clamped to
        // 1..16, so 0 gives 1 and 64 gives 16.
        const std::string message = rt->Failure(status);
        if (failure.empty()) failure = message;
    }
    if (!failure.empty()) return fail("ONNX Runtime: " + failure);

    // From here, a failing return destroys the OrtSession, and its Impl releases any session
    // already created.
    std::unique_ptr<OrtSession> session(new OrtSession());
    Impl& impl = *session->impl_;
    impl.rt = rt;
    failure = rt->Failure(api.CreateSession(rt->env, graph.c_str(), so, &impl.session));
    if (!failure.empty()) return fail("ONNX Runtime refuses " + graph.string() + ": " + failure);

    size_t inputs = 0, outputs = 0;
    failure = rt->Failure(api.SessionGetInputCount(impl.session, &inputs));
    if (failure.empty()) failure = rt->Failure(api.SessionGetOutputCount(impl.session, &outputs));
    // Exactly one input, since Run passes only one; extra outputs are allowed, and Run asks only
    // for the first.
    if (failure.empty() && (inputs != 1 || outputs < 1))
        failure = "it has " + std::to_string(inputs) + " inputs and " + std::to_string(outputs) +
                  " outputs, not one input and an output";
    int type = 0;
    std::vector<int64_t> dims;
    if (failure.empty()) {
        failure = impl.Declared(true, &type, &dims);
        // Only the input's rank is fixed here, at four, matching the std::array shape Run takes;
        // its sizes are checked per call in Run.
        if (failure.empty() && (type != kFloat || dims.size() != 4)) failure = "its input is not a 4-D float tensor";
    }
    if (failure.empty()) {
        failure = impl.Declared(false, &type, &dims);
        // The output's rank is left open: Run reads the actual shape from each result.
        if (failure.empty() && type != kFloat) failure = "its output is not a float tensor";
    }
    if (failure.empty()) impl.inputName = impl.Name(true, &failure);
    if (failure.empty()) impl.outputName = impl.Name(false, &failure);
    if (!failure.empty()) return fail("ONNX Runtime cannot serve " + graph.string() + ": " + failure);
    return session;
}

// Wraps `input` in a tensor of `shape`, runs the session on it, and copies the first output's
// values and shape into the caller's vectors. `input` must hold as many floats as the product of
// the dims. Any failure returns false with a one-line message in `error`, and the outputs are left
// as they were.
bool OrtSession::Run(const float* input, const std::array<int64_t, 4>& shape, std::vector<float>* output,
                     std::vector<int64_t>* outputShape, std::string* error) const {
    const Impl& impl = *impl_;
    const Runtime& rt = *impl.rt;
    const Calls& api = rt.api;
    auto fail = [&](const std::string& message) {
        if (error) *error = OneLine("ONNX Runtime: " + message);
        return false;
    };
    // Whole tensors of at most 2^31 values: a picture is far below that.
    constexpr int64_t kMaxValues = int64_t{1} << 31;
    int64_t count = 1;
    for (int64_t d : shape) {
        // Rejects zero or negative dims and any product above 2^31, testing before each
        // multiplication so int64 cannot overflow: for 1 x 3 x 960 x 960, count grows 1, 3, 2880,
        // 2764800.
        if (d <= 0 || d > kMaxValues || count > kMaxValues / d) return fail("no input of that shape");
        count *= d;
    }

    ortapi::Value* in = nullptr;
    // The C API takes a mutable pointer, so the const is cast away; the byte size is the value
    // count times sizeof(float).
    std::string failure = rt.Failure(api.CreateTensorWithDataAsOrtValue(rt.cpu, const_cast<float*>(input),
                                                                        static_cast<size_t>(count) * sizeof(float),
                                                                        shape.data(), shape.size(), kFloat, &in));
    if (!failure.empty()) return fail(failure);
    // Guards release both values on every return, including the failure paths below.
    const std::unique_ptr<ortapi::Value, void (*)(ortapi::Value*)> inGuard(in, api.ReleaseValue);

    const char* inName = impl.inputName.c_str();
    const char* outName = impl.outputName.c_str();
    ortapi::Value* out = nullptr;
    // Uses no run options and passes one input and one output by the names read in Load; the
    // library creates the output value in `out`.
    failure = rt.Failure(api.Run(impl.session, nullptr, &inName, &in, 1, &outName, 1, &out));
    if (!failure.empty()) return fail(failure);
    const std::unique_ptr<ortapi::Value, void (*)(ortapi::Value*)> outGuard(out, api.ReleaseValue);

    ortapi::TensorInfo* info = nullptr;
    failure = rt.Failure(api.GetTensorTypeAndShape(out, &info));
    if (!failure.empty()) return fail(failure);
    int type = 0;
    std::vector<int64_t> dims;
    failure = Describe(rt, info, &type, &dims);
    // Released as soon as it is described: unlike the view in Declared, this info was created for
    // this call and is the caller's to free.
    api.ReleaseTensorInfo(info);
    if (!failure.empty()) return fail(failure);
    if (type != kFloat) return fail("the output is not a float tensor");
    size_t values = 1;
    // A negative dimension counts as 0, so the copy is then empty.
    for (int64_t d : dims) values *= static_cast<size_t>(std::max<int64_t>(d, 0));
    void* data = nullptr;
    failure = rt.Failure(api.GetTensorMutableData(out, &data));
    if (!failure.empty()) return fail(failure);
    const float* first = static_cast<const float*>(data);
    // Either vector may be null when the caller does not want it; the values are copied because
    // `out` is released when its guard goes out of scope.
    if (output) output->assign(first, first + values);
    if (outputShape) *outputShape = std::move(dims);
    return true;
}

}  // namespace ql::localsvc
