/*
 * Complete chunks leave tail_ in stream order, and the bytes after them wait there for the next
 * Push or TakeTail.
 */
#include "rcon/ReplyAssembler.h"

namespace vk {

std::vector<std::string> ReplyAssembler::Push(std::string_view bytes) {
    tail_.append(bytes);
    std::vector<std::string> chunks;
    std::size_t start = 0;
    for (std::size_t end = tail_.find('\x04'); end != std::string::npos; end = tail_.find('\x04', start)) {
        chunks.push_back(tail_.substr(start, end + 1 - start));
        start = end + 1;
    }
    const std::size_t lastBreak = tail_.find_last_of("\r\n");
    // A break before start has already left inside a reply: "a\nb\x04c" gives one chunk and holds
    // "c".
    if (lastBreak != std::string::npos && lastBreak >= start) {
        chunks.push_back(tail_.substr(start, lastBreak + 1 - start));
        start = lastBreak + 1;
    }
    tail_.erase(0, start);
    return chunks;
}

std::string ReplyAssembler::TakeTail() {
    std::string tail;
    tail.swap(tail_);
    return tail;
}

}  // namespace vk
