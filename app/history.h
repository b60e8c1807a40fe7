// The history log ImgCode.log in the run directory: one line per chosen picture, newest first, GBK.
// A character of a file name that GBK has no place for is written \u{hex} (its code point), a byte of a
// name that is not UTF-8 \x{hex}, a backslash \\ (Utf8ToGbkEscaped; UnescapeGbk reads it back).
#pragma once

#include "state/data_folder.h"

#include <cstdint>
#include <functional>
#include <string>

#include "web/text.h"

namespace ql {

inline constexpr char kHistoryLogName[] = "ImgCode.log";

std::string HistoryLogPath();  // DataDirectory() + "/ImgCode.log"

// Makes a write past the file-size limit (RLIMIT_FSIZE) fail as a write (EFBIG) instead of killing the
// process with SIGXFSZ. Called once at start.
void IgnoreFileSizeSignal();

// The picture's file name as logged: the bytes after the last "/" of the path; the whole path when it
// holds none.
Text FileNameOfPath(const Text& path);

// The line of a chosen picture added at the log's front. LogSnapshot := the log's content (empty when
// missing or unreadable); LogEntry := fileName + "-->" + uploadId + CR LF; the log becomes runStamp + "|"
// + LogEntry + LogSnapshot.
// Several programs may add lines at once: the reading and the writing happen under an exclusive lock
// on the log (flock), so no line is lost. The new content is written beside the log and renamed over
// it (ReplaceFileContent), so a failed write leaves the old log whole. Returns the empty string when
// the line was added (or the user made the log read-only, which is kept); otherwise one line in UTF-8
// saying that the log was not updated and why.
std::string RecordHistory(const Text& runStamp, const Text& fileName, int32_t uploadId);

// Tests: replaces the writer RecordHistory uses (nullptr restores ReplaceFileContent).
using HistoryWriter = std::function<bool(const std::string& path, const std::string& content)>;
void SetHistoryWriter(HistoryWriter writer);

}  // namespace ql
