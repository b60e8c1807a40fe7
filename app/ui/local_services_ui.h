// The window's side of the local services' start: the start asked for without blocking the window,
// the busy indicator saying so while it lasts (and choosing or dropping a picture waiting for it), a
// failure said in the window's note, and the copy stopped when the window goes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/local_services_start.h"
#include "web/text.h"

namespace ql {

class MainWindow;
struct ServiceConfig;

// What the busy label says while the services start.
Text StartingServicesText();  // "正在启动本地服务……"

// Where the start looks and how long it waits; the defaults are the program's own.
struct ServicesStartPlan {
    std::vector<Text> bases;  // the addresses in use
    std::string programDir;   // where the services' executable is looked for first
    std::string logFolder;    // where a started copy's standard error goes
    std::chrono::milliseconds limit = kLocalServicesStartLimit;
    int port = 0;            // 0: the local default's, when a base is it
    std::string executable;  // empty: looked for (FindLocalServicesExecutable)
};
// The addresses a recognition uses (the OCR service and the image host), and those a translation uses (the
// translation service, none where a chat model translates).
std::vector<Text> RecognitionBases(const ServiceConfig& config);
std::vector<Text> TranslationBases(const ServiceConfig& config);
// The plan for the window: the addresses of CurrentServiceConfig() that its commands use, the run
// directory and the data folder.
ServicesStartPlan WindowServicesPlan();

// Starts the services for the window when the plan needs them: returns at once, the wait runs on a
// worker. The copy belongs to the window and is stopped when it goes. False when nothing was started
// (not needed, already answering, or a failure already said in the window's note). `settled` runs on
// the window thread once the start is over (at once, queued, when nothing was started).
bool StartLocalServicesFor(MainWindow& window, const ServicesStartPlan& plan, std::function<void()> settled = {});
// Before a request that needs the local services (the plan's bases: the addresses the request uses):
// when they are the local default's and answer no more (the copy died or was killed), starts them again
// and returns true at once; `then` runs on the window thread once that start is over, with the reason
// when it failed (already said in the note). False, and `then` never runs, when nothing had gone (or
// a start is under way): the request goes on as it is.
bool RestartLocalServicesIfGone(MainWindow& window, const ServicesStartPlan& plan,
                                std::function<void(const std::string& why)> then);
// True while a start asked for by the window is under way.
bool LocalServicesStarting(const MainWindow& window);
// The copy the window started (0 when none, or when another copy serves).
pid_t LocalServicesPid(const MainWindow& window);

}  // namespace ql
