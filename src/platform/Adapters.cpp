#include "platform/Adapters.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <csignal>

#include "core/AtomicFile.h"
#include "localisation/Language.h"
#include "web/DeploymentAccess.h"

namespace vk {
namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

Adapters::Adapters()
    : store(ConfigDirectory() / "Fenmark.json"),
      profile(LanguageProfilePath()),
      deploymentPath(ConfigDirectory() / "deployment.ini") {
    IniProfileFile deploymentFile(deploymentPath);
    deployment = ReadDeployment(deploymentFile);
}

std::optional<std::string> Adapters::ExposureWarning() const {
    return DeploymentExposureWarning(deploymentPath, deployment);
}

void EndOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::filesystem::path LanguageFolder() {
    const std::filesystem::path programDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    std::error_code ec;
    return ChooseLanguageFolder(
        std::filesystem::current_path(ec),
        {(programDir / VELTRASK_INSTALLED_LANG).lexically_normal(), VELTRASK_PREFIX_LANG});
}

}  // namespace vk
