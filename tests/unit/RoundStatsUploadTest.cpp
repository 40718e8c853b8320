// Tests of the stats upload: the stats file and the FTP script written, the FTP helper started, and the
// notification of the web service a minute later, repeated each minute while the service cannot be
// reached. The FTP password goes into the script and nowhere else.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/StatsRig.h"

namespace vk {
namespace {

using test::StatsRig;
using Lines = std::vector<std::string>;

const std::string kAbcFile = "stats-900150983cd24fb0d6963f7d28e17f72.txt";  // MD5 of "abc"
const std::string kAbcNotify =
    "http://stats.example.test:8142/stats.php?svr=900150983cd24fb0d6963f7d28e17f72";
const std::string kScript =
    "open ftp.example.test 2121\r\nround-uploader\r\nS3cr3t-pa55\r\nput stats-*.txt\r\nquit\r\n";

// The round of the server "abc" ends with no player line: the first tick writes and uploads.
void EndRound(StatsRig& rig, const std::string& name = "abc") {
    rig.ServerState(name, "2");
    rig.Step();
}

TEST(StatsUpload, WritesTheFilesThenStartsTheHelperAndWaitsAMinute) {
    StatsRig rig;
    // Files left by an earlier round, the script world-readable: both are replaced whole.
    rig.folder.Write(kAbcFile, "an older and much longer stats file\r\n");
    rig.folder.Write("ftp.txt", "open old.example.test\r\nold\r\nold\r\nput stats-*.txt\r\nquit\r\n");
    ASSERT_EQ(::chmod((rig.folder.Path() / "ftp.txt").c_str(), 0644), 0);

    EndRound(rig);
    EXPECT_EQ(rig.log, Lines({"write " + kAbcFile, "write " + kAbcFile, "write ftp.txt",
                              "start /opt/veltrask/veltrask-ftp"}));
    EXPECT_EQ(rig.folder.Read(kAbcFile), "abc\r\n");
    EXPECT_EQ(rig.folder.Mode(kAbcFile), 0666u & ~CurrentUmask());  // as any new file of the user
    EXPECT_EQ(rig.folder.Read("ftp.txt"), kScript);
    EXPECT_EQ(rig.folder.Mode("ftp.txt"), 0600u);
    EXPECT_EQ(rig.folder.Names(), Lines({"ftp.txt", kAbcFile}));
    ASSERT_EQ(rig.launcher.starts.size(), 1u);
    EXPECT_EQ(rig.launcher.starts[0].arguments, Lines({"ftp.txt"}));
    EXPECT_TRUE(rig.notifyDelay.IsEnabled());
    EXPECT_TRUE(rig.web.urls.empty());
    EXPECT_TRUE(rig.reports.empty());
}

// Without an FTP host nothing can be uploaded: the stats file stays, no script, no helper, and no
// notification tells the web service that stats were sent. The operator, who chose not to upload, hears
// of it once per run, as a notice: no error report, so the windows open no box for it.
TEST(StatsUpload, WithoutAnFtpHostTheFileIsKeptAndNothingIsUploadedNorNotified) {
    Deployment deployment = test::TestStatsDeployment();
    deployment.statsFtpHost.clear();
    StatsRig rig(deployment);
    EndRound(rig);
    EXPECT_EQ(rig.log, Lines({"write " + kAbcFile, "write " + kAbcFile}));
    EXPECT_EQ(rig.folder.Read(kAbcFile), "abc\r\n");
    EXPECT_EQ(rig.folder.Names(), Lines({kAbcFile}));
    EXPECT_TRUE(rig.launcher.starts.empty());
    EXPECT_FALSE(rig.notifyDelay.IsEnabled());
    EXPECT_TRUE(rig.reports.empty());
    const auto notices = rig.events.EventsOf<ev::NoticeGiven>();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "no FTP host configured: stats kept in " + kAbcFile);
    rig.clock.Advance(600000);
    EXPECT_TRUE(rig.web.urls.empty());
    // The next round: the file again, no second report.
    rig.ServerState("abc", "1");
    EndRound(rig);
    EXPECT_EQ(rig.log.size(), 4u);
    EXPECT_TRUE(rig.reports.empty());
    EXPECT_EQ(rig.events.EventsOf<ev::NoticeGiven>().size(), 1u);
    EXPECT_TRUE(rig.launcher.starts.empty());
    EXPECT_EQ(rig.events.EventsOf<ev::StatsWritten>().size(), 2u);
    EXPECT_TRUE(rig.events.EventsOf<ev::UploadStarted>().empty());
}

// The round's statistics as events: the round's end, the file, the upload, and the helper's failure when
// it reports one (its success is no event; the notification's is).
TEST(StatsUpload, TheRoundTheFileTheUploadAndItsFailureAreEvents) {
    StatsRig rig;
    EndRound(rig);
    ASSERT_EQ(rig.events.events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ev::RoundEnded>(rig.events.events[0]));
    EXPECT_EQ(std::get<ev::StatsWritten>(rig.events.events[1]).file, kAbcFile);
    EXPECT_EQ(std::get<ev::UploadStarted>(rig.events.events[2]).file, kAbcFile);
    ASSERT_EQ(rig.launcher.exits.size(), 1u);
    rig.launcher.exits[0](0);
    EXPECT_TRUE(rig.events.EventsOf<ev::UploadFailed>().empty());
    rig.launcher.exits[0](2);
    ASSERT_EQ(rig.events.EventsOf<ev::UploadFailed>().size(), 1u);
    EXPECT_EQ(rig.events.EventsOf<ev::UploadFailed>()[0].exitCode, 2);
    rig.clock.Advance(60000);
    EXPECT_EQ(rig.events.EventsOf<ev::NotificationSent>().size(), 1u);
}

TEST(StatsUpload, TheNotificationFollowsSixtySecondsLaterOnce) {
    StatsRig rig;
    EndRound(rig);
    rig.clock.Advance(59999);
    EXPECT_TRUE(rig.web.urls.empty());
    rig.clock.Advance(1);
    EXPECT_EQ(rig.web.urls, Lines({kAbcNotify}));
    EXPECT_FALSE(rig.notifyDelay.IsEnabled());
    rig.clock.Advance(600000);
    EXPECT_EQ(rig.web.urls.size(), 1u);
}

TEST(StatsUpload, ASecondUploadWithinTheMinuteDoesNotRestartTheDelay) {
    StatsRig rig;
    EndRound(rig);
    rig.clock.Advance(30000);
    rig.Run([&] { rig.stats.StatsUpload(); });
    EXPECT_EQ(rig.launcher.starts.size(), 2u);
    rig.clock.Advance(30000);
    EXPECT_EQ(rig.web.urls, Lines({kAbcNotify}));
    rig.clock.Advance(120000);
    EXPECT_EQ(rig.web.urls.size(), 1u);
}

TEST(StatsUpload, AnUnreachableServiceIsAskedAgainEachMinuteUntilOneCallSucceeds) {
    StatsRig rig;
    rig.web.unreachable = true;
    EndRound(rig);
    rig.clock.Advance(120000);
    EXPECT_EQ(rig.web.urls, Lines({kAbcNotify, kAbcNotify}));
    EXPECT_EQ(rig.reports.size(), 2u);
    EXPECT_TRUE(rig.notifyDelay.IsEnabled());

    rig.web.unreachable = false;
    rig.clock.Advance(60000);
    EXPECT_EQ(rig.web.urls.size(), 3u);
    EXPECT_FALSE(rig.notifyDelay.IsEnabled());
    rig.clock.Advance(300000);
    EXPECT_EQ(rig.web.urls.size(), 3u);
    EXPECT_EQ(rig.reports.size(), 2u);
}

// The tick asks and returns; the answer decides, when it comes. While it is awaited, a tick asks nothing.
TEST(StatsUpload, TheAnswerOfTheNotificationDecidesWhenItComes) {
    StatsRig rig;
    rig.web.held = true;
    rig.web.unreachable = true;
    EndRound(rig);
    rig.clock.Advance(120000);
    EXPECT_EQ(rig.web.urls, Lines({kAbcNotify}));
    EXPECT_TRUE(rig.reports.empty());
    ASSERT_TRUE(rig.web.AnswerNext());
    EXPECT_EQ(rig.reports, Lines({"cannot reach " + kAbcNotify}));
    EXPECT_TRUE(rig.notifyDelay.IsEnabled());
    EXPECT_EQ(rig.events.EventsOf<ev::NotificationFailed>().size(), 1u);

    rig.web.unreachable = false;
    rig.clock.Advance(60000);
    EXPECT_EQ(rig.web.urls.size(), 2u);
    EXPECT_TRUE(rig.notifyDelay.IsEnabled());
    ASSERT_TRUE(rig.web.AnswerNext());
    EXPECT_FALSE(rig.notifyDelay.IsEnabled());
    EXPECT_EQ(rig.events.EventsOf<ev::NotificationSent>().size(), 1u);
    EXPECT_EQ(rig.reports.size(), 1u);
}

// Any answer ends the notification without an error report; only a 2xx one counts as notified, any
// other is a failed notification that names the status, and so is a service out of reach.
TEST(StatsUpload, AnyReplyOfTheServiceEndsTheNotificationButOnlyASuccessIsNotified) {
    struct Case {
        int status;
        std::string failure;  // empty: notified
    };
    for (const Case& c : std::vector<Case>{{200, ""}, {204, ""}, {404, "HTTP 404"}, {500, "HTTP 500"}}) {
        SCOPED_TRACE(c.status);
        StatsRig rig;
        rig.web.reply = {c.status, "<html>whatever</html>"};
        EndRound(rig);
        rig.clock.Advance(60000);
        EXPECT_EQ(rig.web.urls.size(), 1u);
        EXPECT_TRUE(rig.reports.empty());
        EXPECT_FALSE(rig.notifyDelay.IsEnabled());
        const auto failed = rig.events.EventsOf<ev::NotificationFailed>();
        EXPECT_EQ(rig.events.EventsOf<ev::NotificationSent>().size(), c.failure.empty() ? 1u : 0u);
        ASSERT_EQ(failed.size(), c.failure.empty() ? 0u : 1u);
        for (const ev::NotificationFailed& f : failed)
            EXPECT_EQ(f.error, c.failure);
    }
    StatsRig rig;
    rig.web.unreachable = true;
    EndRound(rig);
    rig.clock.Advance(60000);
    EXPECT_TRUE(rig.events.EventsOf<ev::NotificationSent>().empty());
    ASSERT_EQ(rig.events.EventsOf<ev::NotificationFailed>().size(), 1u);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.events.EventsOf<ev::NotificationFailed>()[0].error, rig.reports[0]);
}

