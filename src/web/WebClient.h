// The port of a synchronous HTTP GET that keeps the event loop turning while it waits: other handlers may
// run before it returns.
#pragma once

#include <string>

namespace vk {

struct HttpReply {
    int status = 0;    // the HTTP status code
    std::string body;  // the body's bytes
};

class WebClient {
  public:
    virtual ~WebClient() = default;
    // Performs one GET of url (used as it stands, no encoding added). Throws Failure when the service
    // cannot be reached (name lookup, connection, time-out); any HTTP status is a reply.
    virtual HttpReply Get(const std::string& url) = 0;
};

}  // namespace vk
