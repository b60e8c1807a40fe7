// The local services come with the program: when a service address in use is the local default and
// nothing answers there, qinglan-local-services (beside the program, else on the PATH) is started,
// waited for with a limit, and stopped when the program ends. Widget-free; the window waits for it on a
// worker (app/ui/local_services_ui.h), the command line in place.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/text.h"

namespace ql {

inline constexpr char kLocalServicesProgram[] = "qinglan-local-services";
// How long a start may take: the services load and warm their OCR models before they listen (seconds;
// much longer on a busy machine or under a sanitizer).
inline constexpr std::chrono::seconds kLocalServicesStartLimit{120};

// The port of the local services when one of the addresses is the compiled-in local default (compared
// as given: an address set elsewhere, even another spelling of loopback, is the user's own); 0 when none
// is.
int LocalServicesPortFor(const std::vector<Text>& bases);

// True when a TCP connection to 127.0.0.1:port is accepted now.
bool SomethingListens(int port);

// The services' executable: in programDir when it is there and runnable, else the first on `path` (a
// PATH value, may be null); empty when there is none.
std::string FindLocalServicesExecutable(const std::string& programDir, const char* path);

// Why the user's own services cannot be started where another user holds the port: without a runtime
// folder of the user's (XDG_RUNTIME_DIR) they have no socket of their own to serve on. Empty when they can.
std::string PortHeldByAnotherUser(int port);

// Why nothing could be started: no executable.
std::string NoLocalServicesReason(int port);

// Where a started copy's standard error goes: local-services.log in `folder`, replaced at each start.
std::string LocalServicesLogPath(const std::string& folder);

// One copy of the services started by this program. Stop (or the destructor) ends it: SIGTERM, a
// bounded wait, then SIGKILL. It also ends when this program dies, however it dies.
class StartedServices {
public:
    // Starts `executable --port port`, its standard output read here for the "listening on" line, its
    // standard error into logPath (empty: discarded). Call on a thread that lives as long as the program
    // (the main thread): the copy is tied to it. Null with `error` set when it cannot be started.
    static std::unique_ptr<StartedServices> Spawn(const std::string& executable, int port, const std::string& logPath,
                                                  std::string* error);
    ~StartedServices();
    StartedServices(const StartedServices&) = delete;
    StartedServices& operator=(const StartedServices&) = delete;

    // Waits, at most `limit`, until the copy says it listens on the port; on any thread, once. Empty
    // when the services answer on the port: this copy's, or (the copy lost a race for the port and
    // ended) another's, which Ours() then tells. Otherwise the one-line reason, and the copy is stopped.
    std::string WaitUntilListening(std::chrono::milliseconds limit);
    bool Ours() const;
    pid_t pid() const { return pid_; }
    void Stop();

private:
    StartedServices() = default;
    // Reaps the copy when it ends within `limit` (its exit status in status_, -1 for a signal); true
    // once it is reaped. Lock held.
    bool ReapedWithin(std::chrono::milliseconds limit);

    mutable std::mutex m_;
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    bool reaped_ = false;
    bool ours_ = true;
    int status_ = 0;
    std::string executable_;
    std::string logPath_;
};

// What the command line and the window do before their first request: nothing when no address in use is
// the local default or something answers there; else starts the services and waits for them. Null
// with `error` empty when nothing was needed or another copy answers; null with `error` set on failure
// (no executable, the start failed, it ended or did not listen in time).
std::unique_ptr<StartedServices> EnsureLocalServices(const std::vector<Text>& bases, const std::string& programDir,
                                                     const std::string& logFolder, std::chrono::milliseconds limit,
                                                     std::string* error);

}  // namespace ql
