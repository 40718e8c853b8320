/*
 * Lets a test drive one subsystem alone: command lines are framed and recorded, and errors from
 * handlers are gathered as texts.
 */
#include "support/PartsRig.h"

#include <exception>
#include <utility>

#include "core/Errors.h"
#include "rcon/Wire.h"

namespace vk::test {

SendResult SentCommands::SendCommand(std::string_view commandText) {
    attempts.push_back(wire::FrameCommand(commandText));
    if (result == SendResult::Sent) sent.push_back(attempts.back());
    return result;
}

std::vector<std::string> SentCommands::Take() {
    std::vector<std::string> out;
    out.swap(sent);
    return out;
}

PartsRig::PartsRig() {
    for (const TaskDeclaration& d : kTaskDeclarations)
        tasks.Declare({d.name, d.intervalMs, d.startsEnabled});
}

void PartsRig::Run(const std::function<void()>& handler) {
    // AlreadyReported ends the handler without adding a text; other standard exceptions leave
    // their message.
    try {
        handler();
    } catch (const AlreadyReported&) {
    } catch (const std::exception& e) {
        errors.emplace_back(e.what());
    }
    for (std::string& text : notices.later)
        errors.push_back(std::move(text));
    // Without this the moved-from strings would be appended again by the next Run.
    notices.later.clear();
}

}  // namespace vk::test
