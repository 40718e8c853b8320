/*
 * Sends webhook posts through Qt's network access and reports how each ended as a status number, 0
 * for no answer, and an optional retry delay. A timer owned by the reply aborts it when time runs
 * out, and that abort arrives through the same finished handler as a normal answer. HMAC-SHA256
 * signing is a separate function without state.
 */
#include "platform/QtWebhookPoster.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <optional>

#include "core/Cp1252.h"

namespace vk {
namespace {

// Retry-After as a number of seconds; an HTTP date or anything else is none.
std::optional<int> RetryAfterSeconds(const QByteArray& value) {
    // " 30 " gives 30, while "-5" and an absent header give none.
    bool ok = false;
    const int seconds = value.trimmed().toInt(&ok);
    return ok && seconds >= 0 ? std::optional<int>(seconds) : std::nullopt;
}

QByteArray Bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtWebhookPoster::QtWebhookPoster(int timeoutMs, QObject* parent) : QObject(parent), timeoutMs_(timeoutMs) {}

QtWebhookPoster::~QtWebhookPoster() {
    for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>()) {
        // Disconnecting comes first because abort emits finished, which would otherwise call done
        // during destruction.
        reply->disconnect(this);
        reply->abort();
    }
}

void QtWebhookPoster::Post(const std::string& url, const std::vector<WebhookHeader>& headers,
                           const std::string& body, Done done) {
    QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    for (const WebhookHeader& h : headers)
        request.setRawHeader(Bytes(h.name), Bytes(h.value));
    QNetworkReply* reply = network_.post(request, Bytes(body));
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    timer->start(timeoutMs_);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply aborted after its status line arrived still counts as unanswered, so done gets
        // 0.
        const bool answered = status.isValid() && reply->error() != QNetworkReply::OperationCanceledError;
        done(answered ? status.toInt() : 0, RetryAfterSeconds(reply->rawHeader("Retry-After")));
    });
}

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
    return QMessageAuthenticationCode::hash(Bytes(message), Bytes(key), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace vk
