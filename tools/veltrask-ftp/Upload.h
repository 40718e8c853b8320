// The transfers of veltrask-ftp: one libcurl session on the script's account that stores files under
// their own names in the account's login folder, in binary, over TLS when the server offers it.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FtpScript.h"

namespace vk::ftp {

// The bounds that keep a dead or stalled server from holding the helper.
struct Timeouts {
    std::chrono::seconds connect{30};       // TCP connection, TLS handshake, greeting and login
    std::chrono::seconds response{30};      // each reply of the server
    std::chrono::seconds lowSpeedTime{30};  // a transfer slower than 1 byte/s for this long is abandoned
    std::chrono::seconds total{600};        // one file, from start to end
};

struct UploadOutcome {
    bool sent = false;
    bool tls = false;         // the control connection was protected by TLS
    bool tryOthers = false;   // after a failure: the fault lies with this file, the next ones may go
    std::uint64_t bytes = 0;  // bytes sent
    std::string message;      // after a failure: what went wrong (may quote the server, never the password)
};

class FtpUploader {
  public:
    // caFile: a file of trusted certificates that replaces the system's (tests only); empty keeps them.
    // Throws std::runtime_error when libcurl cannot be set up.
    FtpUploader(const FtpScript& script, const Timeouts& timeouts, const std::string& caFile = {});
    ~FtpUploader();
    FtpUploader(const FtpUploader&) = delete;
    FtpUploader& operator=(const FtpUploader&) = delete;

    // Sends the file under its own name; the connection is kept for the next file.
    UploadOutcome Send(const std::filesystem::path& file);

  private:
    std::string Explain(CURLcode code, const char* detail, const std::string& name) const;

    CURL* curl_ = nullptr;
    char detail_[CURL_ERROR_SIZE] = {};
    std::string baseUrl_;  // "ftp://HOST:PORT/"
    std::string where_;    // "HOST port PORT", for messages
    std::string user_;
};

}  // namespace vk::ftp
