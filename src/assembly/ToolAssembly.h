// The one place the tool is put together. From a small description (its folders, its instance name, what
// the command line asked) and the ports of a platform (Qt's adapters, or the replay's stand-ins) it makes
// the controller and the observers every program runs beside it: the status board, the enforcement journal
// and the webhook. Both programs and the replay are built here, so the wiring exists once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembly/BanDesk.h"
#include "assembly/BanEscalation.h"
#include "controller/Controller.h"
#include "journal/Journal.h"
#include "journal/JournalFile.h"
#include "observe/LiveState.h"
#include "observe/StatusBoard.h"
#include "observe/Webhook.h"
#include "registry/Registry.h"

namespace vk {

struct ToolDescription {
    // Where the settings store (Fenmark.json), the language choice (Moorwatch.ini) and the deployment file
    // (deployment.ini) are.
    std::filesystem::path configFolder;
    // Where the journal is kept (journal.jsonl).
    std::filesystem::path stateFolder;
    // The name of a service instance; empty for an operator's own tool.
    std::string instance;
    // The journal file; empty: journal.jsonl in the state folder.
    std::filesystem::path journal;
    // Rehearsal for the whole run, whatever the settings say.
    bool shadow = false;
    // The player registry's file from the command line (it turns the registry on); empty: deployment.ini's
    // [registry] file, else registry.sqlite in the state folder.
    std::filesystem::path registry;
    ControllerOptions controller;

    std::filesystem::path StorePath() const { return configFolder / "Fenmark.json"; }
    std::filesystem::path LanguageChoicePath() const { return configFolder / "Moorwatch.ini"; }
    std::filesystem::path DeploymentPath() const { return configFolder / "deployment.ini"; }
    std::filesystem::path JournalPath() const {
        return journal.empty() ? stateFolder / "journal.jsonl" : journal;
    }
    std::filesystem::path DefaultRegistryPath() const { return stateFolder / "registry.sqlite"; }
};

// The description the environment gives: $XDG_CONFIG_HOME/Veltrask (default ~/.config/Veltrask) and
// $XDG_STATE_HOME/Veltrask (default ~/.local/state/Veltrask).
ToolDescription DescribeFromEnvironment();

// The ports of the platform the tool runs on.
struct ToolPorts {
    ControllerPorts controller;
    const WallClock& wallClock;
    // Where the journal's lines go; nullptr: the journal file of the description.
    JournalOutput* journal = nullptr;
    // The webhook's own timer and HTTP client, and the HMAC of its signatures; without a poster the tool
    // has no webhook.
    TimerPort* webhookTimer = nullptr;
    WebhookPoster* webhookPoster = nullptr;
    std::function<std::string(std::string_view key, std::string_view message)> hmacSha256Hex = nullptr;
    // Runs a function on the event loop's thread, soon (the registry's threads report through it); without
    // it the tool has no registry (the replay).
    std::function<void(std::function<void()>)> post = nullptr;
};

class Tool {
  public:
    Tool(const ToolDescription& description, ToolPorts ports);
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    Controller& Core() { return controller_; }
    const LiveState& Live() const { return live_; }
    StatusBoard& Board() { return board_; }
    Journal& EnforcementJournal() { return journal_; }
    const ToolDescription& Description() const { return description_; }
    // The wall clock: milliseconds since 1970, UTC.
    std::int64_t UnixMs() const { return wallClock_.UnixMs(); }
    // The webhook, or nullptr for a tool without one.
    Webhook* Hook() { return webhook_ ? &*webhook_ : nullptr; }
    // The player registry, or nullptr for a tool without one ([registry] enabled=0, the replay).
    Registry* PlayerRecords() { return registry_.get(); }
    // Where bans are issued and lifted (the console, the automatic bans).
    BanDesk& Bans() { return *bans_; }

    // The controller's start-up (language, settings, the automatic connection); the webhook then takes the
    // members the settings hold.
    void Start();
    // A SIGHUP: the settings files read again, and a registry that is off tries its file again.
    void Reload();

  private:
    // Issues a ban the escalation calls for.
    void IssueEscalatedBan(const Ban& ban);

    const WallClock& wallClock_;
    ToolDescription description_;
    Controller controller_;
    LiveState live_;
    StatusBoard board_;
    std::unique_ptr<JournalFile> journalFile_;
    Journal journal_;
    std::optional<Webhook> webhook_;
    std::vector<std::string> registryProblems_;
    // The escalation from kicks to bans, with the registry only.
    std::unique_ptr<BanEscalation> escalation_;
    // Last, so that it stops first, while every observer it reports to is still there.
    std::unique_ptr<Registry> registry_;
    std::unique_ptr<BanDesk> bans_;
};

}  // namespace vk
