// Command-line use: the same recognition and translation as the window program, called directly, their
// results printed.
#include "app/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>

#include "app/history.h"
#include "app/local_services_start.h"
#include "app/settings.h"
#include "app/ui/capture_command.h"
#include "app/ui/picture_translation_ui.h"
#include "graphics/fonts.h"
#include "services/config.h"
#include "services/picture_translation.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "services/service_result.h"
#include "services/translation.h"
#include "state/app_state.h"
#include "state/data_folder.h"
#include "state/random.h"
#include "web/json.h"
#include "web/text.h"

#ifndef QINGLAN_VERSION
#define QINGLAN_VERSION "unknown"
#endif

namespace ql {

namespace {

const std::string& Utf8(const Text& text) { return text.str(); }

// A failure line: "qinglan: <service> at <address>: <what went wrong>".
int Fail(const ServiceFailure& failure) {
    std::fprintf(stderr, "qinglan: %s\n", DescribeFailure(failure).c_str());
    return 1;
}

// Text as a terminal may be given it: line breaks (CR LF, or a CR alone) as LF, tabs kept, every other
// control character left out (C0, DEL and C1: a service's text never moves the cursor, clears the screen
// or sets the window's title).
std::string ForTerminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            ++i;  // U+0080 to U+009F
        } else if ((c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n') {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The printed form of a result box's text: its CR LF line breaks as the terminal's, ending in one.
void PrintResult(const Text& text) {
    std::string out = ForTerminal(ValidUtf8(Utf8(text)));
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

Text Joined(const std::vector<Text>& pieces) {
    Text all;
    for (const Text& p : pieces) all += p;
    return all;
}

// The local services at those of the addresses that are theirs, started when they do not run (after the
// input has been checked: a wrong file starts nothing); `holder` stops them when it goes. False, with
// the failure line printed, when they could not be started.
bool EnsureServices(const std::vector<Text>& bases, std::unique_ptr<StartedServices>& holder) {
    std::string error;
    holder = EnsureLocalServices(bases, RunDirectory(), DataDirectory(), kLocalServicesStartLimit, &error);
    if (error.empty()) return true;
    std::fprintf(stderr, "qinglan: %s\n", error.c_str());
    return false;
}

// How a recognised text is translated in the same step: not, by its text, or as given.
enum class AlsoTranslate { No, ByText, ZhToEn, EnToZh };

void PrintJson(const JsonValue& document) {
    const std::string out = WriteJson(document) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

JsonValue Indexes(const std::vector<int>& indexes) {
    JsonValue list = JsonValue::Array();
    for (int i : indexes) list.Append(JsonValue::Number(i));
    return list;
}

// A recognition for scripts: the lines with their boxes, the blocks with their lines and text (a code's
// also its format), and the whole text as the result box shows it (LF line breaks).
JsonValue RecognitionJson(const Recognition& r, const Text& text) {
    JsonValue lines = JsonValue::Array();
    for (const RecognizedLine& line : r.lines) {
        JsonValue l = JsonValue::Object();
        l.Add("text", JsonValue::String(Utf8(line.text)));
        if (line.box) {
            JsonValue box = JsonValue::Object();
            box.Add("left", JsonValue::Number(line.box->left));
            box.Add("top", JsonValue::Number(line.box->top));
            box.Add("width", JsonValue::Number(line.box->width));
            box.Add("height", JsonValue::Number(line.box->height));
            l.Add("location", std::move(box));
        }
        lines.Append(std::move(l));
    }
    JsonValue blocks = JsonValue::Array();
    for (const TextBlock& block : ShownBlocks(r)) {
        JsonValue b = JsonValue::Object();
        b.Add("kind", JsonValue::String(block.kind == TextBlock::TableRow ? "table_row"
                                        : block.kind == TextBlock::Code   ? "code"
                                                                          : "paragraph"));
        b.Add("lines", Indexes(block.lines));
        if (block.kind == TextBlock::Code) {
            // The content as encoded, line breaks and all; the block's line holds it on one line.
            b.Add("format", JsonValue::String(Utf8(block.format)));
            b.Add("text", JsonValue::String(Utf8(block.content)));
            blocks.Append(std::move(b));
            continue;
        }
        if (block.kind == TextBlock::TableRow) {
            JsonValue cells = JsonValue::Array();
            for (const std::vector<int>& cell : block.cells) cells.Append(Indexes(cell));
            b.Add("cells", std::move(cells));
        }
        b.Add("text", JsonValue::String(Utf8(BlockText(r.lines, block))));
        blocks.Append(std::move(b));
    }
    JsonValue doc = JsonValue::Object();
    doc.Add("lines", std::move(lines));
    doc.Add("blocks", std::move(blocks));
    doc.Add("text", JsonValue::String(Utf8(ReplaceText(text, "\r\n", "\n"))));
    return doc;
}

// A translation for scripts: each line of the query beside its translation, and the whole text.
JsonValue TranslationJson(const Text& source, const Translation& t, const Text& text) {
    const TranslationQuery query = SplitForTranslation(source);
    const std::vector<Text> sources = SplitByText(query.query, "\n");
    const bool paired = t.segments.size() == sources.size();
    JsonValue segments = JsonValue::Array();
    for (size_t i = 0; i < t.segments.size(); ++i) {
        JsonValue s = JsonValue::Object();
        if (paired) s.Add("source", JsonValue::String(Utf8(sources[i])));
        Text translated = FormatTranslatedSegment(t.direction, t.segments[i]);
        while (TakeRight(translated, 2) == Text("\r\n")) translated = TakeLeft(translated, translated.size() - 2);
        s.Add("translation", JsonValue::String(Utf8(ReplaceText(translated, "\r\n", "\n"))));
        if (paired) s.Add("before", JsonValue::String(Utf8(ReplaceText(t.separators[i], "\r\n", "\n"))));
        segments.Append(std::move(s));
    }
    JsonValue doc = JsonValue::Object();
    doc.Add("segments", std::move(segments));
    doc.Add("text", JsonValue::String(Utf8(ReplaceText(text, "\r\n", "\n"))));
    return doc;
}

// Where the local services serve with a weaker engine than their own, says so (FallbackOf the answer).
void SayFallback(const char* service, const Text& answer) {
    const std::string fallback = FallbackOf(answer);
    if (!fallback.empty())
        std::fprintf(stderr, "qinglan: the local %s runs with a weaker engine: %s\n", service, fallback.c_str());
}

// The translated picture written to the file the user named (`--picture`): in the format its name's
// ending says where one can be written (PNG otherwise), through a temporary file and a rename, so that
// a failed write leaves whatever the name held. An empty text when written, else why not.
std::string WriteTranslatedPicture(const QImage& image, const std::string& out) {
    QByteArray format = QFileInfo(QString::fromLocal8Bit(out.c_str())).suffix().toLower().toLatin1();
    if (format == "jpg") format = "jpeg";
    if (!QImageWriter::supportedImageFormats().contains(format)) format = "png";
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format.constData())) return "the picture cannot be encoded as " + format.toStdString();
    int error = 0;
    if (!ReplaceFileContent(out, encoded.toStdString(), &error)) return std::strerror(error);
    return std::string();
}

// What `--picture OUT` asks: the recognition's blocks translated in one request and drawn over the
// picture (without a display: Qt's offscreen platform draws the text), written to OUT; the text printed
// as `--translate` prints it. The picture is written only when the translation came.
int TranslatePictureOfFile(const ServiceConfig& config, const Bytes& bytes, const Recognition& recognition,
                           const Text& text, AlsoTranslate also, bool json, const std::string& out) {
    static int argc = 3;
    static char arg0[] = "qinglan", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    // Qt's remarks on the session it finds (no runtime folder, ...) are not the command's: standard error
    // keeps its one line for a failure.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "qinglan: %s\n", qPrintable(message));
        if (type == QtFatalMsg) std::abort();
    });
    QGuiApplication app(argc, argv);
    InstallFontSubstitutions();
    RecognizedPicture picture{bytes, recognition, 0};
    std::optional<TranslateDirection> direction;
    if (also == AlsoTranslate::ZhToEn) direction = ZhToEn;
    if (also == AlsoTranslate::EnToZh) direction = EnToZh;
    const PictureTranslationWork work = TranslateRecognizedPicture(config, picture, direction);
    if (work.translation && !work.translation->ok()) {
        if (!json) PrintResult(text);
        return Fail(work.translation->failure());
    }
    if (!work.translation) {
        if (!json) PrintResult(text);
        std::fprintf(stderr, "qinglan: %s: the translation cannot be drawn: %s\n", out.c_str(),
                     work.failure.toUtf8().constData());
        return 1;
    }
    const PictureTranslationResult drawn = FinishPictureTranslation(work);
    const PictureTranslation& t = work.translation->value();
    if (const std::string why = WriteTranslatedPicture(drawn.translated, out); !why.empty()) {
        if (!json) PrintResult(text);
        std::fprintf(stderr, "qinglan: %s: the translated picture was not written: %s\n", out.c_str(), why.c_str());
        return 1;
    }
    if (json) {
        JsonValue doc = RecognitionJson(recognition, text);
        doc.Add("translation", TranslationJson(PictureTranslationSource(recognition), t.answer, t.text));
        PrintJson(doc);
        return 0;
    }
    PrintResult(text);
    std::fputs("\n", stdout);
    PrintResult(t.text);
    return 0;
}

int RecognizeFile(const ServiceConfig& config, const std::string& file, AlsoTranslate also, bool json,
                  const std::string& pictureOut = std::string()) {
    // The argument's bytes are the file's name, whatever its encoding.
    const std::filesystem::path picture(file);
    const std::optional<PictureFileCheck> refused = RefusedPicture(picture, true);
    std::string refusal;
    switch (refused ? refused->kind : PictureFileCheck::Readable) {
        case PictureFileCheck::Readable: break;
        case PictureFileCheck::Missing: refusal = "no such picture file"; break;
        case PictureFileCheck::Folder: refusal = "a folder, not a picture file"; break;
        case PictureFileCheck::Special:
            refusal = "not a regular file (a device, FIFO or socket); only picture files are read";
            break;
        case PictureFileCheck::TooLarge:
            refusal = "the picture is " + std::to_string(refused->size) + " bytes; the image host accepts at most " +
                      std::to_string(kMaxPictureBytes);
            break;
    }
    if (!refusal.empty()) {
        std::fprintf(stderr, "qinglan: %s: %s\n", file.c_str(), refusal.c_str());
        return 1;
    }
    if (!pictureOut.empty()) {
        // The picture read is never replaced by its translation; another file the user named is.
        std::error_code ec;
        if (std::filesystem::equivalent(picture, std::filesystem::path(pictureOut), ec)) {
            std::fprintf(stderr, "qinglan: --picture %s is the picture read; name another file\n", pictureOut.c_str());
            return 2;
        }
        const std::filesystem::path folder = std::filesystem::path(pictureOut).parent_path();
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
            std::fprintf(stderr, "qinglan: --picture %s: no such folder\n", pictureOut.c_str());
            return 1;
        }
    }
    Bytes bytes = ReadImageFile(picture);
    if (bytes.empty()) {
        std::fprintf(stderr, "qinglan: %s: the picture cannot be read (or is empty)\n", file.c_str());
        return 1;
    }
    std::vector<Text> bases = {config.OcrServiceBase, config.ImageHostBase};
    if (also != AlsoTranslate::No && TranslateEngineOf(config) != TranslationEngine::Chat)
        bases.push_back(config.TranslateServiceBase);
    std::unique_ptr<StartedServices> services;
    if (!EnsureServices(bases, services)) return 1;
    const ServiceResult<Text> token = FetchAccessToken(config);
    if (!token.ok()) return Fail(token.failure());
    App().AccessToken.set(token.value());

