#include "replay/Replay.h"

#include <algorithm>
#include <map>

#include "assembly/ToolAssembly.h"
#include "core/Errors.h"
#include "replay/ReplayClock.h"
#include "replay/ReplayServer.h"

namespace vk {
namespace {

// The stand-ins of the ports the replay does not play: nothing leaves the process.
// Every request is answered at once: the game server is online, a notification is taken.
class OnlineWeb : public WebClient {
  public:
    void Get(const std::string&, AnswerHandler onAnswer) override {
        HttpAnswer answer;
        answer.reply = HttpReply{200, "ONLINE"};
        onAnswer(answer);
    }
};
class NoFiles : public FileWriter {
  public:
    void WriteWhole(const std::string&, const std::string&, unsigned) override {}
    bool KeepsFiles() const override { return false; }
};
class NoLauncher : public ProcessLauncher {
  public:
    void StartDetached(const std::string&, const std::vector<std::string>&, ExitHandler) override {}
};
class NoRemoteServer : public RemoteAdminServer {
  public:
    void SetEvents(RemoteAdminEvents*) override {}
    void Open(std::uint16_t) override {}
    void Close() override {}
    bool IsOpen() const override { return false; }
    std::uint16_t ListeningPort() const override { return 0; }
    void Send(RemoteConnectionId, std::string_view) override {}
    void CloseConnection(RemoteConnectionId) override {}
};
class NoDialog : public LanguageFileDialog {
  public:
    std::string Run() override { return {}; }
};
// The language choice is read from nowhere and kept in memory.
class MemoryProfileFile : public ProfileFile {
  public:
    std::string ReadString(std::string_view, std::string_view, std::string_view fallback) override {
        return std::string(fallback);
    }
    void WriteString(std::string_view, std::string_view, std::string_view) override {}
};
// The settings are read from the store; a save is refused.
class ReadOnlyStore : public SettingsStore {
  public:
    explicit ReadOnlyStore(SettingsStore& inner) : inner_(inner) {}
    bool OpenForReading() override { return inner_.OpenForReading(); }
    Value Read(std::string_view name) override { return inner_.Read(name); }
    void CloseReading() override { inner_.CloseReading(); }
    bool OpenForWriting() override { return false; }
    bool Write(std::string_view, std::string_view) override { return false; }
    bool Write(std::string_view, std::uint32_t) override { return false; }
    bool Write(std::string_view, const std::vector<std::string>&) override { return false; }
    bool Erase(std::string_view) override { return false; }
    bool CloseWriting() override { return false; }
    std::string Describe() const override { return inner_.Describe(); }

  private:
    SettingsStore& inner_;
};
class QuietView : public OperatorView {
  public:
    void OnEvent(const Event&) override {}
    void ShowMessage(const std::string&) override {}
    void ShowErrorReport(const std::string&) override {}
    void ApplyMainWindowCaptions(const LanguageTable&) override {}
    void ApplySettingsCaptions(const LanguageTable&) override {}
    void NavigateAdvert(const std::string&) override {}
};

// The captured wall-clock time of the replayed moment.
class ReplayWallClock : public WallClock {
  public:
    ReplayWallClock(const ReplayClock& clock, const ReplayServer& server) : clock_(clock), server_(server) {}
    std::int64_t UnixMs() const override {
        const std::int64_t opened = server_.FirstOpenedAt();
        return server_.FirstWallMs() + (opened < 0 ? 0 : clock_.NowMs() - opened);
    }

  private:
    const ReplayClock& clock_;
    const ReplayServer& server_;
};

// Warnings and kicks per category. Under a rehearsal policy the ones that would have gone out count: in a
// replay nothing reaches a game server either way. The first error report is kept, to say why a replay
// that never connected could not.
class Tally : public EventObserver {
  public:
    void OnEvent(const Event& event) override {
        if (const auto* e = std::get_if<ev::ErrorReported>(&event); e && firstError.empty())
            firstError = e->text;
        if (const auto* w = std::get_if<ev::Warned>(&event)) ++warnings[w->offence.category];
        if (const auto* w = std::get_if<ev::WouldWarn>(&event)) ++warnings[w->offence.category];
        if (const auto* k = std::get_if<ev::Kicked>(&event)) ++kicks[k->offence.category];
        if (const auto* k = std::get_if<ev::WouldKick>(&event)) ++kicks[k->offence.category];
    }
    static std::string Line(const std::map<std::string, int>& counts, int& total) {
        std::string parts;
        total = 0;
        for (const auto& [category, n] : counts) {
            total += n;
            parts += (parts.empty() ? "" : ", ") + category + " " + std::to_string(n);
        }
        return std::to_string(total) + (parts.empty() ? "" : " (" + parts + ")");
    }
    std::map<std::string, int> warnings, kicks;
    std::string firstError;
};

// The journal's output, with the first failure to write kept: a journal that lost lines is a replay that
// did not do its job.
class WatchedOutput : public JournalOutput {
  public:
    explicit WatchedOutput(JournalOutput& inner) : inner_(inner) {}
    bool Append(std::string_view line, std::string& failure) override {
        return Kept(inner_.Append(line, failure), failure);
    }
    bool AppendAfterLast(const std::function<std::string(std::int64_t)>& lineAfter,
                         std::string& failure) override {
        return Kept(inner_.AppendAfterLast(lineAfter, failure), failure);
    }
    bool Ready(std::string& failure) override { return inner_.Ready(failure); }
    std::optional<std::int64_t> LastSeq() const override { return inner_.LastSeq(); }
    std::string error;

