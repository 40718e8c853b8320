// The browser console's view of the tool: the console's backend made of the tool's live state, its one
// settings command, the controller's commands and the enforcement journal. The console's requests become
// the tool's own commands (texts converted between the browser's UTF-8 and the game's Windows-1252), each
// action is raised as an operator's action with the account that made it (journal and webhook), and the
// console is told of every journal record and every move of the live state. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assembly/ToolAssembly.h"
#include "console/ConsoleBackend.h"

namespace vk {

class ToolConsole : public ConsoleBackend, private EventObserver {
  public:
    // nowMs: the task table's clock, for the age of the latest poll. It registers itself with the tool's
    // controller, journal and webhook, so it lives as long as the tool.
    ToolConsole(Tool& tool, std::function<std::int64_t()> nowMs);
    ToolConsole(const ToolConsole&) = delete;
    ToolConsole& operator=(const ToolConsole&) = delete;

    nlohmann::json State() const override;
    std::int64_t StateSeq() const override { return static_cast<std::int64_t>(tool_.Live().Seq()); }
    nlohmann::json StateChanges() override;
    nlohmann::json Policy() const override;
    PolicyResult ChangePolicy(const nlohmann::json& members, const std::string& by) override;
    PolicyResult AddExemption(const std::string& entry, const std::string& by) override;
    PolicyResult RemoveExemption(const std::string& entry, const std::string& by) override;
    ActionResult MessagePlayer(const std::string& playerId, const std::string& text,
                               const std::string& by) override;
    ActionResult MessageAll(const std::string& text, const std::string& by) override;
    ActionResult Warn(const std::string& playerId, const std::string& by) override;
    ActionResult Kick(const std::string& playerId, const std::string& reason, const std::string& by) override;
    void Connect(const std::string& by) override;
    void Disconnect(const std::string& by) override;
    std::vector<JournalEntry> Journal(std::size_t limit, std::optional<std::int64_t> before) const override;
    void Audit(const ConsoleAudit& audit) override;
    void AuditFailedLogins(const FailedLoginEpisode& episode) override;
    void Report(const std::string& text) override;
    // The registry's requests (ToolConsolePlayers.cpp).
    void AskRegistry(const RegistryAsk& ask, std::function<void(RegistryReply)> done) override;
    void SetObserver(ConsoleBackendObserver* observer) override { observer_ = observer; }

  private:
    // What the server member shows, as the live state holds it.
    struct ServerFields {
        bool known = false;
        std::string name, map, mode, state, maxPlayers;
        std::int64_t players = 0;
        bool operator==(const ServerFields&) const = default;
    };
    // What StateChanges last gave, to compare with, as the live state holds it (the connection as its
    // inputs: its age follows the clock), and the policy as shown.
    struct Told {
        bool any = false;
        LiveState::Phase phase = LiveState::Phase::Idle;
        std::string address;
        std::optional<std::int64_t> lastAnswerMs;
        ServerFields server;
        nlohmann::json policy;
        std::vector<LivePlayer> players;
    };
    ServerFields ServerNow() const;
    // A row of the player table with the registry's record of the player, when it has one.
    nlohmann::json RowWithRecord(const LivePlayer& p) const;
    // Asks the registry for the records of the listed players it has not given yet (ToolConsolePlayers.cpp);
    // behind the records queued before it when queued, as after an offence or a change of the console's.
    void AskRecords();
    void RefreshRecord(const std::string& profile);

    nlohmann::json Connection() const;
    nlohmann::json Server() const;
    void OnEvent(const Event& event) override;
    void OnRecord(const JournalRecord& record);
    // The members through the settings command, saved, all or nothing (a save that fails is undone).
    PolicyResult Change(std::vector<std::pair<std::string, MemberValue>> members, const std::string& by,
                        PolicyResult refused);
    PolicyResult ChangeExemptions(std::vector<std::string> list, const std::string& by);
    // A command for a player of the latest list (or for everyone when forPlayer is false), sent by send
    // with the player's id as the tool knows it.
    ActionResult Send(
        const std::string& playerId, bool forPlayer,
        const std::function<SendResult(Controller&, const std::string& id, ev::OperatorAction)>& send,
        ev::OperatorAction action);
    // A message, warning or kick for a player of the latest list, through the enforcement's sanctioning step.
    ActionResult SendOrder(const std::string& playerId, OperatorOrder::Kind kind, const std::string& text,
                           ev::OperatorAction action);

    Tool& tool_;
    std::function<std::int64_t()> nowMs_;
    ConsoleBackendObserver* observer_ = nullptr;
    std::uint64_t toldSeq_ = 0;
    Told told_;
    // The policy may have moved since StateChanges last looked (every change of the settings says so).
    bool policyMoved_ = true;
    // True while a change of the console's own goes through the settings command.
    bool changing_ = false;
    // The registry's records of the players listed (by profile, UTF-8), those asked for and not yet
    // given, and those that moved since StateChanges last looked.
    std::map<std::string, nlohmann::json> records_;
    std::set<std::string> asking_;
    std::set<std::string> recordMoved_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vk