    // What the window's chosen-picture command sets up, then the recognition of the bytes read above.
    const int32_t id = NewUploadId();
    App().UploadId.set(id);
    App().CurrentFileName.set(FileNameOfPath(Text(file)));
    const ServiceResult<Recognition> result = Recognize(config, token.value(), Picture::FromBytes(bytes), id);
    if (!result.ok()) return Fail(result.failure());
    SayFallback("OCR", result.value().answer);
    const Text text = Joined(ResultBoxPieces(result.value()));
    if (text.empty()) {
        std::fprintf(stderr, "qinglan: no text was recognised in %s\n", file.c_str());
        return 1;
    }
    if (also == AlsoTranslate::No) {
        if (json)
            PrintJson(RecognitionJson(result.value(), text));
        else
            PrintResult(text);
        return 0;
    }
    if (!pictureOut.empty()) return TranslatePictureOfFile(config, bytes, result.value(), text, also, json, pictureOut);
    // As the window shows it: the recognised text, an empty line, its translation (for scripts, the
    // recognition's document with the translation's under "translation").
    const TranslateDirection dir = also == AlsoTranslate::ZhToEn   ? ZhToEn
                                   : also == AlsoTranslate::EnToZh ? EnToZh
                                                                   : DirectionForText(text);
    const ServiceResult<Translation> translated = Translate(config, dir, text);
    if (!translated.ok()) {
        if (!json) PrintResult(text);
        return Fail(translated.failure());
    }
    SayFallback("translation", translated.value().answer);
    const Text translatedText = Joined(ResultBoxPieces(translated.value()));
    if (json) {
        JsonValue doc = RecognitionJson(result.value(), text);
        doc.Add("translation", TranslationJson(text, translated.value(), translatedText));
        PrintJson(doc);
        return 0;
    }
    PrintResult(text);
    std::fputs("\n", stdout);
    PrintResult(translatedText);
    return 0;
}

