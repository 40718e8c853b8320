// The console's HTTP/1.1 in plain bytes: a request parser that a socket adapter feeds as bytes arrive (with
// the console's size limit), the request and answer as values, and the answer's bytes. No socket here, so
// the parser can be fuzzed and tested alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk::http {

struct Request {
    std::string method;                                        // GET, POST, ...
    std::string target;                                        // as sent: /api/journal?limit=5
    std::string path;                                          // the target up to "?", not decoded
    std::string query;                                         // after "?", not decoded
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values trimmed
    std::string body;
    bool keepAlive = true;

    // The first header of that (lower-case) name; none when absent.
    std::optional<std::string> Header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Not sent: the request came from a logged-in session, so its connection may stay idle longer.
    bool authenticated = false;

    Response& With(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

// The headers every answer of the console carries, errors included: no caching, the content security
// policy, no sniffing, no framing, no referrer.
Response& WithSecurityHeaders(Response& response, const char* cacheControl = "no-store");
// A JSON error answer {"error": message} with the security headers.
Response ErrorResponse(int status, std::string_view message);
extern const char* const kContentSecurityPolicy;

// The reason phrase of a status code ("OK", "Not Found", ...).
const char* ReasonOf(int status);

// The whole answer: status line, the given headers, Content-Length (unless withoutLength: a stream whose
// body ends with the connection) and the body.
std::string Serialize(const Response& response, bool withoutLength = false);

// Reads requests from the bytes of one connection. Feed it what arrives; Next gives each complete request
// in turn. A request (head and body together) longer than maxBytes, or malformed, is an error with the
// status to answer before the connection is closed. The work is linear in the bytes fed: each byte is
// looked at once for the end of its head, and consumed requests are dropped from the front only once they
// make up half of what is held.
class RequestParser {
  public:
    static constexpr std::size_t kMaxBytes = 64 * 1024;

    explicit RequestParser(std::size_t maxBytes = kMaxBytes) : maxBytes_(maxBytes) {}

    void Feed(std::string_view bytes);

    enum class Result { NeedMore, Complete, Error };
    // Complete: request holds the next request and its bytes are consumed. Error: errorStatus says what
    // to answer (400, 413, 431, 501, 505); the parser stays in error.
    Result Next(Request& request);
    int ErrorStatus() const { return errorStatus_; }
    // Bytes received and not yet part of a complete request.
    std::size_t Pending() const { return buffer_.size() - start_; }
    std::size_t MaxBytes() const { return maxBytes_; }

  private:
    Result Fail(int status);
    // The head without its blank line: head_ and bodyBytes_, or an error.
    Result ParseHead(std::string_view head);
    std::size_t maxBytes_;
    std::string buffer_;
    std::size_t start_ = 0;        // where the next request begins in buffer_
    std::size_t scanned_ = 0;      // how far from start_ the end of the head was looked for
    std::optional<Request> head_;  // a head read whole, its body still awaited
    std::size_t headBytes_ = 0;    // with its blank line
    std::size_t bodyBytes_ = 0;
    int errorStatus_ = 0;
};

// %XX decoded (and nothing else); none when a % is not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text);
// The value of name among the query's name=value pairs, decoded ("+" is a space); none when absent.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);
// The value of a cookie of the Cookie header; none when absent.
std::optional<std::string> CookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace vk::http
