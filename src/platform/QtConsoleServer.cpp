#include "platform/QtConsoleServer.h"

#include <QDateTime>
#include <QFile>

#include "core/Errors.h"

namespace vk {

std::optional<StaticFile> QtConsoleFiles::Find(std::string_view path) const {
    if (path.size() < 2 || path.front() != '/') return std::nullopt;
    const std::string_view name = path.substr(1);
    // A slash is not among the allowed characters, so only names directly in the folder match:
    // "/app.js" opens ":/console/app.js", while "/a/b.js" and "/App.js" find nothing.
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return std::nullopt;
    }
    QFile file(":/console/" + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    std::string type = "application/octet-stream";
    if (name.ends_with(".html")) type = "text/html; charset=utf-8";
    if (name.ends_with(".js")) type = "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) type = "text/css; charset=utf-8";
    if (name.ends_with(".svg")) type = "image/svg+xml";
    return StaticFile{type, bytes.toStdString()};
}

// What runs on the console's thread, made and destroyed there.
struct ConsoleHost::Parts {
    QtTimers timers;
    QtPasswordHasher hasher;
    QtConsoleFiles files;
    Console console;
    QtHttpServer server;
    Parts(ConsoleBackend& backend, const Options& options)
        : console(backend, hasher, timers, files,
                  Console::Setup{options.listen, options.publicUrl, options.accountFile, RandomHex,
                                 [] { return QDateTime::currentSecsSinceEpoch(); }, options.require2fa}),
          server(console, options.limits) {
        // The address was checked to be loopback when it was read; the check is repeated where it matters.
        QHostAddress address;
        if (!IsLoopbackAddress(options.listen.host) ||
            !address.setAddress(QString::fromStdString(options.listen.host)) || !address.isLoopback())
            throw Failure("the console listens on a loopback address only, not " + options.listen.host);
        server.Listen(address, options.listen.port, "the console");
        console.SetListeningPort(server.Port());
    }
};

ConsoleHost::ConsoleHost(ConsoleBackend& backend, Options options) : thread_("console") {
    relay_ = std::make_unique<BackendRelay>(backend, PosterTo(&toolSide_), thread_.Poster());
    try {
        thread_.RunHere([&] {
            parts_ = std::make_unique<Parts>(*relay_, options);
            port_ = parts_->server.Port();
        });
    } catch (...) {
        relay_->Close();
        throw;
    }
}

ConsoleHost::~ConsoleHost() {
    // A call of the console's that waits on this thread fails at once, so the console's thread is free to
    // take its parts down.
    relay_->Close();
    thread_.RunHere([this] { parts_.reset(); });
}

}  // namespace vk
