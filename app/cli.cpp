// Command-line use: the same recognition and translation as the window program, called directly, their
// results printed.
#include "app/cli.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "app/history.h"
#include "app/settings.h"
#include "services/config.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "services/service_result.h"
#include "services/translation.h"
#include "state/app_state.h"
#include "state/random.h"
#include "web/text.h"

#ifndef QINGLAN_VERSION
#define QINGLAN_VERSION "unknown"
#endif

namespace ql {

namespace {

std::string Utf8(const Text& gbk) { return GbkToUtf8Bytes(gbk.str()); }

// A failure line: "qinglan: <service> at <address>: <what went wrong>".
int Fail(const ServiceFailure& failure) {
    std::fprintf(stderr, "qinglan: %s\n", DescribeFailure(failure).c_str());
    return 1;
}

// The printed form of a result box's text: its CR LF line breaks as the terminal's, ending in one.
void PrintResult(const Text& text) {
    std::string out = Utf8(ReplaceText(text, "\r\n", "\n"));
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

Text Joined(const std::vector<Text>& pieces) {
    Text all;
    for (const Text& p : pieces) all += p;
    return all;
}

int RecognizeFile(const ServiceConfig& config, const std::string& file) {
    // The argument's bytes are the file's name, whatever its encoding; GBK only for what is shown.
    const std::filesystem::path picture(file);
    const PictureFileCheck check = CheckPictureFile(picture);
    std::string refusal;
    switch (check.kind) {
        case PictureFileCheck::Readable: break;
        case PictureFileCheck::Missing: refusal = "no such picture file"; break;
        case PictureFileCheck::Folder: refusal = "a folder, not a picture file"; break;
        case PictureFileCheck::Special:
            refusal = "not a regular file (a device, FIFO or socket); only picture files are read";
            break;
        case PictureFileCheck::TooLarge:
            refusal = "the picture is " + std::to_string(check.size) + " bytes; the image host accepts at most " +
                      std::to_string(kMaxPictureBytes);
            break;
    }
    if (!refusal.empty()) {
        std::fprintf(stderr, "qinglan: %s: %s\n", file.c_str(), refusal.c_str());
        return 1;
    }
    Bytes bytes = ReadImageFile(picture);
    if (bytes.empty()) {
        std::fprintf(stderr, "qinglan: %s: the picture cannot be read (or is empty)\n", file.c_str());
        return 1;
    }
    const ServiceResult<Text> token = RequestAccessToken(config);
    if (!token.ok()) return Fail(token.failure());
    App().AccessToken.set(token.value());

    // What the window's chosen-picture command sets up, then the recognition of the bytes read above.
    const int32_t id = RandomInRange(19999, 999999);
    App().UploadId.set(id);
    App().CurrentFileName.set(FileNameOfPath(Utf8ToGbk(Text(file))));
    const ServiceResult<Recognition> result =
        Recognize(config, token.value(), Picture::FromBytes(std::move(bytes)), id);
    if (!result.ok()) return Fail(result.failure());
    const Text text = Joined(ResultBoxPieces(result.value()));
    if (text.empty()) {
        std::fprintf(stderr, "qinglan: no text was recognised in %s\n", file.c_str());
        return 1;
    }
    PrintResult(text);
    return 0;
}

int TranslateInput(const ServiceConfig& config, TranslateDirection dir) {
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // The result box holds CR LF line breaks; a final line break of the input is not part of the text.
    std::string text = input;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const Text source = ReplaceText(ReplaceText(Utf8ToGbk(Text(text)), "\r\n", "\n"), "\n", "\r\n");
    if (source.empty()) {
        std::fprintf(stderr, "qinglan: nothing to translate: standard input is empty\n");
        return 1;
    }
    const ServiceResult<Translation> result = Translate(config, dir, source);
    if (!result.ok()) return Fail(result.failure());
    PrintResult(Joined(ResultBoxPieces(result.value())));
    return 0;
}

ServiceConfig SavedServiceConfig(int argc, char** argv) {
    // The secret service is reached over D-Bus, which needs an application object (no display).
    QCoreApplication app(argc, argv);
    std::unique_ptr<SecretStore> secrets = DesktopSecretStore();
    const LoadedSettings loaded = LoadSettings(*secrets);
    if (!loaded.problem.empty()) std::fprintf(stderr, "qinglan: %s\n", loaded.problem.c_str());
    return EffectiveServiceConfig(loaded.settings);
}

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: qinglan                         the window program\n"
                 "       qinglan --capture               opens the screen capture in the running program\n"
                 "                                       (starts the program when none runs)\n"
                 "       qinglan --settings              the settings window\n"
                 "       qinglan --recognize FILE        prints the text recognised in a JPG, PNG or BMP picture\n"
                 "       qinglan --translate zh-en|en-zh translates standard input and prints the translation\n"
                 "       qinglan --help | --version\n"
                 "Services: QINGLAN_OCR_BASE, QINGLAN_IMAGE_HOST_BASE, QINGLAN_TRANSLATE_BASE (default %s)\n"
                 "and the keys QINGLAN_OCR_API_KEY, QINGLAN_OCR_SECRET_KEY, QINGLAN_TRANSLATE_APP_ID,\n"
                 "QINGLAN_TRANSLATE_SIGN_KEY. Translation by a chat model instead (OpenAI-compatible server):\n"
                 "QINGLAN_TRANSLATE_ENGINE=chat, QINGLAN_CHAT_BASE (e.g. http://127.0.0.1:11434/v1),\n"
                 "QINGLAN_CHAT_MODEL, QINGLAN_CHAT_KEY (optional). The variables override what the settings\n"
                 "window saved (~/.config/qinglan/qinglan.conf, the keys in the desktop's secret service).\n"
                 "Exit status: 0 done, 1 a service step failed, 2 wrong arguments.\n",
                 kDefaultOcrServiceBase);
}

}  // namespace

bool IsCommandLineUse(int argc, char** argv) {
    // The window program takes no arguments, and `--capture` alone is the capture command's: anything
    // else is the command line's, which refuses what it does not know rather than open a window.
    if (argc < 2) return false;
    return !(argc == 2 && std::string(argv[1]) == "--capture");
}

int RunCommandLine(int argc, char** argv) {
    SetRunDirectory(ExecutableDirectory());
    const std::string a = argv[1];
    if (a == "--help" || a == "-h") {
        Usage(stdout);
        return 0;
    }
    if (a == "--version") {
        std::printf("qinglan %s\nrun directory: %s\n", QINGLAN_VERSION, RunDirectory().c_str());
        return 0;
    }
    if (a != "--recognize" && a != "--translate") {
        std::fprintf(stderr, "qinglan: unknown option %s\n", a.c_str());
        Usage(stderr);
        return 2;
    }
    if (argc != 3) {
        Usage(stderr);
        return 2;
    }
    const std::string value = argv[2];
    // The saved settings (the keys from the desktop's secret service), under the environment's variables.
    const ServiceConfig config = SavedServiceConfig(argc, argv);
    if (a == "--recognize") return RecognizeFile(config, value);
    if (value == "zh-en") return TranslateInput(config, ZhToEn);
    if (value == "en-zh") return TranslateInput(config, EnToZh);
    std::fprintf(stderr, "qinglan: --translate takes zh-en or en-zh, not %s\n", value.c_str());
    return 2;
}

}  // namespace ql
