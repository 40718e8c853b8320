/*
 * Keeps the bans in memory and decides from each player list whom to kick. BanList holds them by
 * id in bans_, while byProfile_ and byKey_ lead from a profile or key hash to ids; whatever adds
 * or removes entries must call Index afterwards. BanJudge asks ActiveFor about the human rows and
 * remembers its kicks in kicked_ from one list to the next. When a kick could not be sent, NotSent
 * has to follow OnPlayerList, or the judge waits as if it had been.
 */
#include "bans/BanList.h"

#include <algorithm>

#include "rcon/Wire.h"

namespace vk {

void BanList::Replace(std::vector<Ban> bans, std::int64_t nowUnix) {
    std::map<std::int64_t, Ban> fresh;
    for (Ban& ban : bans) {
        const std::int64_t id = ban.id;
        fresh[id] = std::move(ban);
    }
    // A held ban that ran out and is no longer read keeps its place until its end is reported.
    for (auto& [id, ban] : bans_) {
        // A ban that ended at 100, held at 120 and absent from the new read, is carried over so
        // that TakeExpired can still return it. An active or lifted ban absent from the read is
        // dropped.
        if (!ban.lifted && !ban.ActiveAt(nowUnix) && fresh.count(id) == 0) fresh[id] = std::move(ban);
    }
    bans_ = std::move(fresh);
    Index();
}

void BanList::Index() {
    byProfile_.clear();
    byKey_.clear();
    for (const auto& [id, ban] : bans_) {
        byProfile_.emplace(ban.profile, id);
        if (ban.keyHash) byKey_.emplace(*ban.keyHash, id);
    }
}

void BanList::Add(Ban ban) {
    // Bans without a registry number take one from a counter running downwards, so they do not
    // overwrite each other under 0.
    if (ban.id == 0) ban.id = nextLocalId_--;
    const std::int64_t id = ban.id;
    bans_[id] = std::move(ban);
    Index();
}

bool BanList::Lift(std::int64_t id, const BanIssuer& by, std::int64_t nowUnix) {
    const auto it = bans_.find(id);
    if (it == bans_.end()) return false;
    // The entry stays until it is cleared out, but ActiveAt is false from here on. Its profile and
    // key hash do not change, so the indexes remain right. Whether the issuer may lift it is for
    // CheckLift to answer beforehand.
    it->second = LiftBan(std::move(it->second), by, nowUnix);
    return true;
}

// The pointer leads into bans_, so it must not be kept across Replace or TakeExpired, which can
// destroy the entry.
const Ban* BanList::ActiveFor(std::string_view profile, std::string_view keyHash,
                              std::int64_t nowUnix) const {
    const bool byProfile = IsBannableProfile(profile);
    const bool byKey = !keyHash.empty() && keyHash != wire::player::kBotKeyHash;
    if (!byProfile && !byKey) return nullptr;
    // One active ban per profile; the key hash's ban stands in where the profile has none.
    const auto activeIn = [&](const auto& index, std::string_view key) -> const Ban* {
        // A profile can have several entries, such as an expired ban beside a new one, so the
        // search goes on past inactive ones.
        for (auto [it, end] = index.equal_range(key); it != end; ++it) {
            const Ban& ban = bans_.at(it->second);
            if (ban.ActiveAt(nowUnix)) return &ban;
        }
        return nullptr;
    };
    if (byProfile) {
        if (const Ban* ban = activeIn(byProfile_, profile)) return ban;
    }
    return byKey ? activeIn(byKey_, keyHash) : nullptr;
}

const Ban* BanList::ActiveForProfile(std::string_view profile, std::int64_t nowUnix) const {
    return ActiveFor(profile, {}, nowUnix);
}

std::size_t BanList::ActiveCount(std::int64_t nowUnix) const {
    return static_cast<std::size_t>(std::count_if(
        bans_.begin(), bans_.end(), [nowUnix](const auto& entry) { return entry.second.ActiveAt(nowUnix); }));
}

std::vector<Ban> BanList::TakeExpired(std::int64_t nowUnix) {
    std::vector<Ban> ended;
    for (auto it = bans_.begin(); it != bans_.end();) {
        const Ban& ban = it->second;
        // A lifted ban is removed without being returned, even past its end; an unlifted permanent
        // one stays.
        if (ban.lifted) {
            it = bans_.erase(it);
        } else if (ban.until && nowUnix >= *ban.until) {
            ended.push_back(ban);
            it = bans_.erase(it);
        } else {
            ++it;
        }
    }
    // Earliest end first; equal ends keep the id order of the map.
    std::stable_sort(ended.begin(), ended.end(),
                     [](const Ban& a, const Ban& b) { return *a.until < *b.until; });
    // Without this the indexes would still name erased ids, and bans_.at in ActiveFor would throw.
    Index();
    return ended;
}

BanVerdict BanJudge::OnPlayerList(const ev::PlayerListReceived& list, const BanList& bans, std::int64_t nowMs,
                                  std::int64_t nowUnix, bool rehearsal, const ExemptCheck& exempt) {
    BanVerdict verdict;
    std::map<std::string, Kicked, std::less<>> listed;
    for (std::size_t r = 0; r < list.rows.size(); ++r) {
        const std::string_view id = list.Column(r, wire::player::Id);
        if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) continue;
        if (IsAiRow(list, r)) continue;
        const std::string_view profile = list.Column(r, wire::player::Profile);
        const std::string_view name = list.Column(r, wire::player::Name);
        const Ban* ban = bans.ActiveFor(profile, list.Column(r, wire::player::KeyHash), nowUnix);
        if (!ban) continue;
        // The exemption covers automatic bans only; a ban issued under another name still holds
        // for an exempt player.
        if (ban->by == kAutoIssuer && exempt && exempt(name, profile)) continue;
        // Recorded before the repeat check, so a player whose kick is still recent is listed as
        // banned though no new action is made.
        verdict.bannedRows.push_back(r);

        Kicked now{std::string(profile), ban->id, nowMs, rehearsal};
        const auto before = kicked_.find(id);
        // The same player id with another profile, another ban or a changed rehearsal setting is a
        // new case and gets its action at once.
        if (before != kicked_.end() && before->second.profile == now.profile &&
            before->second.banId == now.banId && before->second.rehearsal == rehearsal) {
            // Kicked already: again only once the server has had its time to let him go; a rehearsal
            // reports him once while he stays.
            if (rehearsal || nowMs - before->second.atMs < kRekickMs) {
                // The old entry keeps its own time. Storing the current time would restart the
                // wait at each list, and lists closer together than kRekickMs would never bring a
                // second kick.
                listed.emplace(std::string(id), before->second);
                continue;
            }
        }
        listed.emplace(std::string(id), now);
        verdict.actions.push_back({std::string(id), std::string(name), now.profile, *ban, rehearsal});
    }
    // A player absent from this list starts afresh when he comes back.
    kicked_ = std::move(listed);
    return verdict;
}

std::string BanActionText(const BanAction& action) {
    // Both forms of BanText begin with "Banned", so replacing the first letter gives "kicked
    // player 7 (X): banned until ...".
    const std::string text = BanText(action.ban);  // "Banned..."
    return std::string(action.rehearsal ? "would kick" : "kicked") + " player " + action.playerId + " (" +
           action.name + "): b" + text.substr(1);
}

void BanJudge::NotSent(std::string_view playerId) {
    // With the kick forgotten, the next list that shows the banned player yields an action at once
    // instead of after kRekickMs; an unknown id changes nothing.
    if (const auto it = kicked_.find(playerId); it != kicked_.end()) kicked_.erase(it);
}

}  // namespace vk
