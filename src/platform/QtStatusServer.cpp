#include "platform/QtStatusServer.h"

#include <charconv>
#include <stdexcept>

#include "core/ListenOption.h"

namespace vk {

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string::npos) return std::nullopt;
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt;  // an IPv6 address goes in brackets
    }
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535)
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(host))) return std::nullopt;
    return ListenAddress{address, static_cast<quint16>(port)};
}

std::optional<ListenAddress> StatusListenOption(int argc, char** argv) {
    return ListenOption<ListenAddress>(argc, argv, "--status-listen", [](const std::string& value) {
        auto address = ParseListenAddress(value);
        if (!address)
            throw std::invalid_argument("--status-listen wants an IP address and a port, ADDR:PORT, not \"" +
                                        value + "\"");
        return *address;
    });
}

namespace {

http::Limits LimitsOf(const RequestLimits& limits) {
    http::Limits l;
    l.maxRequestBytes = static_cast<std::size_t>(limits.maxRequestBytes);
    l.requestMs = limits.maxRequestMs;
    l.idleMs = limits.maxRequestMs;
    l.maxConnections = limits.maxConnections;
    l.answerTooLarge = false;
    return l;
}

}  // namespace

struct QtStatusServer::Parts {
    http::StatusEndpoints endpoints;
    QtHttpServer http;
    Parts(http::StatusEndpoints::Source health, http::StatusEndpoints::Source metrics,
          const RequestLimits& limits)
        : endpoints(std::move(health), std::move(metrics)), http(endpoints, LimitsOf(limits)) {}
};

QtStatusServer::QtStatusServer(const StatusBoard& board, RequestLimits limits)
    : board_(board), limits_(limits), thread_("status") {
    const auto toBoard = PosterTo(&boardSide_);
    const auto back = thread_.Poster();
    // The board's answer made on its thread, handed back to the endpoint's.
    const auto source = [this, toBoard, back](StatusAnswer (StatusBoard::*read)() const) {
        return [this, toBoard, back, read](std::function<void(http::StatusEndpoints::Answer)> reply) {
            toBoard([this, back, read, reply = std::move(reply)] {
                const StatusAnswer a = (board_.*read)();
                back([reply, answer = http::StatusEndpoints::Answer{a.status, a.contentType, a.body}] {
                    reply(answer);
                });
            });
        };
    };
    thread_.RunHere([&] {
        parts_ =
            std::make_unique<Parts>(source(&StatusBoard::Health), source(&StatusBoard::Metrics), limits_);
    });
}

QtStatusServer::~QtStatusServer() {
    thread_.RunHere([this] { parts_.reset(); });
}

void QtStatusServer::Listen(const ListenAddress& at) {
    thread_.RunHere([&] {
        parts_->http.Listen(at.address, at.port, "status requests");
        port_ = parts_->http.Port();
    });
}

}  // namespace vk
