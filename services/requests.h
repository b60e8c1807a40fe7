// The requests sent to the OCR, image-hosting and translation services, and the reading of their answers.
// The OCR and translation answers are read with the program's JSON reader (ParseJson), or, where an answer
// is not JSON, cut between fixed markers; the token is cut between its markers.
// No state: every request is given the configuration it uses; every function may run on any thread and
// blocks it for the length of its request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "services/config.h"
#include "services/service_result.h"
#include "web/request_limits.h"
#include "web/text.h"

namespace ql {

enum TranslateDirection { ZhToEn, EnToZh };

// Fixed texts of the multipart upload (\r\n = CR LF).
inline constexpr const char kUploadPartHead[] =
    "------WebKitFormBoundary4C4GSVIylEQB11fE\r\n"
    "Content-Disposition: form-data; name=\"myfile\"; filename=\"6\"\r\n"
    "Content-Type: image/png\r\n"
    "\r\n";
inline constexpr const char kUploadClosing[] = "\r\n------WebKitFormBoundary4C4GSVIylEQB11fE--";
inline constexpr const char kUploadExtraHeader[] =
    "Content-Type: multipart/form-data; boundary=----WebKitFormBoundary4C4GSVIylEQB11fE";

// Markers around the values in the services' answers.
inline constexpr const char kAccessTokenPrefix[] = "{\"access_token\":\"";
inline constexpr const char kAccessTokenSuffix[] = "\",";
inline constexpr const char kOcrWordsPrefix[] = "{\"words\": \"";
inline constexpr const char kOcrWordsSuffix[] = "\"}";
inline constexpr const char kTranslationPrefix[] = "dst\":\"";
inline constexpr const char kTranslationSuffix[] = "\"}";

// What one service request came back with: how it ended and the answer as received. The steps
// (FetchAccessToken, UploadPicture, RecognizeHostedPicture, Translate) make a ServiceResult of it.
struct ServiceReply {
    RequestOutcome outcome;
    Text answer;
};

// Every trimmed, non-empty text between prefix and suffix (ASCII case ignored), in order.
std::vector<Text> AllTextsBetween(const Text& text, const Text& prefix, const Text& suffix);

// --- The services' addresses: the configuration's bases with the paths of protocol.h ---
Text AccessTokenAddress(const ServiceConfig& config);  // OcrServiceBase + "/oauth/2.0/token"
Text AccessTokenUrl(const ServiceConfig& config);      // the same + "?grant_type=...&client_secret=...&"
Text UploadAddress(const ServiceConfig& config);       // ImageHostBase + "/uploadheadimg.php"
// ImageHostBase + "/photo/" + id + ".png", from the id alone.
Text HostedImageAddress(const ServiceConfig& config, int32_t uploadId);
Text OcrAddress(const ServiceConfig& config);                       // OcrServiceBase + "/rest/2.0/ocr/v1/general_basic"
Text OcrUrl(const ServiceConfig& config, const Text& accessToken);  // the same + "?access_token=" + token
Text TranslateUrl(const ServiceConfig& config);                     // TranslateServiceBase + "/api/trans/vip/translate"

// --- OCR service: access token ---
// GET; the token cut out of the answer (an ASCII value); a failure when the answer holds none: the
// request's (no 2xx answer) or the answer's.
ServiceResult<Text> FetchAccessToken(const ServiceConfig& config);

// --- Image-hosting service ---
// The ids a picture goes under are drawn by NewUploadId and NewCaptureId (state/random.h).
// Part head (file name = decimal id) + file bytes + closing text.
Bytes BuildUploadBody(int32_t uploadId, const Bytes& fileBytes);
// The largest picture the image host accepts: its 20 MB body limit less room for the form around it.
inline constexpr int64_t kMaxPictureBytes = 20 * 1024 * 1024 - 1024;

// What a picture path names, seen without opening it. Paths are the file system's bytes: a name need not
// be UTF-8.
struct PictureFileCheck {
    enum Kind {
        Readable,  // a regular file of at most kMaxPictureBytes
        Missing,   // nothing there (or no access to the folder): read as no bytes
        Folder,    // read as no bytes
        Special,   // a device, FIFO or socket: never opened
        TooLarge,  // a regular file larger than the image host accepts: never read
    } kind = Missing;
    int64_t size = 0;  // of a regular file
};
PictureFileCheck CheckPictureFile(const std::filesystem::path& imagePath);
// Which pictures are not sent, seen before they are opened: a device, FIFO or socket (never opened) and
// a file larger than kMaxPictureBytes (never read); with `missingRefused`, also nothing there and a
// folder (the command line; the window sends those as no bytes, as it always has). What was seen when
// the picture is refused, nothing when it is sent.
std::optional<PictureFileCheck> RefusedPicture(const std::filesystem::path& imagePath, bool missingRefused);

// The whole regular file at imagePath; empty when it is anything else, larger than kMaxPictureBytes,
// or unreadable. Never waits on a FIFO or reads a device.
Bytes ReadImageFile(const std::filesystem::path& imagePath);

// The picture to upload: bytes in hand (a capture, the command line's file) or a file named by the path
// box, read when the upload is built. Either way the image host gets at most kMaxPictureBytes of it: a
// larger picture goes as no bytes, as a file that large is never read.
class Picture {
public:
    static Picture FromBytes(Bytes bytes);
    static Picture FromFile(std::filesystem::path file);
    Bytes Contents() const;

private:
    std::variant<Bytes, std::filesystem::path> source_;
};

// Uploads the picture under the id (POST, multipart, no redirects). The host took it when it answered
// with a 2xx status; its answer is not examined further.
ServiceReply UploadImage(const ServiceConfig& config, int32_t uploadId, const Bytes& pictureBytes);

// --- OCR service: recognition ---
// POST "url=" + address; the answer decoded by its character set.
ServiceReply RequestOcr(const ServiceConfig& config, const Text& accessToken, const Text& imageAddress);
// The recognised lines, their JSON escapes decoded.
std::vector<Text> ParseOcrWords(const Text& answer);

// A recognised line's box in the picture's pixels, where the service gives one.
struct LineBox {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const LineBox&, const LineBox&) = default;
};
struct RecognizedLine {
    Text text;  // its JSON escapes decoded
    std::optional<LineBox> box;
    friend bool operator==(const RecognizedLine&, const RecognizedLine&) = default;
};
// A block of the picture's text as the service grouped it: a paragraph (one line, or the wrapped lines of
// one paragraph), a table row, whose cells are the lines of each column in turn, or a QR code or barcode,
// whose one line is its content on one line. Indexes of lines.
struct TextBlock {
    enum Kind { Paragraph, TableRow, Code };
    Kind kind = Paragraph;
    std::vector<int> lines;
    std::vector<std::vector<int>> cells;  // a table row's
    // A code's: its symbology as the service names it ("QRCode", "Code128", ...) and its content as
    // encoded (line breaks kept).
    Text format;
    Text content;
    friend bool operator==(const TextBlock&, const TextBlock&) = default;
};
// A paragraph of those lines.
inline TextBlock ParagraphOf(std::vector<int> lines) {
    TextBlock block;
    block.lines = std::move(lines);
    return block;
}
// An OCR answer read whole: its lines and, where it grouped them ("paragraphs_result"), its blocks; no
// blocks where it did not, or where its grouping does not hold every line exactly once.
struct OcrWords {
    std::vector<RecognizedLine> lines;
    std::vector<TextBlock> blocks;
};
// The answer read as JSON (a line's "location", a block's "words_result_idx", "kind" and "cells", a code's
// "format" and "text"); an answer that is not JSON is cut as ParseOcrWords cuts it, without boxes or
// blocks. Empty lines are left out, and the blocks' indexes count the lines that are kept. A code block
// must hold one line; one that does not is read as a paragraph.
OcrWords ParseOcrAnswer(const Text& answer);
// What the local services serve with in place of the engine they were asked for, why, and how to mend it:
// the "fallback" of their OCR or translation answer (UTF-8); empty where nothing stands in, and for any
// other service's answer.
std::string FallbackOf(const Text& answer);
// The text of a block: its lines joined as the wrapped lines of a paragraph (JoinWrappedLines), a table
// row's cells with a tab between them (an empty cell empty), a code's line (its content on one line).
Text BlockText(const std::vector<RecognizedLine>& lines, const TextBlock& block);
// Two lines of a wrapped paragraph made one: Chinese (a side written without spaces) joined directly,
// Latin with one space; a "-" that ends a word at the line's end joins the word's halves without it, except
// where the next line starts with a capital or a digit, the part before it is a number, or the word has
// hyphens already ("COVID-" "19", "Jean-" "Paul", "state-of-the-" "art" keep it).
Text JoinWrappedLines(const Text& above, const Text& next);
// The error code of an OCR service's error answer ("error_code": 110, quoted or not, any spacing); 0
// when the answer holds none.
long OcrErrorCode(const Text& answer);
// True when the OCR service refused the access token: "Access token invalid or no longer valid" (110)
// or "Access token expired" (111).
bool AccessTokenRefused(const Text& answer);
Text FormatOcrText(const Text& line);  // every "。" followed by CR LF and four spaces

