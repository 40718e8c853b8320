#include "platform/QtConsoleServer.h"

#include <QFile>

#include "core/Errors.h"

namespace vk {

std::optional<StaticFile> QtConsoleFiles::Find(std::string_view path) const {
    if (path.size() < 2 || path.front() != '/') return std::nullopt;
    const std::string_view name = path.substr(1);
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

ConsoleHost::ConsoleHost(ConsoleBackend& backend, Options options)
    : console_(backend, hasher_, timers_, files_,
               Console::Setup{options.listen, options.publicUrl, options.accountFile}),
      server_(console_, options.limits) {
    // The address was checked to be loopback when it was read; the check is repeated where it matters.
    QHostAddress address;
    if (!IsLoopbackAddress(options.listen.host) ||
        !address.setAddress(QString::fromStdString(options.listen.host)) || !address.isLoopback())
        throw Failure("the console listens on a loopback address only, not " + options.listen.host);
    server_.Listen(address, options.listen.port, "the console");
    console_.SetListeningPort(server_.Port());
}

}  // namespace vk
