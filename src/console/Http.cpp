/*
 * Turns the bytes of one connection into requests, and an answer into bytes. Feed appends to one
 * buffer; Next looks for the blank line that ends a head, has ParseHead check it and store it in
 * head_, then waits for the announced body before handing the request out. start_ marks the
 * consumed front of the buffer, scanned_ how far the search went. Fail sets errorStatus_, after
 * which Feed ignores bytes and Next keeps reporting the error, since where a next request begins
 * can no longer be known. Small helpers read percent-encoding, query values and cookies.
 */
#include "console/Http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vk::http {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsTokenChar(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Compares exactly, which finds a header in any case as sent because ParseHead stores names
// through Lower.
std::optional<std::string> Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return std::nullopt;
}

const char* ReasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Content";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

const char* const kContentSecurityPolicy =
    "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

// Appends without looking for a header already there, so a caller that set one of these itself
// would send it twice.
Response& WithSecurityHeaders(Response& response, const char* cacheControl) {
    response.With("Cache-Control", cacheControl)
        .With("Content-Security-Policy", kContentSecurityPolicy)
        .With("X-Content-Type-Options", "nosniff")
        .With("X-Frame-Options", "DENY")
        .With("Referrer-Policy", "no-referrer");
    return response;
}

Response ErrorResponse(int status, std::string_view message) {
    Response r;
    r.status = status;
    std::string body = "{\"error\":\"";
    for (const char c : message) {
        if (c == '"' || c == '\\') body += '\\';
        body += c;
    }
    body += "\"}";
    r.body = std::move(body);
    r.With("Content-Type", "application/json; charset=utf-8");
    return WithSecurityHeaders(r);
}

