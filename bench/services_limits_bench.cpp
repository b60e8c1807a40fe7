// The local services under requests made to cost them memory: for each executable given (the build's own
// by default; name an older build's too to compare), a fresh server per case, its peak memory (VmHWM)
// after start and after the case, the time to the case's answer, and whether it still answers then.
//   20 MB form body       POST of "a&a&…" to the translation service
//   100,000 header fields  a GET whose head holds 100,000 fields of 1,000 bytes (100 MB)
//   1,000 ranges           a GET of a 1 MB picture asking for all of it 1,000 times ("0-,0-,…")
//   10 queued 64-Mpx PNGs  ten OCR requests at once, each of a small PNG of 8000 x 8000 pixels
//   ranges after a bare LF  the 1,000 ranges behind a field line that ends in a bare LF
//   64-Mpx PNG             one OCR request of the PNG of 8000 x 8000 pixels (a PNG bomb within the bounds)
//   PNG of 30000 x 30000   one OCR request of a white PNG of 900 megapixels (900 KB)
//   GIF of 30000 x 30000   one OCR request of a one-frame GIF of 900 megapixels (600 KB)
//   GIF of 20 x 7000^2     one OCR request of a GIF of twenty frames of 7000 x 7000 pixels
// Usage: services_limits_bench [--case=TEXT] [executable ...]   (--case: only the cases whose name holds TEXT)
#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/localservices/gif_bomb.h"
#include "tests/localservices/http_helpers.h"
#include "tests/localservices/raw_connection.h"
#include "tests/support/local_services.h"

using namespace ql::localsvc::testing;
using Clock = std::chrono::steady_clock;

