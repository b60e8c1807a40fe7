// The codes of the OCR service's pictures read in a process of its own, so that a malformed or huge code
// cannot crash or hang the services: zxing-cpp 1.4 as Debian builds it keeps its assertions (a few fail
// on malformed input and end the process that runs them), and the decoder cannot be interrupted. The
// reader is the services' own executable started with --read-codes; it reads one picture after another,
// sent over a socket pair. A reader that ends, answers nonsense or takes longer than the limit is killed,
// the picture gets no codes (its text is read all the same), and the next picture starts a new one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localservices/ocr/codes.h"

namespace ql::localsvc {

class CodeReader {
public:
    // `executable`: a program that serves ServeCodeReading on fd 3 when started with --read-codes.
    explicit CodeReader(std::filesystem::path executable,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    ~CodeReader();
    CodeReader(const CodeReader&) = delete;
    CodeReader& operator=(const CodeReader&) = delete;

    // The picture's codes as ReadCodes gives them; none when the reader fails (a line on stderr says
    // why). One picture at a time; safe to call from many threads.
    std::vector<OcrCode> Read(const Picture& picture);

    // Starts the reader process now rather than with the first picture.
    void Start();
    // The reader process's id; -1 while none runs.
    pid_t Pid();

private:
    bool Spawn();
    // Ends the reader (`ending`: it closed its end); how it had ended by itself, where it had.
    std::string Stop(bool ending = false);
    // One picture's request and answer; nullopt and `why` when the reader fails.
    std::optional<std::vector<OcrCode>> Exchange(const CodeImage& image, const Picture& picture, std::string& why);

    const std::filesystem::path executable_;
    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

// The reader process's main (the services' executable started with --read-codes): serves fd 3, ends with
// its parent.
int RunCodeReader();

// The reader's side: reads pictures from `fd` and answers each with its codes until the other end closes.
// 0 at the end of the pictures, 1 for a request it cannot take.
int ServeCodeReading(int fd);

// The messages, for the two sides and the fuzzing of what the services read back.
std::string CodeRequest(const CodeImage& image);
std::string CodeAnswer(const std::vector<OcrCode>& codes);
// nullopt unless `answer` is one whole answer whose codes have known formats, contents that make a line,
// and boxes inside a picture of this size.
std::optional<std::vector<OcrCode>> ParseCodeAnswer(std::string_view answer, int width, int height);

}  // namespace ql::localsvc
