// The adapter of the ProcessLauncher port: starts a program in the working directory with no shell between,
// in a session of its own so that it outlives the tool; its standard input and output are the null device,
// its error output is the tool's. The tool does not wait for it: the program's end is watched on the event
// loop (a process descriptor, or a poll once a second where the system has none) and its exit code reported.
#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "stats/ProcessLauncher.h"

namespace vk {

class QtProcessLauncher : public QObject, public ProcessLauncher {
    Q_OBJECT
  public:
    explicit QtProcessLauncher(QObject* parent = nullptr) : QObject(parent) {}
    void StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       ExitHandler onExit = {}) override;
};

// The FTP helper veltrask-ftp, which ships in the folder of the running program.
std::string FtpHelperPath();

}  // namespace vk
