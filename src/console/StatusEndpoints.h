// The health and metrics endpoint as a handler of the HTTP layer: GET /healthz and GET /metrics from
// what the tool's status board answers, 404 for anything else. It answers at once and keeps no state.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/HttpHandler.h"

namespace vk::http {

class StatusEndpoints : public Handler {
  public:
    struct Answer {
        int status = 200;
        std::string contentType;
        std::string body;
    };
    using Source = std::function<Answer()>;

    StatusEndpoints(Source health, Source metrics)
        : health_(std::move(health)), metrics_(std::move(metrics)) {}
    void Handle(const Request& request, const Client& client, std::shared_ptr<Responder> responder) override;

  private:
    Source health_;
    Source metrics_;
};

}  // namespace vk::http
