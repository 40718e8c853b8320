// The webhook's HTTP client in production: Qt's network access, one request per post, never waited for
// (its answer arrives through the event loop), each aborted when no answer came within 5 s.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <functional>
#include <string>
#include <string_view>

#include "observe/StatusBoard.h"
#include "observe/Webhook.h"
#include "platform/QtTimers.h"
#include "settings/Settings.h"

namespace vk {

class QtWebhookPoster : public QObject, public WebhookPoster {
    Q_OBJECT
  public:
    explicit QtWebhookPoster(int timeoutMs = 5000, QObject* parent = nullptr);
    // A request still under way is abandoned without its answer.
    ~QtWebhookPoster() override;
    void Post(const std::string& url, const std::vector<WebhookHeader>& headers, const std::string& body,
              Done done) override;

  private:
    int timeoutMs_;
    QNetworkAccessManager network_;
};

// Lower-case hex of HMAC-SHA256(key, message).
std::string HmacSha256Hex(std::string_view key, std::string_view message);

}  // namespace vk
