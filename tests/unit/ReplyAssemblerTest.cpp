/*
 * Feeds reply bytes to a ReplyAssembler in pieces and checks which chunks come out and what stays
 * behind as the tail. A table of short reads pins down the cut points; then a long player list,
 * split at many sizes, goes through the assembler into a LineBuffer. Each case and each size gets
 * a fresh assembler, because an unfinished line is carried from one Push to the next.
 */
#include <gtest/gtest.h>

#include "core/Text.h"
#include "rcon/ReplyAssembler.h"

namespace vk {
namespace {

using Chunks = std::vector<std::string>;

TEST(ReplyAssembler, CutsAfterEachReplyEndAndAfterTheLastLineBreak) {
    struct Case {
        std::vector<std::string> reads;
        Chunks chunks;
        std::string tail;
    };
    // In the second case "ro" has no line break yet, so it is held back and comes out joined to
    // the next read as "row2\r\x04". In the last case a read ending in \r is released at once,
    // without waiting for a \n.
    const std::vector<Case> cases{
        {{"si\n\x04row1\rrow2\r\x04"}, {"si\n\x04", "row1\rrow2\r\x04"}, ""},
        {{"row1\rro", "w2\r\x04"}, {"row1\r", "row2\r\x04"}, ""},
        {{"### Battlefield\n### Digest seed: Ab", "CdEfGhIjKlMnOp\n", "\n"},
         {"### Battlefield\n", "### Digest seed: AbCdEfGhIjKlMnOp\n", "\n"},
         ""},
        {{"\x04"}, {"\x04"}, ""},
        {{"no end yet"}, {}, "no end yet"},
        {{"a\r\n", "b"}, {"a\r\n"}, "b"},
        {{"a\r", "\nb\n"}, {"a\r", "\nb\n"}, ""},
    };
    for (const Case& c : cases) {
        ReplyAssembler assembler;
        Chunks chunks;
        for (const std::string& read : c.reads) {
            for (std::string& chunk : assembler.Push(read))
                chunks.push_back(std::move(chunk));
        }
        EXPECT_EQ(chunks, c.chunks) << c.reads.front();
        EXPECT_EQ(assembler.TakeTail(), c.tail);
        // Holds only after TakeTail, which must empty the assembler: in the "no end yet" case the
        // text is held until that call.
        EXPECT_FALSE(assembler.HasTail());
    }
}

TEST(ReplyAssembler, EveryPlayerRowOfACutReplyReachesTheBufferWhole) {
    const std::string si = "7.2\t1\tgpm_cq\tmods/bf2142\n\x04";
    std::string pl;
    for (int id = 0; id < 20; ++id)
        pl += std::to_string(id) + "\tPlayer\t" + std::string(60, 'x') + "\tas_tank\r";
    pl += "\x04";
    const std::string stream = si + pl;
    // Sizes run 1, 8, 15 and so on, which shifts the cuts through the rows; staying below the full
    // length guarantees at least one cut.
    for (std::size_t size = 1; size < stream.size(); size += 7) {
        ReplyAssembler assembler;
        LineBuffer buffer;
        for (std::size_t at = 0; at < stream.size(); at += size) {
            for (const std::string& chunk : assembler.Push(std::string_view(stream).substr(at, size))) {
                buffer.AppendChunk(chunk);
            }
        }
        ASSERT_FALSE(assembler.HasTail());
        int rows = 0;
        for (std::size_t i = 0; i < buffer.Count(); ++i) {
            const std::string line = buffer.LineAt(i);
            if (line.find("as_tank") == std::string::npos) continue;
            // Ids were written in ascending order from 0, so the count of rows found so far is
            // also the next expected id.
            EXPECT_EQ(line, std::to_string(rows) + "\tPlayer\t" + std::string(60, 'x') + "\tas_tank") << size;
            ++rows;
        }
        EXPECT_EQ(rows, 20) << size;
    }
}

}  // namespace
}  // namespace vk
