// Ordinary requests to the local services while silent and trickling connections are open: opens the
// silent connections at once, starts the tricklers (one byte of a request every 2 s), then sends an
// ordinary token request every 250 ms for 12 s (past the server's 5 s wait for a first request) on a
// fresh connection each, and prints the latencies and the services' peak memory. With a count of another
// user's connections (run as root: they are nobody's, through setpriv and python3), that many connections
// of that user are kept open beside them, each sending a byte every 3 s and opened again when closed.
// Usage: slow_clients_bench [server executable] [silent] [tricklers] [another user's connections]
//        (defaults: build/bin's, 200, 8, 0)
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
std::string g_executable = QINGLAN_BIN_DIR "/qinglan-local-services";
}  // namespace
#define LOCALSVC_EXE g_executable
#include "tests/localservices/http_helpers.h"
#include "tests/localservices/raw_connection.h"
#include "tests/support/local_services.h"

using namespace ql::localsvc::testing;
using Clock = std::chrono::steady_clock;

namespace {
double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_executable = argv[1];
    const int silentCount = argc > 2 ? std::atoi(argv[2]) : 200;
    const int trickleCount = argc > 3 ? std::atoi(argv[3]) : 8;
    const int otherCount = argc > 4 ? std::atoi(argv[4]) : 0;
    if (otherCount > 0 && (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)) {
        std::fprintf(stderr, "slow_clients_bench: another user's connections need root and setpriv\n");
        return 2;
    }
    qltest::LocalServices server({}, g_executable);
    if (!server.running()) {
        std::fprintf(stderr, "slow_clients_bench: %s did not start\n", g_executable.c_str());
        return 1;
    }
    const int port = server.port();
    const long startKb = server.PeakMemoryKb();

    const auto opening = Clock::now();
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < silentCount; ++i) silent.push_back(std::make_unique<RawConnection>(port));
    std::printf("%d silent connections opened in %.1f ms\n", silentCount, MsSince(opening));

    std::atomic<bool> stop{false};
    std::vector<std::thread> tricklers;
    for (int t = 0; t < trickleCount; ++t) {
        tricklers.emplace_back([&] {
            RawConnection conn(port);
            const std::string request = "GET /oauth/2.0/token?grant_type=client_credentials HTTP/1.1\r\n\r\n";
            for (size_t at = 0; at < request.size() && !stop.load(); ++at) {
                if (!conn.Send(request.substr(at, 1), std::chrono::seconds(5))) return;
                for (int i = 0; i < 20 && !stop.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    // Another user's connections, for the 14 s of the measure: its report on standard output at the end.
    FILE* other = nullptr;
    if (otherCount > 0) {
        const std::string script =
            "import socket, sys, time\n"
            "port, n = int(sys.argv[1]), int(sys.argv[2])\n"
            "def opened():\n"
            "    try:\n"
            "        return socket.create_connection((\"127.0.0.1\", port), timeout=5)\n"
            "    except OSError:\n"
            "        return None\n"
            "socks = [opened() for i in range(n)]\n"
            "reopened = 0\n"
            "end = time.monotonic() + 14\n"
            "while time.monotonic() < end:\n"
            "    for i, s in enumerate(socks):\n"
            "        try:\n"
            "            s.send(b\"G\")\n"
            "        except (OSError, AttributeError):\n"
            "            if s: s.close()\n"
            "            socks[i] = opened()\n"
            "            reopened += 1\n"
            "    time.sleep(3)\n"
            "print(n, \"connections of another user, opened again\", reopened, \"times after the services closed "
            "them\")\n";
        other = popen(("setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '" + script + "' " +
                       std::to_string(port) + " " + std::to_string(otherCount))
                          .c_str(),
                      "r");
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    const std::string path =
        "/oauth/2.0/token?grant_type=client_credentials&client_id=" + kApiKey + "&client_secret=" + kSecretKey + "&";
    std::vector<double> latencies;
    int failed = 0;
    const auto start = Clock::now();
    while (MsSince(start) < 12000) {
        httplib::Client cli("127.0.0.1", port);
        cli.set_connection_timeout(30, 0);
        cli.set_read_timeout(30, 0);
        const auto t = Clock::now();
        auto res = cli.Get(path);
        const double ms = MsSince(t);
        if (!res || res->status != 200) ++failed;
        latencies.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    stop.store(true);
    for (auto& t : tricklers) t.join();
    if (other) {
        char line[256];
        while (std::fgets(line, sizeof line, other)) std::fputs(line, stdout);
        pclose(other);
    }

    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "%zu ordinary requests beside %d silent and %d trickling connections and %d of another user, %d failed\n",
        latencies.size(), silentCount, trickleCount, otherCount, failed);
    std::printf("latency ms: first %.1f, median %.1f, 90th %.1f, max %.1f\n", latencies.front(),
                sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10], sorted.back());
    std::printf("services' memory (VmHWM): %.1f MB after start, %.1f MB at the end\n", startKb / 1024.0,
                server.PeakMemoryKb() / 1024.0);
    return failed == 0 ? 0 : 1;
}
