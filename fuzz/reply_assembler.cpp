// Fuzz target: the reply assembler fed a byte stream cut at arbitrary points, its chunks handed on to a line
// buffer as the RCON link does. Properties: no byte is lost, added or reordered; every chunk ends with 0x04
// or a line break and holds 0x04 only as its last byte; the held tail holds neither; and the lines that
// reach the buffer are the same whatever the cuts, so no row of a reply is ever split.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Chunks.h"
#include "common/Property.h"
#include "core/Text.h"
#include "rcon/ReplyAssembler.h"

namespace vk::fuzz {
namespace {

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

// The pieces of a stream cut at every line break (dropped) and after every 0x04 (kept), empty ones left out:
// the lines a buffer must receive when no row is split.
std::vector<std::string> ExpectedLines(std::string_view stream) {
    std::vector<std::string> lines;
    std::string piece;
    for (char c : stream) {
        if (IsBreak(c)) {
            if (!piece.empty()) lines.push_back(piece);
            piece.clear();
            continue;
        }
        piece.push_back(c);
        if (c == '\x04') {
            lines.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) lines.push_back(piece);
    return lines;
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk::fuzz;
    const ChunkedInput input = CutIntoChunks(data, size);
    vk::ReplyAssembler assembler;
    vk::LineBuffer buffer;
    std::string passed;
    std::size_t pushed = 0;
    for (std::string_view read : input.chunks) {
        for (const std::string& chunk : assembler.Push(read)) {
            Require(!chunk.empty(), "a chunk is never empty");
            const char last = chunk.back();
            Require(last == '\x04' || IsBreak(last), "a chunk ends with 0x04 or a line break", chunk);
            Require(chunk.find('\x04') == chunk.size() - 1 || chunk.find('\x04') == std::string::npos,
                    "a chunk holds 0x04 only as its last byte", chunk);
            buffer.AppendChunk(chunk);
            passed += chunk;
        }
        pushed += read.size();
        Require(assembler.HasTail() == (passed.size() < pushed), "HasTail tells whether bytes are held");
    }
    const std::string tail = assembler.TakeTail();
    Require(!assembler.HasTail(), "a taken tail leaves nothing held");
    Require(tail.find_first_of(std::string_view("\x04\r\n", 3)) == std::string::npos,
            "the held tail holds no reply end and no line break", tail);
    Require(passed + tail == input.payload, "the chunks and the tail give back the stream byte for byte",
            input.payload);
    if (!tail.empty()) buffer.AppendChunk(tail);

    std::vector<std::string> lines;
    for (std::size_t i = 0; i < buffer.Count(); ++i) {
        std::string line = buffer.LineAt(i);
        if (line.size() >= vk::kLineReadLimit) return 0;  // a long line reads shortened: nothing to compare
        if (!line.empty()) lines.push_back(std::move(line));
    }
    Require(lines == ExpectedLines(input.payload), "the buffer gets every row whole, whatever the cuts",
            input.payload);
    return 0;
}
