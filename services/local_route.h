// The program reaches its local services only when they are the user's own: over their Unix socket in the
// user's runtime folder where it is there, else over 127.0.0.1 to a server the kernel says is the user's.
// Another user listening on the port first (while the user's services are down) gets nothing: no key
// pair, no picture, no text. The address stays the compiled-in one in the settings and the history.
#pragma once

#include <string>

#include "web/request_limits.h"
#include "web/text.h"

namespace ql {

// True for the compiled-in address of the local services (compared as given: another spelling of
// loopback is an address the user chose, and is asked as it is).
bool IsLocalServicesBase(const Text& base);

// $XDG_RUNTIME_DIR/qinglan/local-services.sock when the runtime folder is a folder of this user's alone;
// empty where it is unset or not.
std::string LocalServicesSocketPath();

// The user's socket of the services when it is there: a socket of this user's in a folder of this user's
// that nobody else may change; empty otherwise.
std::string OwnLocalServicesSocket();

// How a request to an address under `base` goes: to the local services' address, the user's own alone
// (over their socket when it is there); any other address as it is.
ServerRoute RouteFor(const Text& base);

// True when the user's own services answer: a connection to their socket, or to 127.0.0.1:port where
// the listening socket is the user's, is accepted now.
bool OwnLocalServicesAnswer(int port);  // the socket counts for the default port alone

}  // namespace ql
