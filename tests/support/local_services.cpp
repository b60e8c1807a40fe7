#include "tests/support/local_services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/support/recorder.h"

namespace qltest {

LocalServices::LocalServices(std::vector<std::string> extraArgs, std::string executable,
                             const std::string& stderrPath) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {executable.empty() ? std::string(LOCALSVC_EXE) : executable, "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // A port of RefusedPort's, asked for by the test (services coming up where they were refused): let go.
    for (size_t i = 0; i + 1 < extraArgs.size(); ++i)
        if (extraArgs[i] == "--port") ReleaseRefusedPort(std::atoi(extraArgs[i + 1].c_str()));
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server goes when the test goes, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], STDOUT_FILENO);
        if (!stderrPath.empty()) {
            const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (err >= 0) ::dup2(err, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Wait (bounded) for "listening on 127.0.0.1:PORT"; the server writes nothing else to stdout. The
    // services load and warm their models first: seconds, but minutes under a sanitizer on a busy machine,
    // and the wait ends as soon as they listen or exit.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // Both lines come in one write: "listening on 127.0.0.1:PORT", then "listening on PATH" for a socket.
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find('\n', at);
        if (end == std::string::npos) end = line.size();
        const std::string one = line.substr(at, end - at);
        at = end + 1;
        const std::string tcp = "listening on 127.0.0.1:", path = "listening on /";
        if (one.rfind(tcp, 0) == 0)
            port_ = std::atoi(one.c_str() + tcp.size());
        else if (one.rfind(path, 0) == 0)
            socketPath_ = one.substr(path.size() - 1);
    }
}

LocalServices::~LocalServices() { Stop(); }

long LocalServices::PeakMemoryKb() const {
    if (pid_ <= 0) return -1;
    FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/status").c_str(), "r");
    if (!f) return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    }
    std::fclose(f);
    return kb;
}

int LocalServices::Stop() {
    if (pid_ <= 0) return exitStatus_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitStatus_;
}

}  // namespace qltest
