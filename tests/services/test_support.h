// Helpers of the service tests: the services pointed at one address, and controls that record what the
// pipelines do with them. (The loopback recorder and the local services: tests/support.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "services/config.h"
#include "services/main_controls.h"
#include "tests/support/local_services.h"
#include "tests/support/recorder.h"
#include "web/text.h"

namespace ql {
// Failure messages show texts as UTF-8.
inline void PrintTo(const Text& t, std::ostream* os) { *os << '"' << t.str() << '"'; }
}  // namespace ql

namespace qltest {

// A loopback server giving every request one answer under the status ("404 Not Found"), recording them.
class RawRecorder {
public:
    explicit RawRecorder(std::string body, const std::string& status = "200 OK")
        : server_(AnswerAlways(std::move(body), std::stoi(status), status.substr(status.find(' ') + 1))) {}
    std::string base() const { return server_.Base(); }
    std::vector<RecordedRequest> requests() const { return server_.Requests(); }
    std::string body(size_t i) const { return server_.Requests().at(i).body; }

private:
    RecordingServer server_;
};

inline int ClosedPort() { return RefusedPort(); }

// Every service of the configuration at one base address, the compiled-in keys kept.
inline ql::ServiceConfig ServicesAt(const std::string& base) {
    ql::ServiceConfig c = ql::ServiceConfigFromEnvironment();
    c.OcrServiceBase = c.ImageHostBase = c.TranslateServiceBase = ql::Text(base);
    return c;
}

// Controls that keep what showing the values writes, in order.
class RecordingControls : public ql::MainControls {
public:
    ql::Text ResultText() override {
        std::lock_guard<std::mutex> l(m_);
        return result_;
    }
    void SetResultText(const ql::Text& text) override {
        std::lock_guard<std::mutex> l(m_);
        result_ = text;
        log_.push_back("set:" + text.str());
    }
    void AppendResultText(const ql::Text& text) override {
        std::lock_guard<std::mutex> l(m_);
        result_ += text;
        log_.push_back("append:" + text.str());
    }
    void SetBusyLabelText(const ql::Text& text) override {
        std::lock_guard<std::mutex> l(m_);
        label_ = text;
        log_.push_back("label:" + text.str());
    }
    void SetBusyPictureVisible(bool visible) override {
        std::lock_guard<std::mutex> l(m_);
        pictureVisible_ = visible;
        log_.push_back(visible ? "picture:show" : "picture:hide");
        if (!visible) ++hides_;
        cv_.notify_all();
    }
    void SetBusyLabelVisible(bool visible) override {
        std::lock_guard<std::mutex> l(m_);
        labelVisible_ = visible;
        log_.push_back(visible ? "label:show" : "label:hide");
        cv_.notify_all();
    }

    void SetResultNote(const std::string& utf8) override {
        std::lock_guard<std::mutex> l(m_);
        note_ = utf8;
        log_.push_back("note:" + utf8);
    }
    std::string note() {
        std::lock_guard<std::mutex> l(m_);
        return note_;
    }

    void PresetResult(const ql::Text& t) {
        std::lock_guard<std::mutex> l(m_);
        result_ = t;
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> l(m_);
        return log_;
    }
    bool pictureVisible() {
        std::lock_guard<std::mutex> l(m_);
        return pictureVisible_;
    }
    bool labelVisible() {
        std::lock_guard<std::mutex> l(m_);
        return labelVisible_;
    }
    ql::Text label() {
        std::lock_guard<std::mutex> l(m_);
        return label_;
    }
    // Waits until the busy indicator has been hidden `count` times in all; false after the bound.
    bool WaitForHides(int count, std::chrono::seconds bound = std::chrono::seconds(120)) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, bound, [&] { return hides_ >= count && !labelVisible_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    ql::Text result_, label_;
    std::string note_;
    bool pictureVisible_ = false, labelVisible_ = false;
    int hides_ = 0;
    std::vector<std::string> log_;
};

}  // namespace qltest
