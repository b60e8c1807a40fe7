// Recognition and translation as values against loopback servers whose every answer the case chooses:
// what comes back, what each failure names (service, address, what went wrong), and that nothing is
// sent after the step that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "services/config.h"
#include "services/recognition.h"
#include "services/requests.h"
#include "services/service_result.h"
#include "services/translation.h"
#include "test_support.h"
#include "tests/support/recorder.h"

using namespace ql;

namespace {

// The three services' answers, each replaceable by a case.
struct Answers {
    // The default answers let every step succeed, and the token "24.t" is what the OCR request
    // line of the first recognition test must carry.
    qltest::Reply token{qltest::HttpResponse(200, "OK", {}, R"({"access_token":"24.t","expires_in":1})")};
    qltest::Reply upload{qltest::HttpResponse(200, "OK", {}, "stored")};
    // This answer has three lines and no paragraphs_result, so the recognition has no blocks and
    // the result box shows one piece per recognised line.
    qltest::Reply ocr{qltest::HttpResponse(
        200, "OK", {},
        R"({"log_id": 1, "words_result": [{"words": "你好。世界"}, {"words": "Hi"}, {"words": "there"}]})")};
    // There are two segments for one source text, so a one-line translation yields two result box
    // pieces.
    qltest::Reply translation{qltest::HttpResponse(
        200, "OK", {}, R"({"trans_result":[{"src":"a","dst":"Hello."},{"src":"b","dst":"Bye"}]})")};
};

// This is a canned answer with no extra headers. The body defaults to empty, which the "empty
// answer" case relies on; cases with a closed port use it too, since their answer is never served.
qltest::Reply Status(int code, const char* reason, const std::string& body = "") {
    return qltest::Reply{qltest::HttpResponse(code, reason, {}, body)};
}
// The "never answers" cases use this, and each expects a RequestFailed/TimedOut failure within the
// 1-second timeout that Config sets.
const qltest::Reply kHang{"", true};

// A server that answers by the request's path, as the three services would.
class Services {
public:
    // The answers are captured by copy, so a temporary Answers{} stays valid for the server's life
    // and each case's changes stay with its own server.
    explicit Services(const Answers& a)
        : server_([a](const qltest::RecordedRequest& r) {
              // A request line reads "POST /path?query HTTP/1.1", and the target is what follows
              // the first space. The test rfind(prefix, 0) == 0 checks that the target starts with
              // the prefix.
              const std::string target = r.requestLine.substr(r.requestLine.find(' ') + 1);
              // Paths sent with a query are matched up to "?", and paths sent without one up to
              // the space before the protocol, so "/uploadheadimg.php " matches only that exact
              // path.
              if (target.rfind("/oauth/2.0/token?", 0) == 0) return a.token;
              if (target.rfind("/uploadheadimg.php ", 0) == 0) return a.upload;
              if (target.rfind("/rest/2.0/ocr/v1/general_basic?", 0) == 0) return a.ocr;
              if (target.rfind("/api/trans/vip/translate ", 0) == 0) return a.translation;
              // Any other target gets 404, so a request to a path the services lack shows up as a
              // failure, not as a matching answer.
              return Status(404, "Not Found");
          }) {}
    ServiceConfig Config() const {
        // ServicesAt points the OCR service, the image host and the translator at this one server,
        // so every pipeline step lands here and the hosted picture address sits under the same
        // base.
        ServiceConfig c = qltest::ServicesAt(server_.Base());
        c.RequestTimeoutSeconds = 1;  // a service that never answers is given up on within seconds
        return c;
    }
    std::string Base() const { return server_.Base(); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& r : server_.Requests()) lines.push_back(r.requestLine);
        return lines;
    }
    // These are the recorded requests in arrival order; the tests count them to show that nothing
    // was sent after a failed step.
    std::vector<qltest::RecordedRequest> Requests() const { return server_.Requests(); }

private:
    qltest::RecordingServer server_;
};

