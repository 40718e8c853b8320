// The Qt adapter of the WebClient port: each GET is a request of its own on QNetworkAccessManager, with its
// own time-out; its answer is handed over from the event loop when the reply has ended or the time-out has
// expired. Nothing waits: Get returns at once.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <string>

#include "web/WebClient.h"

namespace vk {

class QtWebClient : public WebClient {
  public:
    explicit QtWebClient(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // Any HTTP status is a reply; redirections are not followed. The service out of reach, an address that
    // is not valid, or no reply ended within the time-out is a failure naming the URL and the reason. The
    // answer never comes inside Get; one that has not come when the client is destroyed never comes.
    void Get(const std::string& url, AnswerHandler onAnswer) override;

  private:
    QNetworkAccessManager manager_;
    std::chrono::milliseconds timeout_;
    // The receiver of every answer: destroyed before the manager, it takes the answers still on their way
    // with it.
    QObject answers_;
};

// The address that Get requests for url, whose bytes are Windows-1252 and carry no encoding of their own.
// Scheme and host stay as they are; in the path and query every byte that HTTP allows in a request target
// is sent unchanged ('&', '=', '/', ';', '%' before two hexadecimal digits, ...), and only the bytes it
// forbids become %XX of that byte: controls, space, '"', '#', '<', '>', '[', '\', ']', '^', '`', '{',
// '|', '}', a '%' that starts no %XX, and the bytes from 0x7F up. A '?' after the one that opens the query
// is sent as %3F as well: HTTP allows it, but not every server accepts it, and it decodes to the same value.
QUrl RequestUrl(const std::string& url);

}  // namespace vk
