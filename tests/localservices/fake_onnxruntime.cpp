// A library that answers OrtGetApiBase as another release of ONNX Runtime would: the loader must refuse
// it after asking its version, before it calls anything else.
#include <cstdint>

namespace {

struct ApiBase {
    const void* (*GetApi)(uint32_t version);
    const char* (*GetVersionString)();
};

const void* NoApi(uint32_t) { return nullptr; }
const char* Version() { return "1.2.3"; }

const ApiBase kBase = {NoApi, Version};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ApiBase* OrtGetApiBase() { return &kBase; }
