// The vehicle scan finds the lines to hand over in one pass over the receive buffer instead of one search
// per name. This compares it, on many generated buffers, with the plain rule it stands for: for each
// forbidden name in scan order, FindLine over the buffer, hand the line over through the request holder,
// delete it; tick after tick until nothing is found.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "autokick/ForbiddenTable.h"
#include "controller/Controller.h"
#include "core/Text.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using Lines = std::vector<std::string>;

const std::string kMessage = "M";

// The commands the plain rule sends for a buffer holding chunk; request is the request holder's text,
// carried from one buffer to the next.
Lines PlainScan(const std::string& chunk, std::string& request) {
    LineBuffer buffer;
    buffer.AppendChunk(chunk);
    Lines sent;
    for (bool found = true; found;) {
        found = false;
        for (VehicleCategory category : ScanCategories()) {
            if (category == VehicleCategory::Tourelle) continue;  // left allowed below
            for (std::string_view name : VehicleNames(category)) {
                const std::size_t index = buffer.FindLine(name);
                if (index == 0) continue;
                found = true;
                const std::string text = ReplaceAll(buffer.LineAt(index), "\t", "####");
                if (text != request) {
                    request = text;
                    std::string id = FieldAt(SplitFields(text, "####"), 0);
                    if (!id.empty() && static_cast<unsigned char>(id[0]) >= '0') {
                        std::erase_if(id, [](char c) { return c == '\r' || c == '\n' || c == '\''; });
                        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) {
                            sent.push_back("\x02 bf2cc sendplayerchat " + id + " '\xA7" + "3" + kMessage +
                                           "'\n");
                            sent.push_back("\x02  kick  " + id + " '" + kMessage + "'\n");
                        }
                    }
                }
                buffer.DeleteLine(index);
            }
        }
    }
    return sent;
}

// A line of tokens that meet, overlap and cut the vehicle names, with an id or something else first.
std::string GeneratedLine(std::mt19937& random) {
    static const std::vector<std::string> tokens{
        "as_tank", "us_tank", "eu_fav", "static_av", "static_aa", "as_pod_drop",      "eu_titan_playtest",
        "as_at",   "us_ag",   "as_",    "_tank",     "static_",   "as_as_tank",       "us_heavy_mech",
        "_",       "__",      "tank",   "x",         "eu_apc",    "static_static_aa", "as_tan",
        "Player",  "0",       "1",      " ",         "eu_soldier"};
    static const std::vector<std::string> firsts{"3", "12", "007", "A", " 4", "#5", "", "9'9"};
    std::string line = firsts[random() % firsts.size()];
    const int count = static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
        line += random() % 3 == 0 ? "\t" : "";
        line += tokens[random() % tokens.size()];
    }
    return line;
}

TEST(ScanSearch, HandsOverWhatASearchPerNameWould) {
    test::Rig rig;
    test::EditSettings(rig.controller, [](Settings& s) {
        s.annonce = kMessage;
        s.autokick = true;
        s.conquest = true;
        for (std::string_view base : CategoryBaseNames())
            s.Flag(base) = true;
        // One category allowed and the commander post too: the marks must leave its names alone.
        s.Flag(BaseName(VehicleCategory::Tourelle)) = false;
        s.Flag(BaseName(VehicleCategory::Commandant)) = false;
    });
    rig.ConnectAndLogIn();
    // The mode comes with a poll's list; then wait for the next poll, which clears the buffer.
    rig.rcon.Receive(test::ServerInfoRow().Mode("gpm_cq").Reply());
    rig.rcon.Receive(test::PlayerListReply({test::PlayerRow("1", "Ann")}));
    ASSERT_TRUE(rig.live.Server());
    ASSERT_EQ(rig.live.Server()->gameMode, "gpm_cq");
    const auto polled = [&rig] {
        for (const std::string& w : rig.TakeWritten()) {
            if (w.find("bf2cc pl") != std::string::npos) return true;
        }
        return false;
    };
    for (int ms = 0; ms < 2000 && !polled(); ++ms)
        rig.clock.Advance(1);

    std::mt19937 random(27);
    std::string request;
    int handedOver = 0;
    for (int buffer = 0; buffer < 300; ++buffer) {
        std::string chunk;
        const int lines = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < lines; ++i)
            chunk += GeneratedLine(random) + (random() % 2 ? "\r\n" : "\n");
        const Lines expected = PlainScan(chunk, request);
        rig.rcon.Receive(chunk);
        rig.clock.Advance(100);  // twenty scan ticks: more than any buffer here needs
        Lines sent;
        for (const std::string& w : rig.TakeWritten()) {
            if (w.find("sendplayerchat") != std::string::npos || w.find("  kick  ") != std::string::npos)
                sent.push_back(w);
        }
        ASSERT_EQ(sent, expected) << "buffer: " << chunk;
        handedOver += static_cast<int>(expected.size());
        rig.clock.Advance(1900);  // the next poll clears the buffer
    }
    // The generated buffers did make the scan act, often.
    EXPECT_GT(handedOver, 100);
}

}  // namespace
}  // namespace vk
