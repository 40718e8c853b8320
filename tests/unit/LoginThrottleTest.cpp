// The pieces that slow a password guesser without locking the owners out, on a virtual clock: the
// per-account slow-down, the device cookie that spares a known browser, the share of checks kept for
// known browsers, and the records of failed-login episodes.
#include <gtest/gtest.h>

#include "console/DeviceCookie.h"
#include "console/LoginAdmission.h"
#include "console/LoginThrottle.h"
#include "console/Passwords.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

// Drives the login throttling classes with times passed in as plain numbers, so waits of minutes
// and a cookie's year go by without sleeping. The earlier tests take one class or two at a time:
// the per-account queue, the device cookie and its key file, the shares of running checks, the
// failure episodes. The last ones follow LoginAdmission's tickets: Admit sets a start time, the
// clock moves there, Start takes a place, and Finished or Dropped gives it back. Milliseconds
// measure waits and failure windows, seconds measure cookie ages, and this constant ties the two.
constexpr std::int64_t kUnix = 1'800'000'000;  // wall-clock seconds at virtual time 0

// Starts with one empty field and opens another at each dot, so n dots give n + 1 fields, empty
// ones included: "a..b" gives three and an empty value gives one.
std::vector<std::string> SplitAt(const std::string& value) {
    std::vector<std::string> fields(1);
    for (char c : value) {
        if (c == '.') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Puts a dot before a field only once some text has been collected, so it undoes SplitAt as long
// as the first field is not empty. That holds for the cookies rebuilt here.
std::string Join(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields)
        out += (out.empty() ? "" : ".") + f;
    return out;
}

// Fails one check of the bucket at its turn; returns how long it waited.
std::int64_t FailAtTurn(AccountSlowdown& s, const LoginBucket& bucket, std::int64_t& nowMs) {
    const auto turn = s.Admit(bucket, nowMs);
    EXPECT_TRUE(turn.admitted);
    const std::int64_t waited = turn.startMs - nowMs;
    // The caller's clock moves to the turn, and the check ends at the moment it starts. Repeated
    // calls therefore measure only the delay that the slow-down adds.
    nowMs = turn.startMs;
    s.Finished(bucket, true, nowMs);
    return waited;
}

// The sixth check is the first to wait, as five failures are free. The delays add up on the shared
// clock: the later checks start at 1, 3, 7, 15, 31, 61, 91 and 121 seconds. That is well inside
// the failure window, so no failure ages out and lowers a delay midway.
TEST(AccountSlowdown, PastFiveFailuresEachCheckWaitsDoublingUpToThirtySeconds) {
    AccountSlowdown s;
    std::int64_t now = 0;
    const std::int64_t expected[] = {0, 0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(FailAtTurn(s, "ada", now), expected[i]) << "check " << i + 1;
    // Another account is not slowed by ada's failures, nor are unknown names.
    std::int64_t other = now;
    EXPECT_EQ(FailAtTurn(s, "bob", other), 0);
    EXPECT_EQ(FailAtTurn(s, std::nullopt, other), 0);
}

// Nothing is finished between the calls, so checks still waiting must count towards the delay just
// as failures do. Each start is the previous start plus the next step: 0 + 1000, 1000 + 2000, 3000
// + 4000, up to 15000 + 16000 = 31000. Otherwise a burst sent at one moment would escape the
// doubling.
TEST(AccountSlowdown, ChecksSentAtOnceTakeTheirTurnsOneAfterTheOther) {
    AccountSlowdown s;
    std::vector<std::int64_t> starts;
    for (int i = 0; i < 10; ++i)
        starts.push_back(s.Admit("ada", 0).startMs);
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 0, 0, 0, 0, 1000, 3000, 7000, 15000, 31000}));
    // The queue holds at most a minute of waiting: beyond that a check is refused, told when to come back.
    const auto refused = s.Admit("ada", 0);
    // An eleventh check would start at 31000 + 30000 = 61000, past the minute the queue may hold.
    // For a refused check startMs is the time to come back, not a turn.
    EXPECT_FALSE(refused.admitted);
    EXPECT_GT(refused.startMs, 0);
    for (int i = 0; i < 10; ++i)
        s.Finished("ada", true, 31000);
    // Ten admitted checks make ten failures; the refused eleventh left no trace in the count.
    EXPECT_EQ(s.Failures("ada", 31000), 10u);
}

