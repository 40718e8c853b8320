// Fuzz target: server replies cut into chunks reach the receive buffer, and after each chunk the
// server-information check picks a line and ApplyServerInfo parses it into the panel; then a poll.
// Properties: only a line holding a game mode is applied, and the same line twice applies once; the state
// code goes on before the panel, once per applied line; no panel text, server name or game mode holds a tab
// or a line break; the poll empties the buffer and sends sendable command lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/Chunks.h"
#include "common/CommandLines.h"
#include "common/Language.h"
#include "common/Property.h"
#include "core/Events.h"
#include "core/Text.h"
#include "rcon/ServerMonitor.h"
#include "rcon/Wire.h"

namespace vk::fuzz {
namespace {

void RequirePlain(std::string_view text, std::string_view what) {
    Require(text.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos, what, text);
}

// Checks each applied line's event as it is raised: its state code went on first, once.
class AppliedEvents : public EventSink {
  public:
    explicit AppliedEvents(const int& states) : states_(states) {}
    void Raise(Event event) override {
        const auto* info = std::get_if<ev::ServerInfoApplied>(&event);
        if (info == nullptr) return;
        ++panels;
        Require(states_ == panels, "each applied line hands on its state once");
        const PanelTexts& panel = info->panel;
        RequirePlain(panel.title, "the panel title is one plain text");
        for (const auto* side : {&panel.left, &panel.right}) {
            for (const std::string& text : *side)
                RequirePlain(text, "a panel line is one plain text");
        }
        RequirePlain(panel.bottomLeft, "the bottom left is one plain text");
        RequirePlain(panel.bottomRight, "the bottom right is one plain text");
    }
    int panels = 0;

  private:
    const int& states_;
};

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk::fuzz;
    const ChunkedInput input = CutIntoChunks(data, size);
    vk::LineBuffer receive(vk::kReceiveBufferLimit);
    CheckedCommands commands;
    int states = 0;
    AppliedEvents events(states);
    const int& panels = events.panels;
    vk::ServerMonitor monitor(receive, commands, TestLanguage(), events, {[&](std::string_view state) {
                                  Require(states == panels, "the state code goes on before its panel");
                                  ++states;
                                  RequirePlain(state, "the state code is one plain field");
                              }});

    for (std::string_view chunk : input.chunks) {
        receive.AppendChunk(chunk);
        const std::string line = receive.LineAt(receive.FindLine(vk::wire::kServerInfoMarker));
        const int before = panels;
        monitor.ServerInfoCheck();
        if (panels != before) {
            Require(vk::ContainsNoCase(line, vk::wire::kGameModePrefix),
                    "only a line with a game mode applies", line);
            RequirePlain(monitor.Info().serverName, "the server name is one plain text");
            RequirePlain(monitor.Info().gameMode, "the game mode is one plain text");
            monitor.ServerInfoCheck();
            Require(panels == before + 1, "the same line twice applies once", line);
        }
    }

    monitor.PollerTick();
    Require(receive.Empty(), "a poll empties the receive buffer");
    Require(commands.lines.size() == 2, "a poll sends two requests");
    return 0;
}
