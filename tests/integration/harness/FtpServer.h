// A real FTP server for the tests: Debian's pyftpdlib, run by the system's own python3, on a free loopback
// port, with one account whose home is a fresh folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "harness/Process.h"

namespace vk::itest {

class FtpServer {
  public:
    // tls: the server demands TLS with a fresh self-signed certificate (CertFile()).
    FtpServer(const std::string& user, const std::string& password, bool tls = false);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int Port() const { return port_; }
    const std::filesystem::path& Root() const { return root_.Path(); }
    std::filesystem::path CertFile() const { return certs_.Path() / "server.pem"; }

  private:
    test::TempFolder root_;
    test::TempFolder certs_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = -1;
};

}  // namespace vk::itest
