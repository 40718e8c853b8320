// The Qt adapter of the WebClient port.
#include "platform/QtWebClient.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "core/Cp1252.h"
#include "core/Errors.h"

namespace vk {
namespace {

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The characters that RFC 3986 allows in a path or query, '%' aside: unreserved, sub-delims, ':', '@',
// '/' and '?'.
bool IsAllowedInTarget(unsigned char c) {
    static constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/?";
    return (c < 0x80 && std::isalnum(c)) || kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// A network-level failure: the service was not reached or the transfer broke off. Errors above this range
// describe an HTTP reply that did arrive.
bool IsTransportError(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

QUrl RequestUrl(const std::string& url) {
    static const char kHex[] = "0123456789ABCDEF";
    // The target starts at the first '/', '?' or '#' after the authority.
    const std::size_t schemeEnd = url.find("://");
    const std::size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const std::size_t targetStart = std::min(url.find_first_of("/?#", authorityStart), url.size());

    QByteArray encoded(url.data(), static_cast<qsizetype>(targetStart));
    bool inQuery = false;
    for (std::size_t i = targetStart; i < url.size(); ++i) {
        const auto byte = static_cast<unsigned char>(url[i]);
        const bool escape =
            byte == '%' && i + 2 < url.size() && IsHexDigit(url[i + 1]) && IsHexDigit(url[i + 2]);
        // A '?' inside the query is legal HTTP, but the reference service's HTTP library rejects the
        // request; %3F decodes to the same value everywhere.
        const bool secondMark = byte == '?' && inQuery;
        inQuery = inQuery || byte == '?';
        if (escape || (IsAllowedInTarget(byte) && !secondMark)) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QtWebClient::QtWebClient(std::chrono::milliseconds timeout) : timeout_(timeout) {}

HttpReply QtWebClient::Get(const std::string& url) {
    const QUrl address = RequestUrl(url);
    if (!address.isValid()) {
        throw Failure("GET " + url + " failed: not a valid address (" +
                      Utf8ToCp1252(address.errorString().toStdString()) + ")");
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(manager_.get(request));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&timedOut, &reply] {
        timedOut = true;
        reply->abort();  // emits finished, which ends the loop
    });
    timer.start(timeout_);
    if (!reply->isFinished()) loop.exec();
    timer.stop();

    if (timedOut) {
        throw Failure("GET " + url + " failed: no reply within " + std::to_string(timeout_.count()) + " ms");
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (IsTransportError(reply->error()) || !status.isValid()) {
        throw Failure("GET " + url + " failed: " + Utf8ToCp1252(reply->errorString().toStdString()));
    }
    const QByteArray body = reply->readAll();
    return HttpReply{status.toInt(), std::string(body.constData(), static_cast<std::size_t>(body.size()))};
}

}  // namespace vk
