// veltrask-web: the reference statistics and advertising web service of the tool. It answers the
// availability check "/ping.php", takes the round notifications "/stats.php" (kept in memory and, when
// asked, in a file) and lists the latest on "/notifications.html", and serves the advert page "/pub.html",
// logging every request target as it arrived.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Notifications.h"
#include "Options.h"
#include "Probe.h"
#include "RequestLog.h"
#include "WebhookSink.h"

namespace {

using vk::web::Options;

constexpr std::chrono::milliseconds kProbeTimeout{2000};

const char kAdvertPage[] =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><title>Veltrask BF2142</title></head>\n"
    "<body><h1>Veltrask BF2142</h1>\n"
    "<p>Round statistics and server administration for BF2142.</p></body></html>\n";

// The query of a raw request target: everything after the first '?'.
std::string RawQuery(const std::string& target) {
    const std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

void AnswerPing(const Options& options, const httplib::Request& request, httplib::Response& response) {
    if (options.pingStatus) {
        response.status = *options.pingStatus;
        response.set_content(options.pingReply.value_or(""), "text/plain");
        return;
    }
    if (options.pingReply) {
        response.set_content(*options.pingReply, "text/plain");
        return;
    }
    const auto target = vk::web::ParsePingQuery(RawQuery(request.target));
    if (!target) {
        response.status = 400;
        response.set_content("expected ip=IP&port=PORT", "text/plain");
        return;
    }
    const bool online = vk::web::IsReachable(target->ip, target->port, kProbeTimeout);
    response.set_content(online ? "ONLINE" : "OFFLINE", "text/plain");
}

void AnswerStats(vk::web::NotificationBook& book, const httplib::Request& request,
                 httplib::Response& response) {
    // The tool sends the MD5 digest of the server name and discards the reply.
    const std::string digest = request.get_param_value("svr");
    if (!vk::web::IsServerDigest(digest)) {
        response.status = 400;
        response.set_content("expected svr=HEX", "text/plain");
        return;
    }
    if (!book.Record(std::time(nullptr), digest)) {
        std::fprintf(stderr, "veltrask-web: cannot write the notifications file\n");
    }
    response.set_content("OK", "text/plain");
}

// A webhook post: with a secret, its signature must match; its events are kept and logged.
void AnswerWebhook(const Options& options, vk::web::WebhookBook& book, vk::web::RequestLog& log,
                   const httplib::Request& request, httplib::Response& response) {
    if (!options.webhookSecret.empty() &&
        !vk::web::SignatureMatches(options.webhookSecret, request.body,
                                   request.get_header_value("X-Veltrask-Signature"))) {
        response.status = 401;
        response.set_content("bad signature", "text/plain");
        return;
    }
    const auto events = vk::web::PostedEvents(request.body);
    if (!events) {
        response.status = 400;
        response.set_content("expected {\"events\": [...]} or {\"content\": \"...\"}", "text/plain");
        return;
    }
    const bool json = request.body.find("\"events\"") != std::string::npos;
    for (const std::string& e : book.Record(*events, json))
        log.Write("WEBHOOK", e);
    response.set_content("OK", "text/plain");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = vk::web::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "veltrask-web: %s\n%s", error.what(), vk::web::UsageText().c_str());
        return 2;
    }
    if (!options.webhookSecretFile.empty()) {
        std::ifstream in(options.webhookSecretFile, std::ios::binary);
        std::getline(in, options.webhookSecret);
        if (!options.webhookSecret.empty() && options.webhookSecret.back() == '\r')
            options.webhookSecret.pop_back();
        if (options.webhookSecret.empty()) {
            std::fprintf(stderr, "veltrask-web: no webhook secret in %s\n",
                         options.webhookSecretFile.c_str());
            return 2;
        }
    }

    std::FILE* logStream = stdout;
    if (!options.logFile.empty()) {
        logStream = std::fopen(options.logFile.c_str(), "a");
        if (logStream == nullptr) {
            std::perror(("veltrask-web: " + options.logFile).c_str());
            return 1;
        }
    }
    vk::web::RequestLog log(logStream);

    vk::web::NotificationBook notifications;
    vk::web::WebhookBook webhookEvents;
    if (!options.notificationsFile.empty()) {
        try {
            if (const std::size_t skipped = notifications.OpenFile(options.notificationsFile)) {
                std::fprintf(stderr, "veltrask-web: %zu lines of %s are not notifications; skipped\n",
                             skipped, options.notificationsFile.c_str());
            }
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "veltrask-web: %s\n", error.what());
            return 1;
        }
    }

    // SIGINT and SIGTERM are taken by sigwait below; every thread started from here on inherits the mask.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    // One request per connection, and a short wait for a request to arrive: a stop signal then ends the
    // service at once instead of after an idle keep-alive connection has timed out.
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(2, 0);
    // The library's default also sets SO_REUSEPORT, which would let a second service share a busy port.
    server.set_socket_options([](socket_t fd) {
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_pre_routing_handler([&log](const httplib::Request& request, httplib::Response&) {
        log.Write(request.method, request.target);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(R"(/ping\.php)", [&options](const httplib::Request& request, httplib::Response& response) {
        AnswerPing(options, request, response);
    });
    server.Get(R"(/stats\.php)",
               [&notifications](const httplib::Request& request, httplib::Response& response) {
                   AnswerStats(notifications, request, response);
               });
    server.Get(R"(/notifications\.html)", [&notifications, &webhookEvents](const httplib::Request&,
                                                                           httplib::Response& response) {
        response.set_content(vk::web::NotificationPage(notifications.Latest(), webhookEvents.Latest()),
                             "text/html; charset=utf-8");
    });
    server.Post(R"(/webhook)", [&options, &webhookEvents, &log](const httplib::Request& request,
                                                                httplib::Response& response) {
        AnswerWebhook(options, webhookEvents, log, request, response);
    });
    server.Get(R"(/pub\.html)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kAdvertPage, "text/html; charset=utf-8");
    });

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.host);
    } else if (!server.bind_to_port(options.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "veltrask-web: cannot listen on %s port %d\n", options.host.c_str(),
                     options.port);
        return 1;
    }
    std::printf("listening on %d\n", port);
    std::fflush(stdout);

    std::thread listener([&server] {
        server.listen_after_bind();
        // Wakes the main thread should the server end without a stop signal.
        kill(getpid(), SIGTERM);
    });
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    listener.join();
    if (logStream != stdout) std::fclose(logStream);
    return 0;
}
