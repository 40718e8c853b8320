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

http::StatusEndpoints::Answer AnswerOf(const StatusAnswer& answer) {
    return {answer.status, answer.contentType, answer.body};
}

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

QtStatusServer::QtStatusServer(const StatusBoard& board, RequestLimits limits)
    : board_(board),
      endpoints_([this] { return AnswerOf(board_.Health()); }, [this] { return AnswerOf(board_.Metrics()); }),
      http_(endpoints_, LimitsOf(limits)) {}

void QtStatusServer::Listen(const ListenAddress& at) {
    http_.Listen(at.address, at.port, "status requests");
}

quint16 QtStatusServer::Port() const {
    return http_.Port();
}

}  // namespace vk
