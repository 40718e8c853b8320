// The Qt adapter of the WebClient port.
#include "platform/QtWebClient.h"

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

void QtWebClient::Get(const std::string& url, AnswerHandler onAnswer) {
    const QUrl address = RequestUrl(url);
    if (!address.isValid()) {
        HttpAnswer answer;
        answer.failure = "GET " + url + " failed: not a valid address (" +
                         Utf8ToCp1252(address.errorString().toStdString()) + ")";
        QTimer::singleShot(
            0, &answers_, [answer = std::move(answer), onAnswer = std::move(onAnswer)] { onAnswer(answer); });
        return;
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply* reply = manager_.get(request);
    // The time-out lives with the reply: an abort ends the reply, which hands over the failure.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    QObject::connect(
        reply, &QNetworkReply::finished, &answers_,
        [this, reply, timer, timedOut, url, onAnswer = std::move(onAnswer)] {
            timer->stop();
            reply->deleteLater();
            HttpAnswer answer;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (*timedOut) {
                answer.failure =
                    "GET " + url + " failed: no reply within " + std::to_string(timeout_.count()) + " ms";
            } else if (IsTransportError(reply->error()) || !status.isValid()) {
                answer.failure =
                    "GET " + url + " failed: " + Utf8ToCp1252(reply->errorString().toStdString());
            } else {
                const QByteArray body = reply->readAll();
                answer.reply = HttpReply{
                    status.toInt(), std::string(body.constData(), static_cast<std::size_t>(body.size()))};
            }
            onAnswer(answer);
        },
        Qt::SingleShotConnection);
    timer->start(timeout_);
}

}  // namespace vk
