// The Qt adapter of the WebClient port: one GET through QNetworkAccessManager that waits in a nested event
// loop, so that timers and sockets keep being served until the reply has ended or the time-out expires.
#pragma once

#include <QNetworkAccessManager>
#include <QUrl>
#include <chrono>
#include <string>

#include "web/WebClient.h"

namespace vk {

class QtWebClient : public WebClient {
  public:
    explicit QtWebClient(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // Any HTTP status is a reply; redirections are not followed. Throws Failure, naming the URL and the
    // reason, when the service cannot be reached or no reply has ended within the time-out. A second Get
    // made from a handler that runs while this one waits is served by a request of its own.
    HttpReply Get(const std::string& url) override;

  private:
    QNetworkAccessManager manager_;
    std::chrono::milliseconds timeout_;
};

// The address that Get requests for url, whose bytes are Windows-1252 and carry no encoding of their own.
// Scheme and host stay as they are; in the path and query every byte that HTTP allows in a request target
// is sent unchanged ('&', '=', '/', ';', '%' before two hexadecimal digits, ...), and only the bytes it
// forbids become %XX of that byte: controls, space, '"', '#', '<', '>', '[', '\', ']', '^', '`', '{',
// '|', '}', a '%' that starts no %XX, and the bytes from 0x7F up. A '?' after the one that opens the query
// is sent as %3F as well: HTTP allows it, but not every server accepts it, and it decodes to the same value.
QUrl RequestUrl(const std::string& url);

}  // namespace vk
