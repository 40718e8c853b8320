// The run's shared state and the ports of a subsystem driven alone, on a virtual clock: the settings, the
// server information, the two line buffers, the task table with every task of the tool declared, the
// command lines a subsystem sends (framed as the connection frames them), its events, its notices and the
// general error reports of the handlers it runs in.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/Tasks.h"
#include "core/Notices.h"
#include "core/ServerInfo.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "localisation/Language.h"
#include "rcon/CommandSink.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/VirtualClock.h"

namespace vk::test {

// Every command line handed over, in order, as the bytes a logged-in connection would write; result is
// what each one gets (a dropped line is recorded among the attempts only).
class SentCommands : public CommandSink {
  public:
    SendResult SendCommand(std::string_view commandText) override;
    // The lines sent since the last call.
    std::vector<std::string> Take();

    SendResult result = SendResult::Sent;
    std::vector<std::string> sent;
    std::vector<std::string> attempts;
};

class RecordingNotices : public Notices {
  public:
    void SetStatus(const std::string& text) override { status = text; }
    const std::string& StatusText() const override { return status; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ReportLater(const std::string& text) override { later.push_back(text); }

    std::string status;
    std::vector<std::string> messages;
    std::vector<std::string> later;
};

struct PartsRig {
    VirtualClock clock;
    TaskTable tasks{clock};
    Settings settings;
    ServerInfo info;
    LineBuffer receive{kReceiveBufferLimit};
    LineBuffer queue;
    LanguageTable texts{TestLanguageText()};
    SentCommands commands;
    EventLog events;
    RecordingNotices notices;
    // The texts of the general error report: an error that ended a handler, then the reports it held back.
    std::vector<std::string> errors;

    PartsRig();
    TaskHandle Handle(Task task) { return TaskHandle(tasks, IdOf(task)); }
    // Runs a handler as the controller does: an error that escapes it is reported and ends it; the reports
    // held back follow.
    void Run(const std::function<void()>& handler);
};

}  // namespace vk::test
