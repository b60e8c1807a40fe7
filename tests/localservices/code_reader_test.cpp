// The code reader process (code_reader.h): the services' own executable reads the codes; a reader that
// dies, hangs or answers nonsense costs one picture its codes and nothing else, and the next picture is read
// by a new one; the messages between the two sides.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "localservices/ocr/code_reader.h"

namespace ql::localsvc {
namespace {

using namespace std::chrono_literals;

// A picture holding one QR code of `text`, 4 pixels a module, on white.
Picture QrPicture(const std::string& text) {
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(text, 0, 0);
    const int scale = 4, quiet = 16, side = m.width() * scale + 2 * quiet;
    Picture p{side, side, std::vector<uint8_t>(static_cast<size_t>(side) * side * 3, 255)};
    for (int y = 0; y < m.height() * scale; ++y)
        for (int x = 0; x < m.width() * scale; ++x)
            if (m.get(x / scale, y / scale))
                std::fill_n(p.bgr.begin() + (static_cast<size_t>(y + quiet) * side + x + quiet) * 3, 3, uint8_t{0});
    return p;
}

std::vector<std::string> Texts(const std::vector<OcrCode>& codes) {
    std::vector<std::string> t;
    for (const OcrCode& c : codes) t.push_back(c.text);
    return t;
}

// A reader that misbehaves: a shell script started in its place.
std::filesystem::path Script(const std::string& name, const std::string& body) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qinglan-code-reader-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    chmod(file.c_str(), 0700);
    return file;
}

TEST(CodeReader, TheServicesOwnExecutableReadsTheCodes) {
    CodeReader reader(LOCALSVC_EXE);
    EXPECT_EQ(Texts(reader.Read(QrPicture("first"))), std::vector<std::string>{"first"});
    EXPECT_EQ(Texts(reader.Read(QrPicture("second"))), std::vector<std::string>{"second"});
    // Killed between two pictures (as when its thread of birth ends): the next one gets a new reader.
    const pid_t first = reader.Pid();
    ASSERT_GT(first, 0);
    kill(first, SIGKILL);
    EXPECT_EQ(Texts(reader.Read(QrPicture("third"))), std::vector<std::string>{"third"});
    EXPECT_NE(reader.Pid(), first);
    // Pictures from several threads take turns.
    std::vector<std::future<std::vector<OcrCode>>> reads;
    for (int i = 0; i < 4; ++i)
        reads.push_back(
            std::async(std::launch::async, [&reader, i] { return reader.Read(QrPicture(std::to_string(i))); }));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Texts(reads[i].get()), std::vector<std::string>{std::to_string(i)});
    // A picture too small for any code is not sent.
    EXPECT_TRUE(reader.Read(Picture{8, 8, std::vector<uint8_t>(8 * 8 * 3, 255)}).empty());
}

TEST(CodeReader, AReaderThatFailsCostsOnePictureItsCodes) {
    struct Case {
        std::string what, script;
    };
    const Case cases[] = {
        {"it ends at once", "exit 3"},
        {"it dies on the picture (an assertion of the decoder)", "head -c 16 <&3 >/dev/null; kill -ABRT $$"},
        {"it never answers", "exec sleep 30"},
        {"it answers nonsense", "head -c 16 <&3 >/dev/null; printf 'QLCA\\002\\000\\000\\000xx' >&3; exec sleep 30"},
        {"it answers with an absurd length",
         "head -c 16 <&3 >/dev/null; printf 'QLCA\\377\\377\\377\\177' >&3; exec sleep 30"},
        {"it does not exist", ""},
    };
    for (const Case& c : cases) {
        const std::filesystem::path exe =
            c.script.empty() ? std::filesystem::path("/nonexistent/reader") : Script("reader.sh", c.script);
        CodeReader reader(exe, 1500ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(reader.Read(QrPicture("lost")).empty()) << c.what;
        // Within the limit, give or take the killing.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.what;
        EXPECT_LE(reader.Pid(), 0) << c.what;
    }
}

TEST(CodeReaderMessages, AnswersAreReadBackOrRefused) {
    const std::vector<OcrCode> codes = {
        {"QRCode",
         "https://example.org\r\nline two",
         OcrBox{10, 20, 100, 100},
         {{{10, 20}, {110, 20}, {110, 120}, {10, 120}}}},
        {"EAN-13", "6901234567892", OcrBox{0, 0, 95, 60}, {{{0, 0}, {95, 0}, {95, 60}, {0, 60}}}},
    };
    const std::string answer = CodeAnswer(codes);
    const std::optional<std::vector<OcrCode>> back = ParseCodeAnswer(answer, 200, 200);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].text, codes[0].text);
    EXPECT_EQ((*back)[0].box, codes[0].box);
    EXPECT_EQ((*back)[0].corners, codes[0].corners);
    EXPECT_EQ((*back)[1].format, "EAN-13");

    const auto with = [&](std::vector<OcrCode> changed) { return CodeAnswer(changed); };
    std::vector<OcrCode> outside = codes, unknown = codes, empty = codes;
    outside[1].box.width = 500;
    unknown[0].format = "MaxiCode";
    empty[0].text = "\r\n";
    const std::pair<std::string, std::string> refused[] = {
        {"cut short", answer.substr(0, answer.size() - 1)},
        {"more after it", answer + "x"},
        {"another magic", "QLCX" + answer.substr(4)},
        {"a box outside the picture", with(outside)},
        {"a format it does not read", with(unknown)},
        {"a content that makes no line", with(empty)},
        {"nothing", ""},
    };
    for (const auto& [what, bytes] : refused) EXPECT_FALSE(ParseCodeAnswer(bytes, 200, 200)) << what;
    const std::optional<std::vector<OcrCode>> none = ParseCodeAnswer(CodeAnswer({}), 200, 200);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace ql::localsvc
