// The request log of veltrask-web.
#include "RequestLog.h"

namespace vk::web {

void RequestLog::Write(const std::string& method, const std::string& target) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string line = method + ' ';
    for (unsigned char byte : target) {
        // A tab, byte 0x09, is logged as "%09": the high four bits give the first digit, the low
        // four the second.
        if (byte < 0x20 || byte == 0x7F) {
            line += '%';
            line += kHex[byte >> 4];
            line += kHex[byte & 0x0F];
        } else {
            line += static_cast<char>(byte);
        }
    }
    line += '\n';
    // Taken only once the line is complete, so threads wait just for the write and flush.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
}

}  // namespace vk::web