TEST(AccountSlowdown, UnknownNamesShareOneBucketAndFailuresAgeOut) {
    AccountSlowdown s;
    std::int64_t now = 0;
    for (int i = 0; i < 5; ++i)
        FailAtTurn(s, std::nullopt, now);
    // Five failures at time 0 use up the free checks, so the sixth waits the first step of 1000
    // even though no account name ties the tries together.
    EXPECT_EQ(s.Admit(std::nullopt, now).startMs, now + 1000) << "every unknown name counts together";
    s.Finished(std::nullopt, true, now + 1000);
    // Fifteen minutes after the sixth failure, all have aged out.
    now += 1000 + AccountSlowdown::kWindowMs;
    // The clock now stands exactly one window after the last failure, which shows that a failure
    // of exactly that age no longer counts.
    EXPECT_EQ(s.Failures(std::nullopt, now), 0u);
    EXPECT_EQ(s.Admit(std::nullopt, now).startMs, now);
    s.Finished(std::nullopt, false, now);
    s.Forget(now);
    // Forget drops a bucket that has no failures and no waiting checks left, so the table does not
    // keep an entry for every name once tried.
    EXPECT_EQ(s.BucketCount(), 0u);
}

TEST(AccountSlowdown, ASuccessForgetsTheFailures) {
    AccountSlowdown s;
    std::int64_t now = 0;
    for (int i = 0; i < 7; ++i)
        FailAtTurn(s, "ada", now);
    // Seven failures bring the clock to 3000 (waits of 1000 and 2000), so this eighth check still
    // waits 4000 and starts at 7000. Its success then clears the whole count, and the next check
    // starts at once rather than after 8000.
    const auto turn = s.Admit("ada", now);
    now = turn.startMs;
    s.Finished("ada", false, now);
    EXPECT_EQ(s.Failures("ada", now), 0u);
    EXPECT_EQ(s.Admit("ada", now).startMs, now);
}

class DeviceCookieTest : public ::testing::Test {
  protected:
    // Must stay declared before cookies: members are initialised in declaration order, and cookies
    // is built from this key.
    std::string key = std::string(32, 'k');
    DeviceCookies cookies{key};
};

// The third argument of Spares is wall-clock seconds for the cookie's age, the fourth is the
// millisecond clock for its failures. The age is accepted from 0 up to, but not including,
// kLifetimeSeconds.
TEST_F(DeviceCookieTest, SparesOnlyTheBrowserOfThatAccountForAYear) {
    const std::string value = cookies.Issue("ada", kUnix, RandomHex);
    EXPECT_TRUE(cookies.Spares("ada", value, kUnix, 0));
    EXPECT_TRUE(cookies.Spares("ada", value, kUnix + DeviceCookies::kLifetimeSeconds - 1, 0));
    EXPECT_FALSE(cookies.Spares("ada", value, kUnix + DeviceCookies::kLifetimeSeconds, 0)) << "a year old";
    EXPECT_FALSE(cookies.Spares("ada", value, kUnix - 1, 0)) << "issued in the future";
    EXPECT_FALSE(cookies.Spares("bob", value, kUnix, 0)) << "another account";
    DeviceCookies otherKey(std::string(32, 'x'));
    EXPECT_FALSE(otherKey.Spares("ada", value, kUnix, 0)) << "not made with this key";

    // Any change to the value breaks it: each field in turn, and shapes that are not a cookie.
    const auto fields = SplitAt(value);
    ASSERT_EQ(fields.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        auto altered = fields;
        // Writes a '1', or a '2' where a '1' already stands, so the field is sure to differ from
        // the issued one.
        altered[i][0] = altered[i][0] == '1' ? '2' : '1';
        EXPECT_FALSE(cookies.Spares("ada", Join(altered), kUnix + 10, 0)) << "field " << i;
    }
    const std::string bob = cookies.Issue("bob", kUnix, RandomHex);
    auto forged = SplitAt(bob);
    // Both cookies were made with the right key, so this fails only if the name is bound to the
    // other fields and cannot be swapped on its own.
    forged[0] = SplitAt(value)[0];  // ada's name on bob's cookie
    EXPECT_FALSE(cookies.Spares("ada", Join(forged), kUnix, 0));
    // In turn: nothing at all, four empty fields, three fields, a second field that is not a
    // number, a last field one character short, and a fifth field. 616461 is "ada" in hex, so
    // those values get past the name.
    for (const std::string& bad :
         {std::string(), std::string("..."), std::string("616461.1.2"), std::string("616461.x.00.00"),
          value.substr(0, value.size() - 1), value + ".00"})
        EXPECT_FALSE(cookies.Spares("ada", bad, kUnix, 0)) << bad;
    // The account is part of the cookie's name, so one browser can hold a cookie for each of
    // several accounts. 31536000 seconds is 365 days, and the path makes the browser send the
    // cookie to the login address only.
    EXPECT_EQ(DeviceCookies::SetCookieHeader("ada", "V", true),
              "veltrask_device_ada=V; Max-Age=31536000; Path=/api/login; HttpOnly; SameSite=Strict; Secure");
    // Browsers do not keep a Secure cookie that arrives over plain HTTP, so the attribute has to
    // follow the flag.
    EXPECT_EQ(DeviceCookies::SetCookieHeader("ada", "V", false).find("Secure"), std::string::npos);
}

