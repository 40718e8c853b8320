// Hands received RCON bytes to the line buffers reply by reply. TCP cuts the server's replies wherever it
// likes: a large player list reaches the tool in several reads, and two replies can share one read. The
// line buffers never join a chunk to an earlier line, so a cut inside a row would leave a fragment line whose
// first field is no player id, and a reply that follows the 0x04 ending the previous one in the same read
// would start with that byte. The assembler cuts the stream only after a 0x04 (the end of a reply) or a line
// break, and holds back a tail that has neither until more bytes arrive or the caller flushes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

class ReplyAssembler {
  public:
    // How long a socket waits for the rest of a held tail before handing it on as it is.
    static constexpr int kTailWaitMs = 250;

    // Adds received bytes; returns the chunks that are complete now, in order: each reply up to and
    // including its 0x04, then whatever ends with a line break. Bytes after the last of these are held.
    std::vector<std::string> Push(std::string_view bytes);
    bool HasTail() const { return !tail_.empty(); }
    // The held bytes, given up (for a tail that stays incomplete, or a connection that ends).
    std::string TakeTail();

  private:
    std::string tail_;
};

}  // namespace vk