std::string Serialize(const Response& response, bool withoutLength) {
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonOf(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (!withoutLength) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

RequestParser::Result RequestParser::Fail(int status) {
    errorStatus_ = status;
    return Result::Error;
}

void RequestParser::Feed(std::string_view bytes) {
    if (errorStatus_) return;
    // The requests already taken are dropped once they are at least half of the buffer: each byte is moved
    // a bounded number of times, however many requests a chunk holds.
    if (start_ > 0 && start_ >= buffer_.size() - start_) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

// Works in two steps so that a head is parsed once even if its body comes in many pieces: while
// head_ is set, a call goes straight to the length check.
RequestParser::Result RequestParser::Next(Request& request) {
    if (errorStatus_) return Result::Error;
    if (!head_) {
        // Blank lines before a request are tolerated (a client's CRLF after a body).
        while (scanned_ == 0 && start_ + 1 < buffer_.size() && buffer_[start_] == '\r' &&
               buffer_[start_ + 1] == '\n')
            start_ += 2;
        const std::string_view held = std::string_view(buffer_).substr(start_);
        // The end of the head is looked for only in what came since the last look (with the three bytes
        // before it, which may begin the blank line).
        const std::size_t found = held.find("\r\n\r\n", scanned_ > 3 ? scanned_ - 3 : 0);
        if (found == std::string_view::npos) {
            // With 10 bytes held and no blank line, the next search starts at 7, so a terminator
            // split between two chunks is still found.
            scanned_ = held.size();
            if (held.size() > maxBytes_) return Fail(431);
            return Result::NeedMore;
        }
        // The terminator may arrive in the same chunk that passes the limit, so the head's length
        // is tested here too.
        if (found + 4 > maxBytes_) return Fail(431);
        const Result parsed = ParseHead(held.substr(0, found));
        if (parsed == Result::Error) return parsed;
        headBytes_ = found + 4;
    }
    const std::string_view held = std::string_view(buffer_).substr(start_);
    // start_ has not moved yet, so the head's bytes still lie before the body; headBytes_ skips
    // them.
    if (held.size() < headBytes_ + bodyBytes_) return Result::NeedMore;
    Request r = std::move(*head_);
    // Moving from the optional leaves it engaged; without the reset the next call would skip the
    // search for a new head.
    head_.reset();
    r.body = std::string(held.substr(headBytes_, bodyBytes_));
    start_ += headBytes_ + bodyBytes_;
    scanned_ = 0;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    request = std::move(r);
    return Result::Complete;
}

// Copies what it keeps into strings, since head is a view into buffer_, which Feed may shift or
// reallocate before the body is whole. Complete here means that the head alone is accepted.
RequestParser::Result RequestParser::ParseHead(std::string_view head) {
    const std::size_t headEnd = head.size();
    Request r;
    // npos when the request has no header lines: substr then takes the whole head and the header
    // loop does not run.
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    // Exactly two spaces are accepted: "GET /a b HTTP/1.1" has three and gets 400.
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0 ||
        requestLine.find(' ', sp2 + 1) != std::string_view::npos)
        return Fail(400);
    r.method = std::string(requestLine.substr(0, sp1));
    r.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    const std::string_view version = requestLine.substr(sp2 + 1);
    if (!std::all_of(r.method.begin(), r.method.end(), [](unsigned char c) { return IsTokenChar(c); }))
        return Fail(400);
    if (r.target.empty() || r.target.front() != '/') return Fail(400);
    for (unsigned char c : r.target)
        if (c <= 0x20 || c >= 0x7f) return Fail(400);
    if (version == "HTTP/1.0") {
        r.keepAlive = false;
    } else if (version != "HTTP/1.1") {
        return Fail(version.starts_with("HTTP/") ? 505 : 400);
    }
    const std::size_t question = r.target.find('?');
    r.path = r.target.substr(0, question);
    if (question != std::string::npos) r.query = r.target.substr(question + 1);

    while (lineEnd != std::string_view::npos) {
        const std::size_t lineStart = lineEnd + 2;
        lineEnd = head.find("\r\n", lineStart);
        const std::string_view line =
            head.substr(lineStart, lineEnd == std::string_view::npos ? lineEnd : lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return Fail(400);
        const std::string_view name = line.substr(0, colon);
        // A blank is not a token character, so "Host : x" and an indented continuation line with a
        // colon in it fail here.
        if (!std::all_of(name.begin(), name.end(), [](unsigned char c) { return IsTokenChar(c); }))
            return Fail(400);
        // Also turns away a lone CR or LF, which the search for line ends by the pair does not
        // split on.
        for (unsigned char c : line.substr(colon + 1))
            if ((c < 0x20 && c != '\t') || c == 0x7f) return Fail(400);
        r.headers.emplace_back(Lower(name), std::string(Trim(line.substr(colon + 1))));
    }

    // One Host, no body framing but Content-Length (RFC 9112: a second Host is a bad request).
    if (std::count_if(r.headers.begin(), r.headers.end(), [](const auto& h) { return h.first == "host"; }) >
        1)
        return Fail(400);
    // A body's end is found by Content-Length alone; a chunked body would otherwise be read as the
    // next request.
    if (r.Header("transfer-encoding")) return Fail(501);
    std::size_t length = 0;
    bool lengthSeen = false;
    for (const auto& [name, value] : r.headers) {
        if (name != "content-length") continue;
        std::size_t n = 0;
        // from_chars takes no plus sign and reports overflow, and the end test refuses trailing
        // text: "+5", "5, 5" and a number too large for size_t all get 400.
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || error != std::errc() || end != value.data() + value.size()) return Fail(400);
        // Equal repeats pass; two different lengths would leave the body's end open to two
        // readings.
        if (lengthSeen && n != length) return Fail(400);
        length = n;
        lengthSeen = true;
    }
    // The first test keeps the sum from wrapping for a huge length. With a limit of 65536 and a
    // head of 96 bytes, a body of 65436 fits and one of 65437 gets 413.
    if (length > maxBytes_ || headEnd + 4 + length > maxBytes_) return Fail(413);
    if (const auto connection = r.Header("connection")) {
        const std::string value = Lower(*connection);
        if (value.find("close") != std::string::npos) r.keepAlive = false;
        if (value.find("keep-alive") != std::string::npos) r.keepAlive = true;
    }
    bodyBytes_ = length;
    head_ = std::move(r);
    return Result::Complete;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" passes with i = 0 and size 3, "%4" does not.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        // A pair without "=" matches by its whole text and gives an empty value. The name is
        // compared undecoded, and the first match decides even if its value does not decode.
        if (pair.substr(0, eq) == name) {
            std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
            // Done before decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a b+c".
            std::replace(value.begin(), value.end(), '+', ' ');
            return PercentDecode(value);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        const std::string_view pair = Trim(header.substr(0, semi));
        const std::size_t eq = pair.find('=');
        // Unlike in a query, a piece without "=" is skipped, and the value is returned undecoded.
        if (eq != std::string_view::npos && Trim(pair.substr(0, eq)) == name)
            return std::string(Trim(pair.substr(eq + 1)));
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return std::nullopt;
}

}  // namespace vk::http