TEST(StatsUpload, TheNotificationCarriesTheDigestOfTheNameAtThatMoment) {
    StatsRig rig;
    EndRound(rig);
    rig.info.serverName = "";
    rig.clock.Advance(60000);
    EXPECT_EQ(rig.web.urls,
              Lines({"http://stats.example.test:8142/stats.php?svr=d41d8cd98f00b204e9800998ecf8427e"}));
}

TEST(StatsUpload, AnEmptyServerNameGivesTheDigestOfNoBytes) {
    StatsRig rig;
    EndRound(rig, "");
    EXPECT_EQ(rig.folder.Read("stats-d41d8cd98f00b204e9800998ecf8427e.txt"), "\r\n");
    rig.clock.Advance(60000);
    EXPECT_EQ(rig.web.urls,
              Lines({"http://stats.example.test:8142/stats.php?svr=d41d8cd98f00b204e9800998ecf8427e"}));
}

TEST(StatsUpload, AFileThatCannotBeWrittenStopsTheUpload) {
    struct Case {
        std::string failingName;
        Lines log;
    };
    const std::vector<Case> cases{
        {kAbcFile, {"write " + kAbcFile + " failed"}},
        {"ftp.txt", {"write " + kAbcFile, "write ftp.txt failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingName);
        StatsRig rig;
        rig.info.serverName = "abc";
        rig.files.failing = true;
        rig.files.failingName = c.failingName;
        rig.Run([&] { rig.stats.StatsUpload(); });
        EXPECT_EQ(rig.log, c.log);
        EXPECT_EQ(rig.reports.size(), 1u);
        EXPECT_FALSE(rig.notifyDelay.IsEnabled());
        rig.clock.Advance(120000);
        EXPECT_TRUE(rig.web.urls.empty());
    }
}

TEST(StatsUpload, AnFtpValueWithALineBreakIsRefusedWithoutShowingIt) {
    struct Case {
        std::string key;
        Deployment deployment;
    };
    std::vector<Case> cases;
    const auto with = [](auto change) {
        Deployment d = test::TestStatsDeployment();
        change(d);
        return d;
    };
    cases.push_back({"host", with([](Deployment& d) { d.statsFtpHost += "\rquit"; })});
    cases.push_back({"user", with([](Deployment& d) { d.statsFtpUser += "\nquit"; })});
    cases.push_back({"password", with([](Deployment& d) { d.statsFtpPassword += "\r\nquit"; })});
    cases.push_back({"password", with([](Deployment& d) { d.statsFtpPassword += std::string(1, '\0'); })});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        StatsRig rig(c.deployment);
        EndRound(rig);
        ASSERT_EQ(rig.reports.size(), 1u);
        EXPECT_NE(rig.reports[0].find("\"" + c.key + "\""), std::string::npos) << rig.reports[0];
        EXPECT_EQ(rig.reports[0].find("S3cr3t-pa55"), std::string::npos);
        EXPECT_EQ(rig.folder.Names(), Lines({kAbcFile}));
        EXPECT_TRUE(rig.launcher.starts.empty());
        EXPECT_FALSE(rig.notifyDelay.IsEnabled());
    }
}

TEST(StatsUpload, ThePasswordGoesIntoTheScriptAndNowhereElse) {
    const std::string password = test::TestStatsDeployment().statsFtpPassword;
    const auto holds = [&password](const std::string& text) {
        return text.find(password) != std::string::npos;
    };
    StatsRig rig;
    rig.web.unreachable = true;
    rig.receive.AppendChunk("head");
    rig.receive.AppendChunk("1\tPlayer\tMultiPlayerFreeCamera");
    EndRound(rig);
    rig.Step();
    rig.clock.Advance(60000);
    // A later round whose script cannot be written.
    rig.files.failing = true;
    rig.files.failingName = "ftp.txt";
    rig.ServerState("abc", "1");
    EndRound(rig);

    ASSERT_EQ(rig.reports.size(), 2u);  // the unreachable service and the script
    for (const std::string& report : rig.reports)
        EXPECT_FALSE(holds(report)) << report;
    for (const std::string& url : rig.web.urls)
        EXPECT_FALSE(holds(url)) << url;
    ASSERT_FALSE(rig.launcher.starts.empty());
    for (const test::LaunchRecord& start : rig.launcher.starts) {
        EXPECT_FALSE(holds(start.program));
        for (const std::string& argument : start.arguments)
            EXPECT_FALSE(holds(argument)) << argument;
    }
    for (const std::string& name : rig.folder.Names()) {
        if (name != "ftp.txt") {
            EXPECT_FALSE(holds(rig.folder.Read(name))) << name;
        }
    }
    EXPECT_TRUE(holds(rig.folder.Read("ftp.txt")));
}

}  // namespace
}  // namespace vk