// This is a base on a port from RefusedPort. Requests to it never reach the recorder, so the cases
// that use it expect Unreachable and zero recorded requests.
std::string Closed() { return "http://127.0.0.1:" + std::to_string(qltest::RefusedPort()); }

// What a failure is expected to say.
struct Expected {
    ServiceStep step;
    std::string path;  // after the base
    ServiceFailure::Kind kind;
    RequestFailure failure;  // for RequestFailed
    // This is the status the failure carries, which is 0 where no status came back (timeouts and
    // unreachable hosts).
    int httpStatus;
    std::string says;  // part of DescribeFailure's line
};

// The step, the full address and the kind are checked first, and the outcome only for
// RequestFailed. Then DescribeFailure's line must begin "<service name> at <base><path>: " and
// contain `says`; for the OCR step at base B that is ServiceName(Recognition) + " at
// B/rest/2.0/ocr/v1/general_basic: ".
void ExpectFailure(const ServiceFailure& f, const Expected& e, const std::string& base) {
    EXPECT_EQ(f.step, e.step);
    EXPECT_EQ(f.address, Text(base + e.path));
    EXPECT_EQ(f.kind, e.kind);
    if (e.kind == ServiceFailure::RequestFailed) {
        EXPECT_EQ(f.outcome.failure, e.failure);
        EXPECT_EQ(f.outcome.httpStatus, e.httpStatus);
    }
    const std::string line = DescribeFailure(f);
    // The whole line is printed when the starts-with check fails.
    EXPECT_EQ(line.rfind(std::string(ServiceName(e.step)) + " at " + base + e.path + ": ", 0), 0u) << line;
    EXPECT_NE(line.find(e.says), std::string::npos) << line;
}

}  // namespace

TEST(RecognizeValue, TheLinesOfTheUploadedPicture) {
    Services services{Answers{}};
    const ServiceConfig config = services.Config();
    // The token is fetched first because Recognize is handed a token and asks for none itself,
    // which puts the token request at index 0, ahead of the upload.
    const ServiceResult<Text> token = FetchAccessToken(config);
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token.value(), Text("24.t"));
    // 31337 is the picture's id. It becomes the uploaded file name and the hosted address
    // /photo/31337.png that the OCR service is given.
    const ServiceResult<Recognition> r = Recognize(config, token.value(), Picture::FromBytes(Bytes("pic", 3)), 31337);
    ASSERT_TRUE(r.ok());
    std::vector<Text> lines;
    for (const RecognizedLine& l : r.value().lines) lines.push_back(l.text);
    EXPECT_EQ(lines, (std::vector<Text>{"你好。世界"_t, "Hi", "there"}));
    // The raw answer is kept, and SearchText gives -1 when the text is absent.
    EXPECT_NE(SearchText(r.value().answer, "\"log_id\": 1"), -1);
    // An answer without grouping: one line per recognised line (never a run-on), the break after "。" kept.
    EXPECT_TRUE(r.value().blocks.empty());
    // The first piece has no leading break, and the part after "。" moves to a new line indented by
    // four spaces. Every later line starts with "\r\n".
    EXPECT_EQ(ResultBoxPieces(r.value()), (std::vector<Text>{"你好。\r\n    世界"_t, "\r\nHi", "\r\nthere"}));

    // On the wire: token, upload of the bytes under the id, OCR of the hosted address with the token.
    const auto requests = services.Requests();
    // The requests are token, upload and OCR in that order; a fourth one would mean a retry or an
    // extra step.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].requestLine, "POST /uploadheadimg.php HTTP/1.1");
    // The multipart part carries the id as the file name, the PNG type and the three bytes as
    // sent.
    EXPECT_NE(requests[1].body.find("filename=\"31337\"\r\nContent-Type: image/png\r\n\r\npic\r\n"), std::string::npos);
    EXPECT_EQ(requests[2].requestLine, "POST /rest/2.0/ocr/v1/general_basic?access_token=24.t HTTP/1.1");
    // The hosted address is the image host base plus "/photo/<id>.png", which is this same server,
    // and the OCR request asks for paragraphs and locations.
    EXPECT_EQ(requests[2].body, "url=" + services.Base() + "/photo/31337.png&paragraph=true&location=true");
}

