// Writes the seed corpus of every fuzz target from real examples: a session of the game-server simulator
// playing its shipped scenario and answering the tool's own command lines, the shipped language files, the
// FTP script and settings store the tool writes, and the profile files it reads.
// Usage: fuzz_make_seeds SOURCE_DIR CORPUS_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Scenario.h"
#include "Session.h"
#include "rcon/Wire.h"
#include "replay/Capture.h"
#include "settings/JsonFileStore.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "stats/StatsFile.h"

namespace {

namespace fs = std::filesystem;
using namespace vk;

fs::path g_corpus;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path folder = g_corpus / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// A target that cuts its input into chunks: the cut byte, then the payload.
void Chunked(const std::string& target, const std::string& name, char cut, const std::string& payload) {
    Seed(target, name, std::string(1, cut) + payload);
}

// The bytes the simulator writes on one connection while the tool logs in and polls a few times.
struct Transcript {
    std::string greeting;
    std::string login;               // the replies to the login and to the admin name
    std::vector<std::string> polls;  // the replies to one " bf2cc si" and one " bf2cc pl" each
};

std::string Replies(sim::Session& session, const std::string& commandText) {
    std::string bytes;
    for (const sim::Action& action : session.Receive(wire::FrameCommand(commandText))) {
        if (action.kind == sim::Action::Kind::Reply || action.kind == sim::Action::Kind::Push)
            bytes += action.bytes;
    }
    return bytes;
}

Transcript Play(const sim::Scenario& scenario, const std::string& password) {
    sim::GameState game(scenario);
    sim::Session session(game, scenario, scenario.seed.value_or("AbCdEfGhIjKlMnOp"));
    Transcript t;
    for (const std::string& piece : session.Greeting())
        t.greeting += piece;
    t.login = Replies(session, wire::LoginCommand(session.Seed(), password));
    t.login += Replies(session, wire::SetAdminNameCommand());
    for (std::size_t poll = 0; poll <= scenario.steps.size(); ++poll) {
        t.polls.push_back(Replies(session, wire::ServerInfoRequest()) +
                          Replies(session, wire::PlayerListRequest()));
    }
    return t;
}

// A capture of the session: the greeting, the login and its replies, then a poll every two seconds, each
// reply read in two pieces; and the same session cut short in the middle of a line.
void CaptureSeeds(const Transcript& t, const std::string& seed, const std::string& password) {
    using Kind = CaptureRecord::Kind;
    CaptureRecord open;
    open.kind = Kind::Open;
    open.host = "10.0.0.5";
    open.port = 4711;
    open.wallMs = 1714594500000;
    std::vector<CaptureRecord> records{
        open,
        MakeRecord(Kind::Connected, 10),
        MakeRecord(Kind::Read, 12, t.greeting),
        MakeRecord(Kind::Write, 1010, wire::FrameCommand(wire::LoginCommand(seed, password))),
        MakeRecord(Kind::Write, 1010, wire::FrameCommand(wire::SetAdminNameCommand())),
        MakeRecord(Kind::Read, 1015, t.login)};
    for (std::size_t i = 0; i < t.polls.size(); ++i) {
        const std::int64_t at = 4000 + 2000 * static_cast<std::int64_t>(i);
        records.push_back(MakeRecord(Kind::Write, at, wire::FrameCommand(wire::ServerInfoRequest())));
        records.push_back(MakeRecord(Kind::Write, at, wire::FrameCommand(wire::PlayerListRequest())));
        const std::string& replies = t.polls[i];
        const std::size_t half = replies.size() / 2;
        records.push_back(MakeRecord(Kind::Read, at + 3, replies.substr(0, half)));
        records.push_back(MakeRecord(Kind::Read, at + 5, replies.substr(half)));
    }
    records.push_back(MakeRecord(Kind::Closed, 4000 + 2000 * static_cast<std::int64_t>(t.polls.size())));
    std::string file;
    for (const CaptureRecord& r : records)
        file += ToCaptureLine(r) + "\n";
    Seed("capture_replay", "session", file);
    Seed("capture_replay", "session-cut", file.substr(0, file.size() * 2 / 3));
}

void RconSeeds(const fs::path& source) {
    const sim::Scenario scenario =
        sim::LoadScenario((source / "tools/veltrask-sim/scenarios/round-end.json").string());
    const Transcript ok = Play(scenario, scenario.password);
    const Transcript refused = Play(scenario, "wrong");
    // The demo round: a commander and two tank drivers to warn and kick.
    const sim::Scenario demo =
        sim::LoadScenario((source / "tools/veltrask-sim/scenarios/demo.json").string());
    CaptureSeeds(Play(demo, demo.password), demo.seed.value_or("AbCdEfGhIjKlMnOp"), demo.password);
    std::string session = ok.greeting + ok.login;
    for (const std::string& poll : ok.polls)
        session += poll;

    // Cut bytes: 0x00 one byte at a time, 0x3F pieces of 64, 0x7F pieces of 128, 0x80 and up random pieces.
    Chunked("reply_assembler", "session-64", '\x3F', session);
    Chunked("reply_assembler", "session-random", '\x80', session);
    Chunked("reply_assembler", "greeting-bytewise", '\x00', ok.greeting);
    Chunked("text_lines", "greeting-random", '\xC1', ok.greeting);
    Chunked("text_lines", "poll-128", '\x7F', ok.polls.front());
    Chunked("text_lines", "round-end-random", '\x9A', ok.polls.back());
    Chunked("login_result", "accepted", '\x7F', ok.greeting + ok.login + ok.polls.front());
    Chunked("login_result", "accepted-random", '\x85', ok.greeting + ok.login);
    Chunked("login_result", "refused", '\x7F', refused.greeting + refused.login);
    for (std::size_t i = 0; i < ok.polls.size(); ++i) {
        Chunked("server_info", "poll-" + std::to_string(i), '\x7F', ok.polls[i]);
    }
    Chunked("server_info", "polls-random", '\xA0', ok.polls[0] + ok.polls[1]);
    // The first payload byte picks the mode: '0' conquest, '1' titan, '3' assault lines.
    Chunked("vehicle_policy", "titan-poll-2", '\x7F', "1\n" + ok.polls[1]);
    Chunked("vehicle_policy", "titan-poll-1-random", '\x90', "1\n" + ok.polls[0]);
    Chunked("vehicle_policy", "conquest-poll-2", '\x7F', "0\n" + ok.polls[1]);
    Chunked("vehicle_policy", "assault-lines-message", '\x7F', "3\n" + ok.polls[1] + "\x1FNo vehicles here!");
}

void FileSeeds(const fs::path& source) {
    Seed("language_file", "EN.TXT", ReadFile(source / "lang/EN.TXT"));
    Seed("language_file", "FR.TXT", ReadFile(source / "lang/FR.TXT"));

    // The first byte picks the key written (0 LANGUAGE/use, 1 service/site, 4 ftp/password), the second
    // the length of the value at the end.
    Seed("ini_profile", "Moorwatch.ini", std::string("\x00\x06", 2) + "[LANGUAGE]\r\nuse=EN.TXT\r\nFR.TXT");
    Seed("ini_profile", "deployment.ini",
         std::string("\x01\x15", 2) +
             "[service]\nsite = http://127.0.0.1:8142/\n\n[ftp]\nhost=ftp.example.org\nuser=stats\n"
             "password=\"s3cret\"\nhttp://10.0.0.1:8142");
    Seed("ini_profile", "deployment-password",
         std::string("\x04\x05", 2) + "; deployment\n[ftp]\nhost=ftp.example.org\nuser=stats\nnew12");

    Deployment deployment;
    deployment.statsFtpHost = "ftp.example.org";
    deployment.statsFtpUser = "stats";
    deployment.statsFtpPassword = "s3cret pass";
    Seed("ftp_script", "ftp.txt", FtpScriptBytes(deployment));
    Seed("ftp_script", "ftp-port-lf.txt", "open [::1] 2121\nstats\n\nput stats-*.txt\nput extra.txt\nbye\n");

    Seed("sim_scenario", "round-end.json", ReadFile(source / "tools/veltrask-sim/scenarios/round-end.json"));
    Seed(
        "sim_scenario", "pushes.json",
        R"({"password": "", "server": {"22": 32}, "players": [{"id": 17, "ai": true, "columns": {"19": 3}}],)"
        R"( "reply_split": true, "monitor_push": {"text": "Player joined\n", "every_replies": 5}})");

    // Stores as the tool saves them: the defaults, and an operator's record.
    const fs::path scratch = fs::temp_directory_path() / "veltrask-seeds";
    fs::create_directories(scratch);
    Settings defaults;
    JsonFileStore plain(scratch / "defaults.json");
    SaveSettings(defaults, plain);
    Seed("settings_store", "defaults.json", ReadFile(plain.File()));
    Settings s;
    s.server = "192.0.2.10";
    s.port = "4711";
    s.rcon = "secret";
    s.annonce = "No vehicles here! \xE9t\xE9";
    s.port_distant = "4712";
    s.pwd_distant = "remote";
    s.autokick = s.conquest = s.ti = s.tank = s.t_titan = s.commandant = s.auto_ = true;
    JsonFileStore operatorStore(scratch / "operator.json");
    SaveSettings(s, operatorStore);
    std::string stored = ReadFile(operatorStore.File());
    Seed("settings_store", "operator.json", stored);
    const std::size_t flag = stored.find("\"tank\": 1");
    if (flag != std::string::npos) stored.replace(flag, 9, "\"tank\": \"1\"");
    Seed("settings_store", "operator-wrong-type.json", stored);
    fs::remove_all(scratch);

    // Answers of the web service: cut byte 0x06 makes pieces of 7 bytes, the first picking the status (0 is
    // 200, 4 is 404, 7 no service).
    Chunked("availability_reply", "online", '\x06', std::string("\x00ONLINE", 7));
    Chunked("availability_reply", "online-twice", '\x06', std::string("\x00ONLINE\x00ONLINE", 14));
    Chunked("availability_reply", "offline-twice", '\x07', std::string("\x00OFFLINE\x00OFFLINE", 16));
    Chunked("availability_reply", "not-found-unreachable", '\x06', std::string("\x04ONLINE\x07ONLINE", 14));

    // Texts for the registry's search: the first byte picks the limit (1 + byte % 10).
    Seed("registry_search", "name",
         "\x09"
         "abr");
    Seed("registry_search", "short",
         "\x04"
         "Sa");
    Seed("registry_search", "profile",
         "\x09"
         "100");
    Seed("registry_search", "quote",
         "\x09"
         "O'B");
    Seed("registry_search", "fts-syntax",
         "\x09"
         "abr\" OR name:* NEAR(a b)");
    Seed("registry_search", "sql",
         "\x09"
         "x'); DROP TABLE players; --");
    Seed("registry_search", "utf8",
         "\x09"
         "os\xC3\xA9");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fuzz_make_seeds SOURCE_DIR CORPUS_DIR\n";
        return 2;
    }
    g_corpus = argv[2];
    RconSeeds(argv[1]);
    FileSeeds(argv[1]);
    return 0;
}