  private:
    bool Kept(bool ok, const std::string& failure) {
        if (!ok && error.empty()) error = failure;
        return ok;
    }
    JournalOutput& inner_;
};

// What the replay needs before it can play anything: a session in the capture, a settings store that
// loads, the language file. Throws Failure saying what is missing.
void CheckInput(const ReplayInput& input, SettingsStore& store, ProfileFile& profile) {
    const bool session = std::any_of(input.capture.begin(), input.capture.end(), [](const CaptureRecord& r) {
        return r.kind == CaptureRecord::Kind::Open;
    });
    if (!session) throw Failure("the capture holds no session");
    if (!store.OpenForReading()) throw Failure("the settings store " + store.Describe() + " cannot be read");
    store.CloseReading();
    Settings settings;
    if (const auto failure = LoadSettings(settings, store)) throw Failure(failure->message);
    ReadLanguageFile(input.languageFolder / RecordedLanguageName(profile));
}

}  // namespace

ReplayResult RunReplay(const ReplayInput& input, JournalOutput& out) {
    ReplayClock clock;
    ReplayServer server(input.capture, clock, input.kickDelayMs);
    OnlineWeb web, statsWeb;
    ReadOnlyStore store(input.store);
    MemoryProfileFile profile;
    CheckInput(input, store, profile);
    std::string journalError;
    if (!out.Ready(journalError)) throw Failure(journalError);
    NoFiles files;
    NoLauncher launcher;
    NoRemoteServer remoteServer;
    QuietView view;
    NoDialog dialog;
    ReplayWallClock wall(clock, server);
    MemoryProfileFile noDeployment;
    ProfileFile& deployment = input.deployment ? *input.deployment : noDeployment;
    WatchedOutput watched(out);
    ToolDescription description;
    description.controller = {"veltrask-ftp", false, input.languageFolder};
    // The journal's lines go to the output; the replay has no webhook.
    Tool tool(description, {.controller = {.services = {.timers = clock,
                                                        .rcon = server,
                                                        .availabilityWeb = web,
                                                        .store = store,
                                                        .profile = profile,
                                                        .files = files,
                                                        .launcher = launcher,
                                                        .statsWeb = statsWeb,
                                                        .remoteServer = remoteServer,
                                                        .deployment = deployment},
                                           .view = view,
                                           .languageDialog = dialog},
                            .wallClock = wall,
                            .journal = &watched});
    Controller& controller = tool.Core();
    Tally tally;
    controller.AddObserver(tally);

    tool.Start();
    // The captured session was connected: without "auto" in the settings the replay connects as the
    // operator did.
    if (server.FirstOpenedAt() < 0) controller.AvailabilityCheck();
    // Play until the captured time runs out, a session after another as the tool opens them; a second
    // longer lets the tool act on the last replies.
    std::int64_t end = server.EndOfPlay() + 1000;
    for (;;) {
        clock.RunUntil(end);
        // A session the tool opened meanwhile is played to its end; then the replay is over.
        if (!server.Playing() || server.EndOfPlay() + 1000 <= end) break;
        end = server.EndOfPlay() + 1000;
    }

    // A replay that did not play the capture, or whose journal lost lines, did not do its job.
    if (server.FirstOpenedAt() < 0) {
        throw Failure("the replayed tool never connected to the captured server" +
                      (tally.firstError.empty() ? std::string() : ": " + tally.firstError));
    }
    if (!watched.error.empty()) throw Failure(watched.error);

    ReplayResult result;
    result.virtualMs = clock.NowMs();
    const std::string w = Tally::Line(tally.warnings, result.warnings);
    const std::string k = Tally::Line(tally.kicks, result.kicks);
    result.summary = "summary: warnings " + w + "; kicks " + k;
    return result;
}

}  // namespace vk
