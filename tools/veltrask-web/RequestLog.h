// The request log of veltrask-web: one line per request, written and flushed at once, safe to call from
// the server's worker threads.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace vk::web {

class RequestLog {
  public:
    // Logs to the given stream, which the caller keeps open.
    explicit RequestLog(std::FILE* stream) : stream_(stream) {}

    // Writes "<method> <target>" as one line. Control bytes of the target are written as %XX, so that one
    // request always stays one line; every other byte is written as received.
    void Write(const std::string& method, const std::string& target);

  private:
    std::mutex mutex_;
    std::FILE* stream_;
};

}  // namespace vk::web