int TranslateInput(const ServiceConfig& config, TranslateDirection dir, bool json) {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // A zero byte is no text, and would end the text on its way to the service: it separates items (as
    // find -print0 writes them), which go each on a line of their own.
    std::replace(input.begin(), input.end(), '\0', '\n');
    // The result box holds CR LF line breaks; a final line break of the input is not part of the text.
    std::string text = input;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Bytes that are not UTF-8 become U+FFFD: the service is sent characters, never stray bytes.
    const Text source = ReplaceText(ReplaceText(Text(ValidUtf8(text)), "\r\n", "\n"), "\n", "\r\n");
    if (source.empty()) {
        std::fprintf(stderr, "qinglan: nothing to translate: standard input is empty\n");
        return 1;
    }
    std::unique_ptr<StartedServices> services;
    if (TranslateEngineOf(config) != TranslationEngine::Chat &&
        !EnsureServices({config.TranslateServiceBase}, services))
        return 1;
    const ServiceResult<Translation> result = Translate(config, dir, source);
    if (!result.ok()) return Fail(result.failure());
    SayFallback("translation", result.value().answer);
    const Text translated = Joined(ResultBoxPieces(result.value()));
    if (json)
        PrintJson(TranslationJson(source, result.value(), translated));
    else
        PrintResult(translated);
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
                 "       qinglan --capture [--translate] opens the screen capture in the running program\n"
                 "                                       (starts the program when none runs); with --translate\n"
                 "                                       the recognised text is translated as well\n"
                 "       qinglan --capture --translate-picture  the same, the picture translated in place in a\n"
                 "                                       window of its own\n"
                 "       qinglan --capture --last        captures the last confirmed region again, without\n"
                 "                                       the overlay, and recognises it\n"
                 "       qinglan --settings              the settings window\n"
                 "       qinglan --recognize FILE        prints the text recognised in a JPG, PNG or BMP picture\n"
                 "               [--translate [zh-en|en-zh]]  and its translation under it (by default the\n"
                 "                                       direction the text suggests)\n"
                 "               [--picture OUT.png]     with --translate: also writes the picture with each block\n"
                 "                                       translated in place (replacing OUT.png)\n"
                 "       qinglan --translate zh-en|en-zh translates standard input and prints the translation\n"
                 "       qinglan --recognize --json FILE, qinglan --translate zh-en|en-zh --json\n"
                 "                                       the same as one JSON document for scripts: the lines\n"
                 "                                       with their boxes, the blocks, the text\n"
                 "       qinglan --help | --version\n"
                 "Services: QINGLAN_OCR_BASE, QINGLAN_IMAGE_HOST_BASE, QINGLAN_TRANSLATE_BASE (default %s)\n"
                 "and the keys QINGLAN_OCR_API_KEY, QINGLAN_OCR_SECRET_KEY, QINGLAN_TRANSLATE_APP_ID,\n"
                 "QINGLAN_TRANSLATE_SIGN_KEY. Translation by a chat model instead (OpenAI-compatible server):\n"
                 "QINGLAN_TRANSLATE_ENGINE=chat, QINGLAN_CHAT_BASE (e.g. http://127.0.0.1:11434/v1),\n"
                 "QINGLAN_CHAT_MODEL, QINGLAN_CHAT_KEY (optional). The variables override what the settings\n"
                 "window saved (~/.config/qinglan/qinglan.conf, the keys in the desktop's secret service).\n"
                 "With the local default addresses, the local services (qinglan-local-services) are started when\n"
                 "none answer there, and stopped at the end.\n"
                 "Exit status: 0 done, 1 a service step failed, 2 wrong arguments.\n",
                 kDefaultOcrServiceBase);
}

}  // namespace

