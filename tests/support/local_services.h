// The project's local services (bin/qinglan-local-services) as a child process of a test: started on a
// free port, stopped with the object, and with the test process should that die first.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qltest {

class LocalServices {
public:
    // extraArgs follow "--port 0"; without "--store" the server makes (and removes) its own folder.
    // Waits (bounded) for the line naming its port; running() tells whether it came.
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
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && port_ > 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int exitStatus_ = -1;
};

}  // namespace qltest
