/*
 * Runs a Python FTP server as a child process for as long as the object lives. The constructor
 * builds the command line, then blocks until the child prints its port, so the server is listening
 * once a test holds the object.
 */
#include "harness/FtpServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace vk::itest {

FtpServer::FtpServer(const std::string& user, const std::string& password, bool tls)
    : root_("ftp-root"), certs_("ftp-cert") {
    std::vector<std::string> args = {"/usr/bin/python3", VELTRASK_FTP_SERVER_SCRIPT, root_.Path().string(),
                                     user, password};
    if (tls) {
        args.push_back("--tls");
        args.push_back(CertFile().string());
    }
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{args, {}, {}, {}});
    port_ = ReadListeningPort(*process_);
    EXPECT_GT(port_, 0) << "the FTP server did not start (is python3-pyftpdlib installed?)";
}

FtpServer::~FtpServer() {
    // A child still running after five seconds is killed by Stop.
    process_->Stop(SIGTERM, std::chrono::seconds(5));
}

}  // namespace vk::itest
