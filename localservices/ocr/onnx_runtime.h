// ONNX Runtime for the local services' OCR networks, loaded at run time with dlopen: the library of the
// npm package onnxruntime-node, fetched into the cache by scripts/onnxruntime.sh. That package carries no
// C headers; its whole C API is one table of function pointers reached through OrtGetApiBase, so the few
// entries used here are declared by us at their fixed places in the table. A wrong place would crash
// rather than fail to build: the library's version is pinned and checked before anything else is called.
// Free of OpenCV: float tensors in, float tensors out.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ql::localsvc {

// The one release whose table layout the declarations follow; any other library is refused.
inline constexpr const char* kOnnxRuntimeVersion = "1.31.1";
inline constexpr const char* kOnnxRuntimeLibrary = "libonnxruntime.so.1";

// Where scripts/onnxruntime.sh puts the library: $XDG_CACHE_HOME/qinglan/onnxruntime/libonnxruntime.so.1,
// else under $HOME/.cache; where that holds none, the installation's (lib/qinglan beside the executable's
// bin/) when there is one.
std::filesystem::path DefaultOnnxRuntimeLibrary();

// The PP-OCR graphs rewritten for ONNX Runtime (scripts/models.sh --ort), beside the models' other files.
inline constexpr const char* kOrtDetectorFile = "det.ort.onnx";
inline constexpr const char* kOrtRecognizerFile = "rec.ort.onnx";
inline constexpr const char* kOrtClassifierFile = "cls.ort.onnx";  // the text direction classifier

// ONNX Runtime's graph optimisation levels.
enum class OrtOptimization { None = 0, Basic = 1, Extended = 2, All = 99 };

struct OrtOptions {
    std::filesystem::path library;  // empty: DefaultOnnxRuntimeLibrary()
    int threads = 1;                // threads one Run uses; 1 runs on the calling thread alone
    OrtOptimization optimization = OrtOptimization::All;
    // Whether the session's worker threads spin between the parts of a Run (faster on an idle machine,
    // burns the core on a busy one). Only matters with threads > 1.
    bool spin = false;
};

// One graph with one float input (N x C x H x W) and a float output (its first), ready to run.
//
// Threads: Run may be called from several threads at once on one session; ONNX Runtime documents
// concurrent Run calls on a session as safe, and nothing here changes after Load. Each Run then uses
// up to `threads` threads of the session's own pool (which the concurrent calls share).
class OrtSession {
public:
    // nullptr and *error (one line) when the library is missing, is another version, or refuses the
    // graph, or when the graph's input is not a 4-D float tensor. The first load sets
    // ORT_DISABLE_TELEMETRY=1 in the process's environment before the library starts (the one way to
    // keep its telemetry uploader off): load before starting threads that read the environment.
    static std::unique_ptr<OrtSession> Load(const std::filesystem::path& graph, const OrtOptions& options,
                                            std::string* error);
    ~OrtSession();
    OrtSession(const OrtSession&) = delete;
    OrtSession& operator=(const OrtSession&) = delete;

    // Runs the graph on `input` (shape[0] * ... * shape[3] floats, read in place, never written) and
    // copies the output's values and shape out. False and *error (one line) when the shape does not fit
    // the graph or the run fails.
    bool Run(const float* input, const std::array<int64_t, 4>& shape, std::vector<float>* output,
             std::vector<int64_t>* outputShape, std::string* error) const;

    const std::string& InputName() const;
    const std::string& OutputName() const;

private:
    OrtSession();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ql::localsvc