// Both cookies are issued for the same account in the same second and differ only by their random
// part. Failures are counted per cookie value, so using up one leaves the other working.
TEST_F(DeviceCookieTest, ACookieThatKeepsFailingStopsSparing) {
    const std::string value = cookies.Issue("ada", kUnix, RandomHex);
    const std::string other = cookies.Issue("ada", kUnix, RandomHex);
    // Stops one short of kMaxFailures; the failure at 5000 below is the one that reaches the
    // limit.
    for (std::size_t i = 0; i + 1 < DeviceCookies::kMaxFailures; ++i)
        cookies.Failed(value, 1000 * static_cast<std::int64_t>(i));
    EXPECT_TRUE(cookies.Spares("ada", value, kUnix, 5000));
    cookies.Failed(value, 5000);
    EXPECT_FALSE(cookies.Spares("ada", value, kUnix, 5000));
    EXPECT_TRUE(cookies.Spares("ada", other, kUnix, 5000)) << "the owner's other browser";
    // By now the failure at time 0 has left the window, which is enough to bring the count back
    // under the limit. The cookie itself was never revoked.
    EXPECT_TRUE(cookies.Spares("ada", value, kUnix, DeviceCookies::kWindowMs + 1000)) << "failures age out";
}

// A stranger's failures slow the account; the owner's browser with its cookie gets in at once.
TEST_F(DeviceCookieTest, TheKnownBrowserIsNotSlowedByAStrangersFailures) {
    AccountSlowdown slowdown;
    std::int64_t now = 0;
    for (int i = 0; i < 12; ++i)
        FailAtTurn(slowdown, "ada", now);
    const std::string cookie = cookies.Issue("ada", kUnix, RandomHex);
    // The gate's rule: a sparing cookie skips the slow-down, anything else takes its turn.
    const auto waitFor = [&](const std::string& presented) {
        // Twelve failures have moved the clock to 91000, so the cookie is judged 91 seconds after
        // its issue.
        if (cookies.Spares("ada", presented, kUnix + now / 1000, now)) return std::int64_t{0};
        const auto turn = slowdown.Admit("ada", now);
        // The check fails at its own turn while now stays where it is, so the next caller queues
        // behind it.
        if (turn.admitted) slowdown.Finished("ada", true, turn.startMs);
        // A refused check has no turn to measure, so it is reported as the full length of the
        // queue.
        return turn.admitted ? turn.startMs - now : AccountSlowdown::kMaxQueueMs;
    };
    EXPECT_EQ(waitFor(cookie), 0);
    EXPECT_EQ(waitFor(""), AccountSlowdown::kMaxWaitMs);
    // The empty cookie took the turn 30 seconds ahead, and this one comes another 30 seconds
    // later, 60 in all.
    EXPECT_EQ(waitFor(cookies.Issue("bob", kUnix, RandomHex)), 2 * AccountSlowdown::kMaxWaitMs)
        << "a cookie of another account takes its turn behind the stranger's check";
}

