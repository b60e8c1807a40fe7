// The OCR requests in line for the engine: first come, first served; a bounded line (a request that finds
// it full is turned away at once); a picture held as the bytes of its file while it waits and decoded
// when its turn comes (a small PNG of 64 Mpx decodes to 200 MB); a request whose client has gone by its
// turn is dropped unread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "localservices/ocr/engine.h"
#include "localservices/ocr/ocr.h"

namespace ql::localsvc {

class OcrQueue {
public:
    // `working`: pictures read at once (at least 1); `waiting`: requests that may wait behind them;
    // `readCodes`: how the pictures' codes are read (none without it).
    OcrQueue(OcrEngine& engine, size_t working, size_t waiting, CodeReading readCodes = {});
    OcrQueue(const OcrQueue&) = delete;
    OcrQueue& operator=(const OcrQueue&) = delete;

    enum class Outcome {
        Read,  // the result holds the lines or the engine's failure
        Busy,  // the line was full
        Gone,  // the client had gone when its turn came
    };
    struct Answer {
        Outcome outcome = Outcome::Read;
        OcrResult result;
    };

    // Waits for the request's turn, then decodes and reads the picture (the bytes of its file) unless
    // clientGone() says by then that no one waits for the answer.
    Answer Recognize(std::string pictureFile, const std::function<bool()>& clientGone);

    struct Counts {
        uint64_t read = 0, busy = 0, gone = 0;
        size_t waiting = 0;  // now
    };
    Counts counts() const;

private:
    OcrEngine& engine_;
    const size_t working_, waiting_;
    const CodeReading readCodes_;
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    uint64_t nextTicket_ = 0;  // given to the next request that comes
    uint64_t started_ = 0;     // tickets below this have had their turn
    size_t running_ = 0;
    Counts counts_;
};

}  // namespace ql::localsvc
