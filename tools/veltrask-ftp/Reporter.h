// Everything veltrask-ftp prints goes through here, and the password never leaves: any occurrence of it
// in a message (a server's reply could echo it) is masked, and control bytes are shown as "?".
#pragma once

#include <string>

namespace vk::ftp {

class Reporter {
  public:
    explicit Reporter(std::string secret = {}) : secret_(std::move(secret)) {}
    // Replaces the secret to mask from now on (empty: nothing is masked).
    void SetSecret(std::string secret) { secret_ = std::move(secret); }
    // One line on standard output.
    void Info(const std::string& text) const;
    // One line on standard error, after "veltrask-ftp: ".
    void Error(const std::string& text) const;

  private:
    std::string Masked(std::string text) const;
    std::string secret_;
};

}  // namespace vk::ftp
