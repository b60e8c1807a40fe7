// A request as the services' handlers see it, and their answer, free of any HTTP library.
#pragma once

#include <string>

namespace ql::localsvc {

struct Request {
    std::string query;        // the target after "?", still encoded
    std::string body;         // read whole, within the server's limit
    std::string contentType;  // as the client sent it (a multipart one with its boundary)
    std::string match;        // the route pattern's first group, if it has one
};

struct Reply {
    int status = 200;
    std::string contentType = "application/json;charset=utf-8";
    std::string body;
};

}  // namespace ql::localsvc
