// The project's local services (bin/qinglan-local-services) as a child process of a test: started on a
// free port, stopped with the object, and with the test process should that die first.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qltest {

class LocalServices {
public:
    // extraArgs follow "--port 0" (a --port among them replaces it); without "--store" the server makes (and
    // removes) its own folder. Waits (bounded) for the lines naming its port and its socket; running()
    // tells whether they came.
    // `executable` replaces the build's own qinglan-local-services (benchmarks compare builds);
    // `stderrPath` names a file that takes the server's standard error (empty: the test's own).
    explicit LocalServices(std::vector<std::string> extraArgs = {}, std::string executable = {},
                           const std::string& stderrPath = {});
    ~LocalServices();
    LocalServices(const LocalServices&) = delete;
    LocalServices& operator=(const LocalServices&) = delete;

    // Stops the server with SIGTERM and gives its exit status (-1 when it died of a signal).
    int Stop();

    // The most memory the server has held so far (VmHWM of /proc/PID/status), in KiB; -1 when unknown.
    long PeakMemoryKb() const;

    int port() const { return port_; }
    // The Unix socket it listens on, when it says it does ("listening on PATH").
    const std::string& socketPath() const { return socketPath_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && (port_ > 0 || !socketPath_.empty()); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string socketPath_;
    int exitStatus_ = -1;
};

}  // namespace qltest
