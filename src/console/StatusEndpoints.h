// The health and metrics endpoint as a handler of the HTTP layer: GET /healthz and GET /metrics from
// what the tool's status board answers, 404 for anything else. The board lives on the controller's thread
// and the endpoint on the HTTP layer's: a source is asked for its answer and gives it later.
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
    // Asked for the answer; calls back with it (on the endpoint's thread).
    using Source = std::function<void(std::function<void(Answer)>)>;

    StatusEndpoints(Source health, Source metrics)
        : health_(std::move(health)), metrics_(std::move(metrics)) {}
    void Handle(const Request& request, const Client& client, std::shared_ptr<Responder> responder) override;

  private:
    Source health_;
    Source metrics_;
};

}  // namespace vk::http
