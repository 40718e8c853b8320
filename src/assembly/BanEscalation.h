// The escalation from the enforcement's kicks to a ban, as the running tool makes it: after each kick by the
// vehicle or commander rules (whichever rule set is in force; never a ban kick, never an operator's), the
// kicks of that profile are read from the registry (so a restart forgets none), on its writer's thread
// behind the kick's own record, and the answer, back on the event loop, decides through EscalatedBan. A ban
// it calls for is handed to whoever issues bans. Off while ban_after_kicks is 0.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "bans/BanList.h"
#include "bans/Escalation.h"
#include "core/Events.h"
#include "registry/Registry.h"
#include "settings/Settings.h"

namespace vk {

// The escalation's view of a profile as the registry holds it, at nowMs: its kicks by the enforcement, its
// trust, and its bans (one in force, the latest one's issue time). A profile the registry does not know has
// no kick.
EscalationCase EscalationCaseOf(RegistryStore& store, const std::string& profile, std::int64_t nowMs);

class BanEscalation : public EventObserver {
  public:
    struct Ports {
        const Settings& settings;
        Registry& registry;
        // The bans in force (a ban there is not issued twice).
        const BanList& bans;
        // The wall clock: milliseconds since 1970, UTC.
        std::function<std::int64_t()> unixMs;
        // Issues the ban the escalation calls for (by "auto"), on the event loop.
        std::function<void(const Ban&)> issue;
    };
    explicit BanEscalation(Ports ports);
    // The registry's answers may still come after the stop: they do nothing then.
    ~BanEscalation() override;
    BanEscalation(const BanEscalation&) = delete;
    BanEscalation& operator=(const BanEscalation&) = delete;

    void OnEvent(const Event& event) override;

  private:
    void Check(const std::string& profile, const std::string& name);
    void Answered(const std::string& profile, EscalationCase player);

    Ports ports_;
    // The profiles whose kicks are being read, and whether another kick came meanwhile.
    std::map<std::string, bool> reading_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vk
