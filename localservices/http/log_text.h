// Texts from requests as the services' log writes them: one line each, nothing a terminal acts on, no
// secret of a query.
#pragma once

#include <string>
#include <string_view>

namespace ql::localsvc {

// Control characters and bytes past ASCII as escapes: "\n", "\r", "\t", "\\" and "\xNN" for the others
// (ESC is "\x1b"), so that a request can neither begin a line of its own in the log nor drive the
// terminal that shows it.
std::string EscapeForLog(std::string_view text);

// A decoded request path with the values of client_secret, access_token and sign replaced by "…",
// wherever they are (a client may send its query with "%3F" for "?", so that the path carries it),
// then escaped as above.
std::string LoggedPath(std::string_view decodedPath);

}  // namespace ql::localsvc