namespace {

std::string Be32(uint32_t v) {
    std::string s;
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

void Chunk(std::string& out, const char* type, const std::string& data) {
    out += Be32(static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    out += Be32(
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A white 8-bit grey PNG of the given size, compressed row by row (a few hundred KB for 64 Mpx).
std::string BlankPng(int width, int height) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string row(static_cast<size_t>(width) + 1, '\xff');
    row[0] = '\0';
    std::string packed;
    std::vector<unsigned char> buf(1 << 16);
    for (int y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            packed.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR",
          Be32(static_cast<uint32_t>(width)) + Be32(static_cast<uint32_t>(height)) +
              std::string("\x08\x00\x00\x00\x00", 5));
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

std::string HostLine(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// One raw request on a connection of its own: the answer's status (0: none).
int RawRequest(int port, const std::string& request) {
    RawConnection conn(port);
    conn.Send(request, std::chrono::seconds(120));
    return conn.Receive(std::chrono::seconds(120)).status;
}

// One OCR request of the picture uploaded as `id`: the start of its answer.
std::string RecognizeOnce(int port, const std::string& id) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(600, 0);
    const std::string token = FetchToken(cli);
    auto res = Recognize(cli, token, "http://127.0.0.1:" + std::to_string(port) + "/photo/" + id + ".png");
    if (!res) return "no answer";
    std::string answer = res->body.substr(0, 90);
    for (char& c : answer)
        if (c == '\n') c = ' ';
    return answer;
}

struct Case {
    const char* name;
    // Prepares the server (not measured), then the attack itself: a line about its answers.
    std::function<void(int port)> prepare;
    std::function<std::string(int port)> attack;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> executables;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--case=", 0) == 0)
            only = arg.substr(7);
        else
            executables.push_back(arg);
    }
    if (executables.empty()) executables.push_back(QINGLAN_BIN_DIR "/qinglan-local-services");

    std::string form;
    while (form.size() < 20u * 1000u * 1000u) form += "a&";
    const std::string png = BlankPng(8000, 8000);
    std::printf("a 64-Mpx PNG of %zu bytes\n", png.size());
    std::string picture(1u << 20, 'p');
    const std::string pngBomb = BlankPng(30000, 30000);
    const std::string gifBomb = ql::localsvc::testing::UniformGif(30000, 30000, 1);
    const std::string gifFrames = ql::localsvc::testing::UniformGif(7000, 7000, 20);
    std::printf("a PNG of 30000 x 30000 of %zu bytes\n", pngBomb.size());
    std::printf("a GIF of 30000 x 30000 of %zu bytes, a GIF of 20 frames of 7000 x 7000 of %zu bytes\n", gifBomb.size(),
                gifFrames.size());
    const auto uploadAs = [](const std::string& id, const std::string& bytes) {
        return [id, &bytes](int port) {
            httplib::Client cli("127.0.0.1", port);
            Upload(cli, UploadBody(id, bytes));
        };
    };

    const std::vector<Case> cases = {
        {"20 MB form body", [](int) {},
         [&](int port) {
             return "status " +
                    std::to_string(RawRequest(port, "POST /api/trans/vip/translate HTTP/1.1\r\n" + HostLine(port) +
                                                        "Content-Type: application/x-www-form-urlencoded\r\n"
                                                        "Content-Length: " +
                                                        std::to_string(form.size()) + "\r\n\r\n" + form));
         }},
        {"100,000 header fields", [](int) {},
         [&](int port) {
             std::string head = "GET /photo/1.png HTTP/1.1\r\n" + HostLine(port);
             const std::string value(990, 'v');
             for (int i = 0; i < 100000; ++i) head += "X-" + std::to_string(100000 + i) + ": " + value + "\r\n";
             return "status " + std::to_string(RawRequest(port, head + "\r\n"));
         }},
        {"1,000 ranges of 1 MB",
         [&](int port) {
             httplib::Client cli("127.0.0.1", port);
             Upload(cli, UploadBody("1", picture));
         },
         [&](int port) {
             // Each of them the whole picture.
             std::string range = "Range: bytes=0-";
             for (int i = 1; i < 1000; ++i) range += ",0-";
             RawConnection conn(port);
             conn.Send("GET /photo/1.png HTTP/1.1\r\n" + HostLine(port) + range + "\r\n\r\n");
             const RawResponse res = conn.Receive(std::chrono::seconds(120));
             return "status " + std::to_string(res.status) + ", " + std::to_string(res.body.size()) + " bytes";
         }},
        {"ranges after a bare LF",
         [&](int port) {
             httplib::Client cli("127.0.0.1", port);
             Upload(cli, UploadBody("1", picture));
         },
         [&](int port) {
             std::string range = "Range: bytes=0-";
             for (int i = 1; i < 1000; ++i) range += ",0-";
             RawConnection conn(port);
             conn.Send("GET /photo/1.png HTTP/1.1\r\n" + HostLine(port) + "X-Before: a\n" + range + "\r\n\r\n");
             const RawResponse res = conn.Receive(std::chrono::seconds(120));
             return "status " + std::to_string(res.status) + ", " + std::to_string(res.body.size()) + " bytes";
         }},
        {"64-Mpx PNG", uploadAs("200", png), [](int port) { return RecognizeOnce(port, "200"); }},
        {"PNG of 30000 x 30000", uploadAs("203", pngBomb), [](int port) { return RecognizeOnce(port, "203"); }},
        {"GIF of 30000 x 30000", uploadAs("201", gifBomb), [](int port) { return RecognizeOnce(port, "201"); }},
        {"GIF of 20 x 7000^2", uploadAs("202", gifFrames), [](int port) { return RecognizeOnce(port, "202"); }},
        {"10 queued 64-Mpx PNGs",
         [&](int port) {
             httplib::Client cli("127.0.0.1", port);
             for (int i = 0; i < 10; ++i) Upload(cli, UploadBody(std::to_string(100 + i), png));
         },
         [&](int port) {
             httplib::Client tokens("127.0.0.1", port);
             const std::string token = FetchToken(tokens);
             std::vector<std::string> answers(10);
             std::vector<std::thread> clients;
             for (int i = 0; i < 10; ++i) {
                 clients.emplace_back([&, i] {
                     httplib::Client cli("127.0.0.1", port);
                     cli.set_read_timeout(600, 0);
                     auto res = Recognize(
                         cli, token,
                         "http://127.0.0.1:" + std::to_string(port) + "/photo/" + std::to_string(100 + i) + ".png");
                     answers[i] = res ? res->body.substr(0, 40) : "no answer";
                 });
             }
             for (auto& t : clients) t.join();
             int read = 0, busy = 0;
             for (const std::string& a : answers) {
                 read += a.rfind("{\"log_id\"", 0) == 0;
                 busy += a.find("\"error_code\": 18,") != std::string::npos;
             }
             return std::to_string(read) + " read, " + std::to_string(busy) + " busy";
         }},
    };

    std::printf("%-24s %-10s %10s %10s %9s  %s\n", "case", "build", "start MB", "peak MB", "time s", "answers");
    for (const Case& c : cases) {
        if (std::string(c.name).find(only) == std::string::npos) continue;
        for (size_t e = 0; e < executables.size(); ++e) {
            qltest::LocalServices server({"--dictionary", "/nonexistent"}, executables[e], "/dev/null");
            if (!server.running()) {
                std::fprintf(stderr, "services_limits_bench: %s did not start\n", executables[e].c_str());
                return 1;
            }
            c.prepare(server.port());
            const long startKb = server.PeakMemoryKb();
            const auto t0 = Clock::now();
            const std::string answers = c.attack(server.port());
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            const long peakKb = server.PeakMemoryKb();
            httplib::Client after("127.0.0.1", server.port());
            const bool alive = !FetchToken(after).empty();
            std::printf("%-24s %-10s %10.1f %10.1f %9.2f  %s; %s\n", c.name, ("#" + std::to_string(e + 1)).c_str(),
                        startKb / 1024.0, peakKb / 1024.0, seconds, answers.c_str(),
                        alive ? "answers after" : "DEAD after");
            std::fflush(stdout);
        }
    }
    for (size_t e = 0; e < executables.size(); ++e) std::printf("#%zu %s\n", e + 1, executables[e].c_str());
    return 0;
}
