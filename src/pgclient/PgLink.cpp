#include "pgclient/PgLink.h"

namespace vk::pg {

Link::Link(ConnectionSpec spec, ClockMs nowMs, Report report, int connectTimeoutMs)
    : spec_(std::move(spec)),
      report_(std::move(report)),
      connectTimeoutMs_(connectTimeoutMs),
      schedule_(nowMs),
      reports_(spec_.target.Describe(), nowMs) {}

bool Link::Usable(std::size_t waiting) {
    if (connection_.CurrentPhase() == Connection::Phase::Ready) return true;
    if (schedule_.Running() && !schedule_.Due()) return false;
    ++attempts_;
    if (!ConnectWithin(connection_, spec_, connectTimeoutMs_)) {
        Failed(connection_.Error());
        return false;
    }
    if (setUp_) {
        if (const std::optional<std::string> fault = setUp_(connection_)) {
            connection_.Close();
            Failed(*fault);
            return false;
        }
    }
    schedule_.Connected();
    if (const auto back = reports_.Back(waiting)) report_(*back);
    return true;
}

void Link::Lost(const std::string& reason) {
    connection_.Close();
    schedule_.Lost();
    if (const auto away = reports_.Away(reason)) report_(*away);
}

void Link::Failed(const std::string& reason) {
    if (schedule_.Running())
        schedule_.AttemptFailed();
    else
        schedule_.Lost();
    if (const auto away = reports_.Away(reason)) report_(*away);
}

}  // namespace vk::pg
