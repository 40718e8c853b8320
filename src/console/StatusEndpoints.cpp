#include "console/StatusEndpoints.h"

namespace vk::http {

void StatusEndpoints::Handle(const Request& request, const Client&, std::shared_ptr<Responder> responder) {
    Answer answer{404, "application/x-empty", {}};
    if (request.method == "GET" && request.path == "/healthz") answer = health_();
    if (request.method == "GET" && request.path == "/metrics") answer = metrics_();
    Response r;
    r.status = answer.status;
    r.body = std::move(answer.body);
    r.With("Content-Type", answer.contentType);
    responder->Respond(r);
}

}  // namespace vk::http
