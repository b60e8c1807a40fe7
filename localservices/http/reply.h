// A request as the services' handlers see it, and their answer, free of any HTTP library.
#pragma once

#include <functional>
#include <string>

namespace ql::localsvc {

struct Request {
    std::string query;        // the target after "?", still encoded
    std::string body;         // read whole, within the server's limit
    std::string contentType;  // as the client sent it (a multipart one with its boundary)
    std::string match;        // the route pattern's first group, if it has one
    // Whether the client has closed its connection (and so will not read the answer); never null.
    std::function<bool()> clientGone = [] { return false; };
};

struct Reply {
    int status = 200;
    std::string contentType = "application/json;charset=utf-8";
    std::string body;
};

}  // namespace ql::localsvc