// An answer with the lines grouped: a paragraph's wrapped lines joined, a table row's cells with tabs,
// one block a line of the result box.
TEST(RecognizeValue, GroupedLinesAreShownBlockByBlock) {
    Answers a;
    // paragraphs_result indexes into words_result. [1, 2] and [3, 4] are paragraphs whose lines
    // are joined, and the table row's cells [5] and [6] are split by a tab.
    a.ocr = Status(200, "OK",
                   R"({"log_id": 2, "words_result_num": 6, "words_result": [{"words": "刘洋"}, )"
                   R"({"words": "明天早上七点半在地铁"}, {"words": "站B口集合。"}, {"words": "The recog-"}, )"
                   R"({"words": "nition works"}, {"words": "名称。"}, {"words": "3.50"}], "paragraphs_result": [)"
                   R"({"words_result_idx": [0]}, {"words_result_idx": [1, 2]}, {"words_result_idx": [3, 4]}, )"
                   R"({"words_result_idx": [5, 6], "kind": "table_row", "cells": [[5], [6]]}]})");
    Services services(a);
    // The token is given directly, so only the upload and OCR requests reach the server.
    const ServiceResult<Recognition> r =
        Recognize(services.Config(), "24.t", Picture::FromBytes(Bytes("pic", 3)), 4243);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().blocks.size(), 4u);
    Text shown;
    for (const Text& piece : ResultBoxPieces(r.value())) shown += piece;
    // Traced: "明天早上七点半在地铁" and "站B口集合。" join with nothing between them, "The recog-" and "nition
    // works" lose the hyphen to give "The recognition works", and "\r\n" separates the four
    // blocks.
    EXPECT_EQ(shown, "刘洋\r\n明天早上七点半在地铁站B口集合。\r\nThe recognition works\r\n名称。\t3.50"_t);
}

TEST(RecognizeValue, WhatTheOcrServiceAnswersDecides) {
    struct Case {
        const char* what;
        qltest::Reply ocr;
        size_t lines;  // for a recognition
        bool ok;
        Expected failure;
    } cases[] = {
        {"no text in the picture", Status(200, "OK", R"({"log_id": 1, "words_result_num": 0, "words_result": []})"), 0,
         true},
        // Lines count whatever the status they came with.
        {"lines under an error status", Status(500, "Internal Server Error", R"({"words_result": [{"words": "x"}]})"),
         1, true},
        {"error document",
         Status(200, "OK", R"({"error_code":110,"error_msg":"Access token invalid"})"),
         0,
         false,
         {ServiceStep::Recognition, "/rest/2.0/ocr/v1/general_basic", ServiceFailure::UnusableAnswer,
          RequestFailure::None, 0, "refused it: {\"error_code\":110"}},
        {"not the format",
         Status(200, "OK", "<html>busy</html>"),
         0,
         false,
         {ServiceStep::Recognition, "/rest/2.0/ocr/v1/general_basic", ServiceFailure::UnusableAnswer,
          RequestFailure::None, 0, "the answer is not the service's format: <html>busy</html>"}},
        {"empty answer",
         Status(200, "OK"),
         0,
         false,
         {ServiceStep::Recognition, "/rest/2.0/ocr/v1/general_basic", ServiceFailure::UnusableAnswer,
          RequestFailure::None, 0, "answered with an empty body"}},
        {"refused",
         Status(503, "Service Unavailable"),
         0,
         false,
         {ServiceStep::Recognition, "/rest/2.0/ocr/v1/general_basic", ServiceFailure::RequestFailed,
          RequestFailure::None, 503, "answered HTTP 503 Service Unavailable"}},
        {"never answers",
         kHang,
         0,
         false,
         {ServiceStep::Recognition, "/rest/2.0/ocr/v1/general_basic", ServiceFailure::RequestFailed,
          RequestFailure::TimedOut, 0, "timed out: no answer within 1 s"}},
    };
    // Each case gets its own server, so request counts and answers never carry over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answers a;
        a.ocr = c.ocr;
        Services services(a);
        const ServiceResult<Recognition> r =
            Recognize(services.Config(), "24.t", Picture::FromBytes(Bytes("pic", 3)), 4242);
        // The ASSERT ends the case on a mismatch, before value() or failure() is read.
        ASSERT_EQ(r.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.value().lines.size(), c.lines);
        } else {
            ExpectFailure(r.failure(), c.failure, services.Base());
            // The request is recorded (see the count below), and the timeout must be reported in
            // the FirstByte phase.
            if (c.failure.failure == RequestFailure::TimedOut)
                EXPECT_EQ(r.failure().outcome.phase, RequestPhase::FirstByte);
        }
        // There are two requests whatever the answer, because Recognize fetches no token and sends
        // nothing more after a failed OCR answer.
        EXPECT_EQ(services.Requests().size(), 2u);  // upload and OCR
    }
}

