#include "assembly/ToolAssembly.h"

#include <cstdlib>

#include "core/AtomicFile.h"
#include "journal/JournalRecord.h"
#include "registry/RegistryConfig.h"
#include "registry/StoredBans.h"

namespace vk {

ToolDescription DescribeFromEnvironment() {
    ToolDescription d;
    d.configFolder = ConfigDirectory();
    // DefaultJournalPath names a file, so only its folder is kept; JournalPath() appends
    // journal.jsonl to it again unless a journal is set.
    d.stateFolder = DefaultJournalPath().parent_path();
    return d;
}

Tool::Tool(const ToolDescription& description, ToolPorts ports)
    : wallClock_(ports.wallClock),
      description_(description),
      controller_(ports.controller, description.controller),
      live_([&timers = ports.controller.services.timers] { return timers.NowMs(); },
            [&clock = ports.wallClock] { return clock.UnixMs(); }),
      board_(live_, ports.controller.services.timers),
      journalFile_(ports.journal ? nullptr : std::make_unique<JournalFile>(description.JournalPath())),
      journal_(ports.journal ? *ports.journal : *journalFile_, ports.wallClock,
               [this](const std::string& text) { controller_.ReportError(text); }) {
    // The live state first: every other observer and the view may read it.
    controller_.AddObserver(live_);
    controller_.AddObserver(board_);
    journal_.ServerFrom(live_);
    controller_.AddObserver(journal_);
    if (ports.webhookPoster && ports.webhookTimer) {
        const Settings& settings = controller_.LiveSettings();
        webhook_.emplace(Webhook::Ports{
            *ports.webhookTimer, *ports.webhookPoster, [&clock = ports.wallClock] { return clock.UnixMs(); },
            ports.hmacSha256Hex, [this](const std::string& text) { controller_.ReportError(text); },
            [this](std::int64_t n) { board_.CountWebhookDropped(n); }, JournalLineOf,
            [&settings] { return WebhookMembers(settings); }});
        webhook_->ConnectionFrom(live_);
        controller_.AddObserver(*webhook_);
    }
    controller_.ForceShadow(description.shadow);
    // The bans end by the tool's wall clock, as they are read and issued.
    controller_.SetBanClock([&clock = ports.wallClock] { return clock.UnixMs() / 1000; });
    if (ports.post) {
        const RegistryConfig config = ReadRegistryConfig(
            ports.controller.services.deployment, description.DefaultRegistryPath(), description.registry);
        registryProblems_ = config.problems;
        if (config.enabled) {
            const WallClock& clock = ports.wallClock;
            registry_ = std::make_unique<Registry>(
                Registry::Ports{[&clock] { return clock.UnixMs(); }, ports.post,
                                [this](const std::string& text) { controller_.ReportError(text); },
                                [this](Event event) { controller_.RaiseFromObserver(std::move(event)); }},
                Registry::Options{config.file, config.keepDays, nullptr, nullptr, config.postgres,
                                  config.refused, config.label});
            controller_.AddObserver(*registry_);
            // The bans the registry holds are the set in force, read again whenever the file changed.
            registry_->OnBans([this](std::vector<reg::BanRow> rows) {
                controller_.Bans().Replace(BansOfRows(rows), wallClock_.UnixMs() / 1000);
            });
            // Each poll asks it whether another process changed them; the poll's list waits for the answer.
            controller_.CheckBansAtEachPoll([registry = registry_.get()](std::shared_ptr<QuietAnswer> quiet,
                                                                         std::function<void()> answered) {
                registry->CheckBans(std::move(quiet), std::move(answered));
            });
            board_.AddMetrics([registry = registry_.get()] { return registry->Metrics(); });
            // After the registry, which records the kick before the escalation reads the kicks.
            escalation_ = std::make_unique<BanEscalation>(BanEscalation::Ports{
                controller_.LiveSettings(), *registry_, controller_.Bans(),
                [&clock] { return clock.UnixMs(); }, [this](const Ban& ban) { IssueEscalatedBan(ban); }});
            controller_.AddObserver(*escalation_);
        }
    }
    bans_ = std::make_unique<BanDesk>(
        registry_.get(),
        BanDesk::Ports{[&clock = ports.wallClock] { return clock.UnixMs(); },
                       [this]() -> const Settings& { return controller_.LiveSettings(); },
                       [this](Event event) { controller_.RaiseFromObserver(std::move(event)); }});
    controller_.AddObserver(*bans_);
}

void Tool::Start() {
    controller_.StartUp();
    if (webhook_) webhook_->ConfigureFromSettings();
    for (const std::string& problem : registryProblems_)
        controller_.ReportError(problem);
}

void Tool::IssueEscalatedBan(const Ban& ban) {
    BanOrder order;
    order.profile = ban.profile;
    if (ban.until) order.minutes = static_cast<int>((*ban.until - ban.since) / 60);
    order.reason = ban.reason;
    // Stored, journalled and put in force by the one path of the running tool's bans; a profile banned
    // meanwhile (a conflict) or a registry away leaves it at that: the next kick asks again.
    bans_->Issue(order, BanIssuer{BanRole::Admin, std::string(kAutoIssuer)}, [](const BanOutcome&) {});
}

void Tool::Reload() {
    if (registry_) registry_->Retry();
    controller_.ReloadSettings();
}

}  // namespace vk
