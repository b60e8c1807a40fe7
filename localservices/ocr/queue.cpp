/*
 * Requests get tickets in arrival order and wait on turn_ until every earlier ticket has started
 * and fewer than working_ are reading; finishing frees the slot and wakes the waiters.
 */
#include "localservices/ocr/queue.h"

#include <algorithm>
#include <utility>

#include "localservices/ocr/ocr.h"

namespace ql::localsvc {

OcrQueue::OcrQueue(OcrEngine& engine, size_t working, size_t waiting, CodeReading readCodes)
    : engine_(engine), working_(std::max<size_t>(working, 1)), waiting_(waiting), readCodes_(std::move(readCodes)) {}

OcrQueue::Answer OcrQueue::Recognize(std::string pictureFile, const std::function<bool()>& clientGone) {
    {
        std::unique_lock lock(mutex_);
        const bool startsNow = nextTicket_ == started_ && running_ < working_;
        // A request that can start at once is never turned away. Example: waiting_ 2, started_ 5,
        // nextTicket_ 7 gives 7 - 5 = 2, so it is Busy.
        if (!startsNow && nextTicket_ - started_ >= waiting_) {
            ++counts_.busy;
            return Answer{Outcome::Busy, {}};
        }
        const uint64_t ticket = nextTicket_++;
        turn_.wait(lock, [&] { return ticket == started_ && running_ < working_; });
        ++started_;
        ++running_;
    }
    // The next in line may start too when there is room for it.
    turn_.notify_all();

    Answer answer;
    if (clientGone && clientGone()) {
        answer.outcome = Outcome::Gone;
    } else {
        answer.result = RecognizeFile(engine_, pictureFile, readCodes_);
    }
    {
        std::lock_guard lock(mutex_);
        --running_;
        ++(answer.outcome == Outcome::Gone ? counts_.gone : counts_.read);
    }
    turn_.notify_all();
    return answer;
}

OcrQueue::Counts OcrQueue::counts() const {
    std::lock_guard lock(mutex_);
    Counts c = counts_;
    // Tickets given out but not yet started.
    c.waiting = static_cast<size_t>(nextTicket_ - started_);
    return c;
}

}  // namespace ql::localsvc