bool IsCommandLineUse(int argc, char** argv) {
    // The window program takes no arguments, and `--capture` alone is the capture command's: anything
    // else is the command line's, which refuses what it does not know rather than open a window.
    if (argc < 2) return false;
    return !IsCaptureCommand(argc, argv);
}

int RunCommandLine(int argc, char** argv) {
    SetRunDirectory(ExecutableDirectory());
    // --json goes with --recognize and --translate, before or after their value.
    std::vector<char*> args(argv, argv + argc);
    const auto jsonAt =
        std::find_if(args.begin() + 1, args.end(), [](const char* a) { return std::string(a) == "--json"; });
    const bool json = jsonAt != args.end();
    if (json) args.erase(jsonAt);
    // --picture OUT goes with --recognize FILE --translate, anywhere after --recognize.
    std::string pictureOut;
    const auto pictureAt =
        std::find_if(args.begin() + 1, args.end(), [](const char* a) { return std::string(a) == "--picture"; });
    const bool picture = pictureAt != args.end();
    if (picture) {
        if (pictureAt + 1 == args.end() || std::string(*(pictureAt + 1)).empty()) {
            std::fprintf(stderr, "qinglan: --picture needs the file to write\n");
            return 2;
        }
        pictureOut = *(pictureAt + 1);
        args.erase(pictureAt, pictureAt + 2);
    }
    argc = static_cast<int>(args.size());
    argv = args.data();
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    const std::string a = argv[1];
    if (json && a != "--recognize" && a != "--translate") {
        std::fprintf(stderr, "qinglan: --json goes with --recognize or --translate\n");
        Usage(stderr);
        return 2;
    }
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
    // --recognize FILE [--translate [zh-en|en-zh]]
    if (a == "--recognize" && argc >= 4 && argc <= 5 && std::string(argv[3]) == "--translate") {
        AlsoTranslate also = AlsoTranslate::ByText;
        if (argc == 5) {
            const std::string dir = argv[4];
            if (dir == "zh-en")
                also = AlsoTranslate::ZhToEn;
            else if (dir == "en-zh")
                also = AlsoTranslate::EnToZh;
            else {
                std::fprintf(stderr, "qinglan: --translate takes zh-en or en-zh, not %s\n", dir.c_str());
                return 2;
            }
        }
        return RecognizeFile(SavedServiceConfig(argc, argv), argv[2], also, json, pictureOut);
    }
    if (picture) {
        std::fprintf(stderr, "qinglan: --picture goes with --recognize FILE --translate\n");
        Usage(stderr);
        return 2;
    }
    if (argc != 3) {
        Usage(stderr);
        return 2;
    }
    const std::string value = argv[2];
    if (a == "--translate" && value != "zh-en" && value != "en-zh") {
        std::fprintf(stderr, "qinglan: --translate takes zh-en or en-zh, not %s\n", value.c_str());
        return 2;
    }
    // The saved settings (the keys from the desktop's secret service), under the environment's variables.
    const ServiceConfig config = SavedServiceConfig(argc, argv);
    if (a == "--recognize") return RecognizeFile(config, value, AlsoTranslate::No, json);
    return TranslateInput(config, value == "zh-en" ? ZhToEn : EnToZh, json);
}

}  // namespace ql