// --- Translation service ---
// The application/x-www-form-urlencoded form of a text's UTF-8 bytes (all but A-Z a-z 0-9 - . _ ~
// percent-encoded).
Text FormEncodeUtf8(const Text& text);
// Lowercase MD5 hex of appid + source + salt + key in UTF-8.
Text TranslateSign(const ServiceConfig& config, const Text& source, const Text& salt);
// q, from, to, appid, salt, sign; salt from RandomInRange(50000, 100000); q percent-encoded UTF-8.
Text BuildTranslateBody(const ServiceConfig& config, TranslateDirection dir, const Text& source);
// The same with a given salt (tests).
Text BuildTranslateBodyWithSalt(const ServiceConfig& config, TranslateDirection dir, const Text& source,
                                const Text& salt);
// POST; the answer as returned.
ServiceReply RequestTranslation(const ServiceConfig& config, const Text& body);
// The translated segments ("dst" of "trans_result") as the characters of JSON strings, their escapes
// still in them (FormatTranslatedSegment decodes them).
std::vector<Text> ParseTranslation(const Text& answer);
// zh->en: JSON escapes decoded, backslashes removed, a line break after each sentence's full stop;
// en->zh: \u escapes decoded, each sentence's full stop "." written "。" with a line break after it
// (BreakAfterSentences: a "." inside a number, version, address or abbreviation stays as it is).
Text FormatTranslatedSegment(TranslateDirection dir, const Text& segment);

}  // namespace ql