// The first load creates the key file, readable and writable by its owner only, and later loads
// return the same bytes, so cookies issued before a restart stay valid. A damaged file throws
// instead of being replaced, since a new key would silently void the cookies already handed out.
TEST(DeviceKey, MadeOnceKeptAcrossRestartsAndRefusedWhenBroken) {
    test::TempFolder folder;
    const auto path = folder.Path() / "console-device-key";
    const std::string key = LoadDeviceKey(path, RandomHex);
    EXPECT_EQ(key.size(), DeviceCookies::kKeyBytes);
    EXPECT_EQ(folder.Mode("console-device-key"), 0600u);
    EXPECT_EQ(LoadDeviceKey(path, RandomHex), key);
    const std::string value = DeviceCookies(key).Issue("ada", kUnix, RandomHex);
    EXPECT_TRUE(DeviceCookies(LoadDeviceKey(path, RandomHex)).Spares("ada", value, kUnix, 0));
    folder.Write("console-device-key", "not a key\n");
    EXPECT_THROW(LoadDeviceKey(path, RandomHex), std::runtime_error);
    EXPECT_THROW(DeviceCookies("short"), std::invalid_argument);
}

// With eight places, three of them kept, the counts of strangers and known browsers run 5+0, 5+3,
// 4+3, 4+4, 4+2, 5+2, 5+3. Strangers are capped at five whatever else is free, while known
// browsers are limited only by the total.
TEST(CheckShares, StrangersNeverTakeTheShareKeptForKnownBrowsers) {
    CheckShares shares;
    int strangers = 0;
    // Each successful Take holds a place, so the loop ends at the strangers' cap; the refused call
    // that ends it holds nothing.
    while (shares.Take(false))
        ++strangers;
    EXPECT_EQ(strangers, CheckShares::kTotal - CheckShares::kKeptForKnown);
    for (int i = 0; i < CheckShares::kKeptForKnown; ++i)
        EXPECT_TRUE(shares.Take(true)) << i;
    EXPECT_FALSE(shares.Take(true)) << "all are in use";
    EXPECT_EQ(shares.InUse(), CheckShares::kTotal);
    // Give must be told the same kind as the matching Take, because strangers are counted apart
    // from the total.
    shares.Give(false);
    EXPECT_TRUE(shares.Take(true)) << "a known browser may take a place a stranger gave back";
    shares.Give(true);
    shares.Give(true);
    EXPECT_TRUE(shares.Take(false));
    EXPECT_FALSE(shares.Take(false)) << "strangers hold their whole share, with a place still free";
    EXPECT_EQ(shares.InUse(), CheckShares::kTotal - 1);
    EXPECT_TRUE(shares.Take(true));
}