// A picture the host did not take is not recognised: the OCR service is never asked.
TEST(RecognizeValue, AFailedUploadEndsIt) {
    struct Case {
        const char* what;
        qltest::Reply upload;
        bool hostRuns;
        Expected failure;
    } cases[] = {
        {"refused",
         Status(500, "Internal Server Error"),
         true,
         {ServiceStep::Upload, "/uploadheadimg.php", ServiceFailure::RequestFailed, RequestFailure::None, 500,
          "the upload failed: answered HTTP 500 Internal Server Error"}},
        {"not found",
         Status(404, "Not Found"),
         true,
         {ServiceStep::Upload, "/uploadheadimg.php", ServiceFailure::RequestFailed, RequestFailure::None, 404,
          "the upload failed: answered HTTP 404 Not Found"}},
        {"never answers",
         kHang,
         true,
         {ServiceStep::Upload, "/uploadheadimg.php", ServiceFailure::RequestFailed, RequestFailure::TimedOut, 0,
          "the upload failed: timed out: no answer within 1 s"}},
        {"host down",
         Status(200, "OK"),
         false,
         {ServiceStep::Upload, "/uploadheadimg.php", ServiceFailure::RequestFailed, RequestFailure::Unreachable, 0,
          "the upload failed: cannot reach it ("}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answers a;
        a.upload = c.upload;
        Services services(a);
        ServiceConfig config = services.Config();
        // Only the image host moves to the closed port, and the OCR service still runs on the
        // recorder; the count of 0 below shows it was never asked.
        if (!c.hostRuns) config.ImageHostBase = Text(Closed());
        const ServiceResult<Recognition> r = Recognize(config, "24.t", Picture::FromBytes(Bytes("pic", 3)), 4242);
        ASSERT_FALSE(r.ok());
        // The expected address is built from the image host base, so in the "host down" case it
        // names the closed port.
        ExpectFailure(r.failure(), c.failure, config.ImageHostBase.str());
        // There is one request (the upload) while the host runs and none when it is down, so no
        // OCR request follows a failed upload.
        EXPECT_EQ(services.Requests().size(), c.hostRuns ? 1u : 0u);
        // The steps one by one: the upload's value is the hosted address, or this same failure.
        const ServiceResult<Text> uploaded = UploadPicture(config, Picture::FromBytes(Bytes("pic", 3)), 4242);
        ASSERT_FALSE(uploaded.ok());
        EXPECT_EQ(uploaded.failure().step, ServiceStep::Upload);
    }
    Services services{Answers{}};
    const ServiceResult<Text> uploaded = UploadPicture(services.Config(), Picture::FromBytes(Bytes("pic", 3)), 4242);
    ASSERT_TRUE(uploaded.ok());
    // On success the value is the hosted address: the image host base plus "/photo/<id>.png".
    EXPECT_EQ(uploaded.value(), Text(services.Base() + "/photo/4242.png"));
}

TEST(AccessTokenValue, FailuresNameTheTokenEndpoint) {
    struct Case {
        const char* what;
        qltest::Reply token;
        bool serviceRuns;
        Expected failure;
    } cases[] = {
        {"refused",
         Status(503, "Service Unavailable"),
         true,
         {ServiceStep::AccessToken, "/oauth/2.0/token", ServiceFailure::RequestFailed, RequestFailure::None, 503,
          "no access token: answered HTTP 503 Service Unavailable"}},
        {"not the format",
         Status(200, "OK", "<html>hello</html>"),
         true,
         {ServiceStep::AccessToken, "/oauth/2.0/token", ServiceFailure::UnusableAnswer, RequestFailure::None, 0,
          "no access token: the answer is not the service's format: <html>hello</html>"}},
        {"error document",
         Status(200, "OK", R"({"error":"invalid_client"})"),
         true,
         {ServiceStep::AccessToken, "/oauth/2.0/token", ServiceFailure::UnusableAnswer, RequestFailure::None, 0,
          "no access token: refused it: {\"error\":\"invalid_client\"}"}},
        {"never answers",
         kHang,
         true,
         {ServiceStep::AccessToken, "/oauth/2.0/token", ServiceFailure::RequestFailed, RequestFailure::TimedOut, 0,
          "no access token: timed out: no answer within 1 s"}},
        {"service down",
         Status(200, "OK"),
         false,
         {ServiceStep::AccessToken, "/oauth/2.0/token", ServiceFailure::RequestFailed, RequestFailure::Unreachable, 0,
          "no access token: cannot reach it ("}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answers a;
        a.token = c.token;
        Services services(a);
        ServiceConfig config = services.Config();
        // The token endpoint lives under the OCR service base, so moving that base to the closed
        // port makes the token request unreachable.
        if (!c.serviceRuns) config.OcrServiceBase = Text(Closed());
        const ServiceResult<Text> token = FetchAccessToken(config);
        ASSERT_FALSE(token.ok());
        ExpectFailure(token.failure(), c.failure, config.OcrServiceBase.str());
        // There is one token request while the service runs, so FetchAccessToken sends no second
        // one after a failure.
        EXPECT_EQ(services.Requests().size(), c.serviceRuns ? 1u : 0u);
    }
}

// The token is renewed once per request, and only where it must be: with no token, a token request
// comes first; when the service refuses the token (110 invalid, 111 expired), a token request and one
// retry follow. Anything else is sent as ever: one OCR request with the token in hand.
TEST(RecognizeRenewingToken, AFreshTokenOnlyWhereTheOldOneIsRefusedOrMissing) {
    // Codes 110 and 111 are the refusals that trigger renewal, while 282000 is an error that must
    // not.
    const std::string words = R"({"log_id": 1, "words_result_num": 1, "words_result": [{"words": "Hi"}]})";
    const std::string invalid = R"({"error_code": 110, "error_msg": "Access token invalid or no longer valid"})";
    const std::string expired = R"({"error_code":111,"error_msg":"Access token expired"})";
    const std::string internal = R"({"error_code": 282000, "error_msg": "internal error"})";
    const qltest::Reply freshToken = Status(200, "OK", R"({"access_token":"24.new","expires_in":1})");
    // The token endpoint answers 503 in the cases where no new token can be had.
    const qltest::Reply noToken = Status(503, "Service Unavailable");
    struct Case {
        const char* what;
        const char* token;              // the shared token before
        std::vector<std::string> ocr;   // the OCR service's answers in turn (the last one repeats)
        qltest::Reply tokenReply;       // the token endpoint's answer
        std::vector<std::string> wire;  // "token", or "ocr:" + the token sent
        bool recognised;
        ServiceStep failedStep;  // when not recognised
        // This is the token RecognizeRenewingToken hands back to keep, which is the old one when
        // no new one was obtained.
        const char* tokenAfter;
    } cases[] = {
        {"accepted", "24.old", {words}, freshToken, {"ocr:24.old"}, true, {}, "24.old"},
        {"invalid", "24.old", {invalid, words}, freshToken, {"ocr:24.old", "token", "ocr:24.new"}, true, {}, "24.new"},
        {"expired", "24.old", {expired, words}, freshToken, {"ocr:24.old", "token", "ocr:24.new"}, true, {}, "24.new"},
        {"refused again: no loop",
         "24.old",
         {invalid},
         freshToken,
         {"ocr:24.old", "token", "ocr:24.new"},
         false,
         ServiceStep::Recognition,
         "24.new"},
        {"another error", "24.old", {internal}, freshToken, {"ocr:24.old"}, false, ServiceStep::Recognition, "24.old"},
        {"none yet", "", {words}, freshToken, {"token", "ocr:24.new"}, true, {}, "24.new"},
        {"none yet, refused all the same",
         "",
         {invalid},
         freshToken,
         {"token", "ocr:24.new"},
         false,
         ServiceStep::Recognition,
         "24.new"},
        {"none yet, none to be had", "", {words}, noToken, {"token"}, false, ServiceStep::AccessToken, ""},
        {"refused, none to be had",
         "24.old",
         {invalid, words},
         noToken,
         {"ocr:24.old", "token"},
         false,
         ServiceStep::AccessToken,
         "24.old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This counts OCR requests across the handler's calls, and token requests do not advance
        // it.
        std::atomic<size_t> ocrCalls{0};
        qltest::RecordingServer server([&](const qltest::RecordedRequest& r) {
            if (r.requestLine.find(" /oauth/2.0/token?") != std::string::npos) return c.tokenReply;
            // ocrCalls++ yields the count before the increment, and min clamps it to the last
            // answer; with {invalid, words} the turns go 0, 1, 1 and so on. Every case must list
            // at least one OCR answer, or size() - 1 would wrap around.
            const size_t turn = std::min(ocrCalls++, c.ocr.size() - 1);
            return Status(200, "OK", c.ocr[turn]);
        });
        // No timeout is set here, unlike in Services::Config, since none of these servers hangs.
        const ServiceConfig config = qltest::ServicesAt(server.Base());
        const Text address(server.Base() + "/photo/4242.png");
        // The picture is already hosted at this address, so no upload appears on the wire. The
        // call returns the result together with the token to keep.
        const RenewedRecognition renewed = RecognizeRenewingToken(config, Text(c.token), address);
        const ServiceResult<Recognition>& r = renewed.result;
        ASSERT_EQ(r.ok(), c.recognised);
        if (!c.recognised) EXPECT_EQ(r.failure().step, c.failedStep);
        std::vector<std::string> wire;
        for (const qltest::RecordedRequest& q : server.Requests()) {
            if (q.requestLine.find(" /oauth/2.0/token?") != std::string::npos) {
                // The token request must be exactly a GET of AccessTokenUrl with the server base
                // cut off.
                EXPECT_EQ(q.requestLine,
                          "GET " + AccessTokenUrl(config).str().substr(server.Base().size()) + " HTTP/1.1");
                wire.push_back("token");
                continue;
            }
            const std::string prefix = "POST /rest/2.0/ocr/v1/general_basic?access_token=";
            ASSERT_EQ(q.requestLine.rfind(prefix, 0), 0u) << q.requestLine;
            // The token is what lies between the prefix and the 9 trailing characters " HTTP/1.1",
            // so "...access_token=24.new HTTP/1.1" gives "ocr:24.new".
            wire.push_back("ocr:" + q.requestLine.substr(prefix.size(), q.requestLine.size() - prefix.size() - 9));
            EXPECT_EQ(q.body, "url=" + address.str() + "&paragraph=true&location=true");
        }
        EXPECT_EQ(wire, c.wire);
        // After a failed renewal the old token stays, as "refused, none to be had" keeps "24.old",
        // and when there was none to start with it stays empty.
        EXPECT_EQ(renewed.accessToken, Text(c.tokenAfter));
    }
}

// Recognised and translated in one step: the direction from the text, mostly Chinese to English.
TEST(TranslateValue, DirectionFromTheText) {
    const struct {
        const char* utf8;
        TranslateDirection dir;
    } cases[] = {
        {"今天天气很好", ZhToEn},
        {"Open the file", EnToZh},
        {"我们用 Python 写代码", ZhToEn},
        {"Click 确定 to save the settings", EnToZh},
        {"文件 File", ZhToEn},
        {"12:30 — 2026", EnToZh},
        {"", EnToZh},
    };
    // The cases pin down mixed texts: "我们用 Python 写代码" and "文件 File" go Chinese to English, while
    // "Click 确定 to save the settings" goes English to Chinese. Texts with no Chinese at all, the
    // empty one included, also go English to Chinese.
    for (const auto& c : cases) EXPECT_EQ(DirectionForText(Text(c.utf8)), c.dir) << c.utf8;
}

TEST(TranslateValue, SegmentsOrAFailureNamingTheService) {
    {
        Services services{Answers{}};
        // With the default answers no token is fetched, as the single recorded request shows.
        const ServiceResult<Translation> t = Translate(services.Config(), ZhToEn, "你好"_t);
        ASSERT_TRUE(t.ok());
        // The segments come in the answer's order, one per trans_result entry.
        EXPECT_EQ(t.value().segments, (std::vector<Text>{"Hello.", "Bye"}));
        // Two segments for one line of source: one segment a line.
        EXPECT_EQ(ResultBoxPieces(t.value()), (std::vector<Text>{"Hello.", "\r\nBye"}));
        ASSERT_EQ(services.Requests().size(), 1u);
        // The body begins with the text as percent-encoded UTF-8 and the direction as
        // from=zh&to=en, and everything from appid on is left unchecked.
        EXPECT_EQ(services.Requests()[0].body.rfind("q=%E4%BD%A0%E5%A5%BD&from=zh&to=en&appid=", 0), 0u);
    }
    struct Case {
        const char* what;
        qltest::Reply translation;
        Expected failure;
    } cases[] = {
        {"refused",
         Status(500, "Internal Server Error"),
         {ServiceStep::Translation, "/api/trans/vip/translate", ServiceFailure::RequestFailed, RequestFailure::None,
          500, "answered HTTP 500 Internal Server Error"}},
        {"error document",
         Status(200, "OK", R"({"error_code":"54001","error_msg":"Invalid Sign"})"),
         {ServiceStep::Translation, "/api/trans/vip/translate", ServiceFailure::UnusableAnswer, RequestFailure::None, 0,
          "refused it: {\"error_code\":\"54001\""}},
        {"never answers",
         kHang,
         {ServiceStep::Translation, "/api/trans/vip/translate", ServiceFailure::RequestFailed, RequestFailure::TimedOut,
          0, "timed out: no answer within 1 s"}},
    };
    // Each failing case translates "hello" from English to Chinese against its own server, and the
    // failure must name the translator's path under that server's base.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answers a;
        a.translation = c.translation;
        Services services(a);
        const ServiceResult<Translation> t = Translate(services.Config(), EnToZh, "hello");
        ASSERT_FALSE(t.ok());
        ExpectFailure(t.failure(), c.failure, services.Base());
    }
}
