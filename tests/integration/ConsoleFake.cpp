// vk_console_fake: the real console (Qt server, hasher, pages) over a fake backend, for the tests that
// drive it from outside (a reverse proxy, a browser). Options: --accounts FILE (required), --public-url URL,
// --listen ADDR:PORT (default 127.0.0.1 and any free port), --account NAME:ROLE:PASSWORD (written to the
// account file before the start; repeatable). It prints "listening PORT" once it listens. With
// --play it acts a small round: two players come, one takes a tank and is warned (a journal record), and
// every kick asked for takes the player out of the list and is journalled.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Adapters.h"
#include "platform/QtConsoleServer.h"
#include "support/FakeConsoleBackend.h"

namespace {

// The fake backend, with a kick that takes the player out of the list.
class PlayingBackend : public vk::test::FakeConsoleBackend {
  public:
    vk::ActionResult Kick(const std::string& id, const std::string& reason, const std::string& by) override {
        const auto result = FakeConsoleBackend::Kick(id, reason, by);
        if (result == vk::ActionResult::Ok) {
            nlohmann::json left = nlohmann::json::array();
            for (const auto& p : players)
                if (p["id"] != id) left.push_back(p);
            players = left;
            SetPlayers(players);
        }
        return result;
    }
    nlohmann::json players = nlohmann::json::array();
};

nlohmann::json Player(const std::string& id, const std::string& name, const std::string& vehicle) {
    return {{"id", id},
            {"name", name},
            {"team", "1"},
            {"kit", "Assault"},
            {"vehicle", vehicle},
            {"score", 3},
            {"ping", 40},
            {"profile", "8123000" + id},
            {"enforcement",
             {{"strikes", 0},
              {"step", 0},
              {"of", 1},
              {"exempt", false},
              {"kicked", false},
              {"rehearsed", false},
              {"category", ""}}}};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string accounts, publicUrl, listen = "127.0.0.1:0";
    bool play = false;
    std::vector<std::string> made;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--play") {
            play = true;
        } else if (i + 1 < argc && arg == "--accounts") {
            accounts = argv[++i];
        } else if (i + 1 < argc && arg == "--public-url") {
            publicUrl = argv[++i];
        } else if (i + 1 < argc && arg == "--account") {
            made.push_back(argv[++i]);
        } else if (i + 1 < argc && arg == "--listen") {
            listen = argv[++i];
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (!made.empty()) {
        vk::AccountFile file(accounts);
        auto all = file.ReadOrEmpty();
        for (const auto& entry : made) {
            const auto first = entry.find(':');
            const auto second = entry.find(':', first + 1);
            all[entry.substr(0, first)] = {*vk::RoleNamed(entry.substr(first + 1, second - first - 1)),
                                           *vk::HashPassword(entry.substr(second + 1))};
        }
        file.Write(all);
    }
    vk::EndOnSignals(app);
    PlayingBackend backend;
    vk::ConsoleHost::Options options;
    const auto colon = listen.rfind(':');
    options.listen = {listen.substr(0, colon),
                      static_cast<std::uint16_t>(std::stoi(listen.substr(colon + 1)))};
    if (!publicUrl.empty()) options.publicUrl = vk::ParsePublicUrl(publicUrl);
    options.accountFile = accounts;
    vk::ConsoleHost host(backend, options);
    std::printf("listening %u\n", static_cast<unsigned>(host.Port()));
    std::fflush(stdout);

    QTimer round;
    int step = 0;
    if (play) {
        QObject::connect(&round, &QTimer::timeout, [&] {
            ++step;
            if (step == 1) {
                backend.SetConnected(true);
                backend.players = {Player("3", "Kestrel <b>", ""), Player("9", "Sabre", "")};
                backend.SetPlayers(backend.players);
            } else if (step == 4) {
                backend.players[1]["vehicle"] = "us_tank";
                backend.players[1]["enforcement"]["step"] = 1;
                backend.players[1]["enforcement"]["category"] = "tank";
                backend.SetPlayers(backend.players);
                backend.Record({{"event", "warn"},
                                {"player", "9"},
                                {"name", "Sabre"},
                                {"category", "tank"},
                                {"vehicle", "us_tank"},
                                {"mode", "gpm_cq"},
                                {"map", "suez_canal"}});
            }
        });
        round.start(500);
    }
    const int status = QCoreApplication::exec();
    for (const auto& c : backend.calls)
        std::printf("call %s %s %s by %s\n", c.what.c_str(), c.a.c_str(), c.b.c_str(), c.by.c_str());
    return status;
}