TEST(FailedLoginEpisodes, OneRecordPerEpisodeAndAccount) {
    FailedLoginEpisodes episodes;
    // True means that this failure opened an episode; the failures that join it return false.
    EXPECT_TRUE(episodes.Failed("ada", "127.0.0.1", 0));
    for (int i = 1; i < 300; ++i)
        EXPECT_FALSE(episodes.Failed("ada", "127.0.0." + std::to_string(i % 25), i * 1000));
    EXPECT_TRUE(episodes.Failed(std::nullopt, "127.0.0.9", 299'000));
    // An episode ends once kQuietMs have passed since its last failure, not its first. One
    // millisecond earlier both are still open.
    EXPECT_TRUE(episodes.Ended(299'000 + FailedLoginEpisodes::kQuietMs - 1).empty());

    auto ended = episodes.Ended(299'000 + FailedLoginEpisodes::kQuietMs);
    ASSERT_EQ(ended.size(), 2u);
    // The order of the returned episodes is not relied on: the one with an account is ada's, the
    // one without belongs to unknown names.
    const auto& ada = ended[0].account ? ended[0] : ended[1];
    const auto& unknown = ended[0].account ? ended[1] : ended[0];
    EXPECT_EQ(ada.account, LoginBucket("ada"));
    EXPECT_EQ(ada.count, 300u);
    EXPECT_EQ(ada.firstMs, 0);
    EXPECT_EQ(ada.lastMs, 299'000);
    // The loop goes through 25 addresses, but only the first kMaxAddresses different ones are
    // kept, in order of appearance. The address .1 comes twice at the start and is stored once, so
    // the list runs from .1 to .10, while all 300 failures are counted.
    ASSERT_EQ(ada.addresses.size(), FailedLoginEpisodes::kMaxAddresses);
    EXPECT_EQ(ada.addresses.front(), "127.0.0.1");
    EXPECT_EQ(ada.addresses.back(), "127.0.0.10");
    EXPECT_EQ(unknown.count, 1u);
    EXPECT_TRUE(episodes.Ended(10'000'000).empty()) << "each episode is recorded once";
}

TEST(FailedLoginEpisodes, AFailureAfterTheQuietTimeOpensANewEpisode) {
    FailedLoginEpisodes episodes;
    episodes.Failed("ada", "a", 0);
    episodes.Failed("ada", "a", 1000);
    // The old episode has not been collected yet when this failure arrives. It must be kept for
    // Ended with its own count of 2, not overwritten or extended by the new one.
    EXPECT_TRUE(episodes.Failed("ada", "b", 1000 + FailedLoginEpisodes::kQuietMs));
    const auto first = episodes.Ended(1000 + FailedLoginEpisodes::kQuietMs);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].count, 2u);
    // EndAll closes episodes without waiting for the quiet time, so one still open is not lost,
    // and it hands each over only once.
    const auto rest = episodes.EndAll();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].count, 1u);
    EXPECT_EQ(rest[0].addresses, std::vector<std::string>{"b"});
    EXPECT_TRUE(episodes.EndAll().empty());
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// The gate's admission on a virtual clock: each check is admitted, started at its turn, and finished.
class AdmissionRig {
  public:
    LoginAdmission admission{DeviceCookies(std::string(32, 'k'))};
    std::int64_t now = 0;

    // Derived from now, so that moving the one clock ages cookies and failures together.
    std::int64_t Unix() const { return kUnix + now / 1000; }
    LoginAdmission::Admission Admit(const LoginBucket& bucket, const std::string& client,
                                    const std::map<std::string, std::string>& cookies = {}) {
        return admission.Admit(bucket, client, cookies, false, now, Unix());
    }
    // A cookie as the browser holds it after a login: the value of the Set-Cookie header.
    std::map<std::string, std::string> CookieAfterLogin(const std::string& account) {
        const std::string header = admission.IssueCookie(account, Unix(), false, RandomHex);
        const auto eq = header.find('=');
        // Takes the name up to the first '=' and the value up to the first ';':
        // "veltrask_device_ada=V; Max-Age=..." gives the name veltrask_device_ada with the value
        // V.
        return {{header.substr(0, eq), header.substr(eq + 1, header.find(';') - eq - 1)}};
    }
};

TEST(LoginAdmission, TwoHundredStrangersFailingFromTwoHundredAddressesLeaveTheKnownBrowserItsWayIn) {
    AdmissionRig rig;
    const auto adminBrowser = rig.CookieAfterLogin("ada");
    // 200 failed logins of ada, each from its own loopback address, checked at their turns.
    std::int64_t waited = 0;
    for (int i = 0; i < 200; ++i) {
        auto a = rig.Admit("ada", "127.0.0." + std::to_string(i));
        if (!a.queued) {
            // A refused try is not repeated; the clock moves on to when the next one may come.
            rig.now += a.retryAfterMs;
            continue;
        }
        waited += a.ticket.startMs - rig.now;
        rig.now = a.ticket.startMs;
        ASSERT_TRUE(rig.admission.Start(a.ticket));
        rig.admission.Finished(a.ticket, true, rig.now);
    }
    // At 30 seconds apart about 30 failures stay within the fifteen-minute window, so the delay
    // holds at its maximum. The waits come to about 5.7 million ms against the 4.5 million asked
    // for.
    EXPECT_GE(waited, 150 * AccountSlowdown::kMaxWaitMs) << "the strangers were slowed";
    // Five more strangers' checks are running, and more wait their turn.
    std::vector<LoginAdmission::Ticket> running;
    for (int i = 0; i < CheckShares::kTotal - CheckShares::kKeptForKnown; ++i) {
        // Unknown names have a bucket of their own, so these five start without delay despite
        // ada's failures. They are left unfinished to keep the strangers' places occupied.
        auto a = rig.Admit(std::nullopt, "127.0.1." + std::to_string(i));
        rig.now = std::max(rig.now, a.ticket.startMs);
        ASSERT_TRUE(rig.admission.Start(a.ticket));
        running.push_back(a.ticket);
    }
    auto stranger = rig.Admit(std::nullopt, "127.0.2.1");
    ASSERT_TRUE(stranger.queued);
    // Moves to the ticket's turn first, so that the refusal can come only from the lack of a
    // place.
    rig.now = stranger.ticket.startMs;
    EXPECT_FALSE(rig.admission.Start(stranger.ticket)) << "the strangers' share is taken: 503";

    // The admin's browser: admitted at once and given a place.
    auto admin = rig.Admit("ada", "127.0.0.1", adminBrowser);
    ASSERT_TRUE(admin.queued);
    EXPECT_EQ(admin.ticket.startMs, rig.now);
    EXPECT_TRUE(admin.ticket.spared);
    EXPECT_TRUE(rig.admission.Start(admin.ticket));
    rig.admission.Finished(admin.ticket, false, rig.now);
    // A browser without the cookie, or with bob's, waits as the strangers do.
    const auto plain = rig.Admit("ada", "127.0.0.1");
    // The admin's success just above did not clear ada's slow-down: a spared check stays outside
    // it, so strangers gain nothing when the owner logs in.
    EXPECT_TRUE(!plain.queued || plain.ticket.startMs > rig.now);
    const auto other = rig.Admit("ada", "127.0.0.1", rig.CookieAfterLogin("bob"));
    EXPECT_FALSE(other.ticket.spared);

    // One record per episode and account, not one per try.
    for (auto& t : running)
        rig.admission.Finished(t, true, rig.now);
    const auto episodes = rig.admission.EndedEpisodes(rig.now + FailedLoginEpisodes::kQuietMs);
    ASSERT_EQ(episodes.size(), 2u);
    const auto& ada = episodes[0].account ? episodes[0] : episodes[1];
    // The admin's success and the two tickets never started add nothing to the 200 failures.
    EXPECT_EQ(ada.count, 200u);
    EXPECT_EQ(ada.addresses.size(), FailedLoginEpisodes::kMaxAddresses);
}

TEST(LoginAdmission, AKnownBrowserThatKeepsFailingLosesItsExemptionAndNoTicketIsCountedTwice) {
    AdmissionRig rig;
    const auto browser = rig.CookieAfterLogin("ada");
    for (std::size_t i = 0; i < DeviceCookies::kMaxFailures; ++i) {
        auto a = rig.Admit("ada", "127.0.0.1", browser);
        ASSERT_TRUE(a.ticket.spared) << i;
        ASSERT_TRUE(rig.admission.Start(a.ticket));
        rig.admission.Finished(a.ticket, true, rig.now);
        // Were this counted, the cookie would reach its limit in half the rounds and the check for
        // spared above would fail.
        rig.admission.Finished(a.ticket, true, rig.now);  // a second end counts nothing
        rig.now += 1000;
    }
    EXPECT_FALSE(rig.Admit("ada", "127.0.0.1", browser).ticket.spared) << "a stolen cookie is no free pass";

    // Dropped and refused tickets give their place and their turn back.
    AdmissionRig fresh;
    std::vector<LoginAdmission::Ticket> tickets;
    // Known browsers may fill all the places, not just the kept ones, so eight of bob's checks can
    // run together.
    for (int i = 0; i < CheckShares::kTotal; ++i) {
        auto a = fresh.Admit("bob", "127.0.0.9", fresh.CookieAfterLogin("bob"));
        EXPECT_TRUE(fresh.admission.Start(a.ticket));
        tickets.push_back(a.ticket);
    }
    auto refused = fresh.Admit("bob", "127.0.0.9", fresh.CookieAfterLogin("bob"));
    EXPECT_FALSE(fresh.admission.Start(refused.ticket)) << "all eight in use: 503";
    EXPECT_FALSE(fresh.admission.Start(refused.ticket)) << "a refused ticket is done";
    fresh.admission.Dropped(tickets[0]);
    // The second drop must not free a place that now belongs to nobody, or more checks than kTotal
    // could run.
    fresh.admission.Dropped(tickets[0]);
    EXPECT_EQ(fresh.admission.ChecksRunning(), CheckShares::kTotal - 1);
    // Six is one more than the free failures. If a drop counted as a failure or kept its turn, the
    // seventh check below would have to wait.
    for (int i = 0; i < 6; ++i) {
        auto a = fresh.Admit(std::nullopt, "127.0.0.8");
        fresh.admission.Dropped(a.ticket);
    }
    EXPECT_EQ(fresh.Admit(std::nullopt, "127.0.0.8").ticket.startMs, fresh.now)
        << "dropped checks neither failed nor hold a turn";
}

}  // namespace
}  // namespace vk
