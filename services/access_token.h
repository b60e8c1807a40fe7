// The OCR service's access token as the recognitions started from one window share it.
#pragma once

#include <memory>
#include <mutex>

#include "web/text.h"

namespace ql {

// Fetched when the window is created, and replaced by the fresh token a recognition had to fetch (the
// service refused the old one, or there was none). Copies share one token, so that the next recognition
// uses the fresh one; safe from any thread.
class SharedAccessToken {
public:
    SharedAccessToken(Text token = Text())  // NOLINT: a token in hand is a shared token of its own
        : cell_(std::make_shared<Cell>()) {
        cell_->token = std::move(token);
    }
    Text Get() const {
        std::lock_guard<std::mutex> l(cell_->m);
        return cell_->token;
    }
    void Set(const Text& token) const {
        std::lock_guard<std::mutex> l(cell_->m);
        cell_->token = token;
    }

private:
    struct Cell {
        std::mutex m;
        Text token;
    };
    std::shared_ptr<Cell> cell_;
};

}  // namespace ql
