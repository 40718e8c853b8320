// The port of an HTTP GET whose answer comes later: Get returns at once, and the answer is handed over
// once, from the event loop, when the transfer has ended. Nothing waits inside a handler for it; the caller
// continues its work from the answer. (A test's fake may answer inside Get, to show re-entrancy.)
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vk {

struct HttpReply {
    int status = 0;    // the HTTP status code
    std::string body;  // the body's bytes
};

// How one GET ended: a reply (any HTTP status), or the service could not be reached (name lookup,
// connection, time-out), with the reason naming the URL.
struct HttpAnswer {
    std::optional<HttpReply> reply;
    std::string failure;
};

class WebClient {
  public:
    using AnswerHandler = std::function<void(const HttpAnswer& answer)>;
    virtual ~WebClient() = default;
    // Starts one GET of url (used as it stands, no encoding added); onAnswer is called once with how it
    // ended.
    virtual void Get(const std::string& url, AnswerHandler onAnswer) = 0;
};

}  // namespace vk
