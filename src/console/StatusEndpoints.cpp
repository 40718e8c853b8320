/*
 * Passes GET requests for two fixed paths to their sources, with a callback that keeps the
 * responder alive until the answer comes; other requests get an empty 404 at once.
 */
#include "console/StatusEndpoints.h"

namespace vk::http {

void StatusEndpoints::Handle(const Request& request, const Client&, std::shared_ptr<Responder> responder) {
    const auto answer = [responder](Answer a) {
        Response r;
        r.status = a.status;
        r.body = std::move(a.body);
        r.With("Content-Type", a.contentType);
        responder->Respond(r);
    };
    if (request.method == "GET" && request.path == "/healthz") return health_(answer);
    if (request.method == "GET" && request.path == "/metrics") return metrics_(answer);
    answer({404, "application/x-empty", {}});
}

}  // namespace vk::http
