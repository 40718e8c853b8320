// The tool's entry point: the windowed front end, its Qt adapters and the event loop. "--headless" hands
// over to veltrask-headless (beside this program), which replaces this process, so a supervisor sees one
// process and a machine without a desktop never loads the windows' libraries.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/ConsoleConfig.h"
#include "host/QtHost.h"
#include "platform/Adapters.h"
#include "platform/QtProcessLauncher.h"
#include "platform/QtStatusServer.h"
#include "ui/GuiFrontEnd.h"
#include "ui/JournalWindow.h"
#include "ui/ToolIcon.h"

namespace {

struct Options {
    // --status-listen ADDR:PORT: the health and metrics endpoint.
    std::optional<vk::ListenAddress> statusListen;
    // --console-listen ADDR:PORT: the browser console (loopback only).
    std::optional<vk::ConsoleListen> consoleListen;
    std::string journal;   // empty: the default journal file
    std::string capture;   // empty: no capture of the RCON session
    std::string registry;  // empty: deployment.ini's [registry] file, or the default
};

// The program's own options ("--status-listen ADDR:PORT", "--console-listen ADDR:PORT", "--journal FILE",
// "--capture FILE", "--registry FILE"); any other argument is left to Qt. Throws on a malformed value (a
// console address that is not loopback among them, with the reason).
Options ParseOptions(int argc, char** argv) {
    Options o;
    o.statusListen = vk::StatusListenOption(argc, argv);
    o.consoleListen = vk::ConsoleListenOption(argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string* value = std::strcmp(argv[i], "--journal") == 0    ? &o.journal
                             : std::strcmp(argv[i], "--capture") == 0  ? &o.capture
                             : std::strcmp(argv[i], "--registry") == 0 ? &o.registry
                                                                       : nullptr;
        if (!value) continue;
        if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " wants a file");
        *value = argv[++i];
    }
    return o;
}

int RunGui(int argc, char** argv) {
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // wanted by the embedded web view
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    QApplication::setWindowIcon(vk::ToolIcon());
    // The tool ends by Quit, by closing the main window or by a signal, never because a box closed while
    // the other windows were in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    vk::EndOnSignals(app);
    try {
        vk::ToolDescription description = vk::DescribeFromEnvironment();
        description.journal = options.journal;
        description.registry = options.registry;
        description.controller = {vk::FtpHelperPath(), false, vk::LanguageFolder()};
        vk::QtHost host(description, {options.capture, options.statusListen, options.consoleListen});
        vk::GuiFrontEnd gui(
            description,
            [&host](vk::OperatorView& view, vk::LanguageFileDialog& dialog) {
                return host.Ports(view, dialog);
            },
            QSystemTrayIcon::isSystemTrayAvailable());
        QObject::connect(&gui.MainWindow(), &vk::TForm1::Closed, &app, &QCoreApplication::quit);
        vk::JournalWindow journalWindow(description.JournalPath());
        gui.Assembled().EnforcementJournal().SetListener(
            [&journalWindow](const vk::JournalRecord& record) { journalWindow.Add(record); });
        QObject::connect(&gui.MainWindow(), &vk::TForm1::JournalRequested, &journalWindow,
                         &vk::JournalWindow::Open);
        gui.MainWindow().SetJournalWindow(journalWindow);
        gui.Start();
        host.Serve(gui.Assembled());
        return QApplication::exec();
    } catch (const std::exception& e) {
        // An error outside any handler is reported and ends the program.
        vk::ModalBoxes().ErrorReport(e.what());
        return 1;
    }
}

// Replaces this process with veltrask-headless from the same folder, with the other arguments.
int ExecHeadless(int argc, char** argv) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string program =
        (error ? std::filesystem::path(argv[0]).parent_path() : self.parent_path()) / "veltrask-headless";
    std::vector<char*> args{const_cast<char*>(program.c_str())};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") != 0) args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    std::printf("error: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The replay of a captured session runs without windows: the headless program plays it.
        if (std::strcmp(argv[i], "--headless") == 0 || std::strcmp(argv[i], "--replay") == 0)
            return ExecHeadless(argc, argv);
    }
    return RunGui(argc, argv);
}
