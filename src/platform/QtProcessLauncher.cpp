#include "platform/QtProcessLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace vk {

void QtProcessLauncher::StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList args;
    for (const std::string& a : arguments)
        args << QFile::decodeName(QByteArray::fromStdString(a));
    QProcess process;
    process.setProgram(QFile::decodeName(QByteArray::fromStdString(program)));
    process.setArguments(args);
    process.setWorkingDirectory(QDir::currentPath());
    // The helper's output must not mix with the tool's own (the headless front end speaks on standard
    // output); its error output stays where the tool's goes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.startDetached();
}

std::string FtpHelperPath() {
    return QFile::encodeName(QCoreApplication::applicationDirPath() + "/veltrask-ftp").toStdString();
}

}  // namespace vk
