// Fakes of the controller's ports for unit tests: they record what the controller hands out and let a
// test answer in advance, including re-entrant work inside a modal box or a web request.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controller/Controller.h"
#include "core/Errors.h"
#include "headless/HeadlessView.h"
#include "journal/Journal.h"
#include "journal/JournalFile.h"
#include "observe/LiveState.h"
#include "support/TempFolder.h"
#include "support/VirtualClock.h"

namespace vk::test {

// The events of one kind in a recorded stream, in order.
template <typename E>
std::vector<E> EventsIn(const std::vector<Event>& events) {
    std::vector<E> out;
    for (const Event& e : events) {
        if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    }
    return out;
}

class FakeView : public OperatorView {
  public:
    // Every event in the order it came; the status line's texts also in statuses.
    // journal: the connection and enforcement lines the headless front end writes for them.
    void OnEvent(const Event& event) override {
        events.push_back(event);
        if (const auto* status = std::get_if<ev::StatusChanged>(&event)) statuses.push_back(status->text);
        if (const auto* info = std::get_if<ev::ServerInfoApplied>(&event)) panels.push_back(info->panel);
        if (const auto line = HeadlessLineOf(event);
            line && line->kind != "status" && line->kind != "error") {
            journal.push_back(line->kind + ": " + line->text);
        }
    }
    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        if (insideModal) insideModal();
    }
    void ShowErrorReport(const std::string& text) override {
        errors.push_back(text);
        if (insideModal) insideModal();
    }
    void ApplyMainWindowCaptions(const LanguageTable& t) override { mainCaptions.push_back(t.Entry(0)); }
    void ApplySettingsCaptions(const LanguageTable& t) override { settingsCaptions.push_back(t.Entry(3)); }
    void NavigateAdvert(const std::string& url) override { adverts.push_back(url); }

    // The events of one kind so far.
    template <typename E>
    std::vector<E> EventsOf() const {
        return EventsIn<E>(events);
    }

    std::vector<Event> events;
    std::vector<std::string> statuses, messages, errors, mainCaptions, settingsCaptions, adverts, journal;
    std::vector<PanelTexts> panels;
    // Runs while a modal box is open (a nested event loop).
    std::function<void()> insideModal;
};

// The events a subsystem driven alone raises, in order.
class EventLog : public EventSink {
  public:
    void Raise(Event event) override { events.push_back(std::move(event)); }
    template <typename E>
    std::vector<E> EventsOf() const {
        return EventsIn<E>(events);
    }
    std::vector<Event> events;
};

class FakeRcon : public RconSocket {
  public:
    void SetEvents(RconEvents* events) override { events_ = events; }
    State GetState() const override { return state; }
    void Open(const std::string& host, std::uint16_t port) override {
        ++opens;
        host_ = host;
        port_ = port;
        state = State::Opening;
    }
    void Close() override {
        if (state != State::Open) return;
        state = State::Closed;
        events_->OnRconClosed();
    }
    // Every write attempt is recorded, whatever the state: a test that nothing is sent while the
    // connection is not open checks the tool's own guard, not this fake.
    void Write(std::string_view bytes) override {
        written.emplace_back(bytes);
        if (state != State::Open) ++writesWhileNotOpen;
    }
    std::string Host() const override { return host_; }
    std::uint16_t Port() const override { return port_; }

    // The peer's side.
    void Accept() {
        state = State::Open;
        events_->OnRconConnected();
    }
    void Receive(std::string_view chunk) { events_->OnRconChunk(chunk); }
    void PeerCloses() {
        state = State::Closed;
        events_->OnRconClosed();
    }
    void Fail(const SocketError& e) { events_->OnRconError(e); }

    State state = State::Closed;
    int opens = 0;
    std::vector<std::string> written;
    int writesWhileNotOpen = 0;

  private:
    RconEvents* events_ = nullptr;
    std::string host_;
    std::uint16_t port_ = 0;
};

// Answers every GET at once, inside Get, unless held is set: then the answers wait until the test gives
// them (AnswerNext), so that handlers can run while a request is under way.
class FakeWeb : public WebClient {
  public:
    void Get(const std::string& url, AnswerHandler onAnswer) override;
    // The answer the next request gets as things are set now.
    HttpAnswer CurrentAnswer(const std::string& url) const;
    // Answers the oldest request still waiting, as things are set now; false when none waits.
    bool AnswerNext();
    std::size_t Waiting() const { return waiting.size(); }

    std::vector<std::string> urls;
    HttpReply reply{200, "ONLINE"};
    bool unreachable = false;
    bool held = false;
    // Runs inside every Get, before an answer given at once.
    std::function<void()> whileWaiting;
    std::vector<std::pair<std::string, AnswerHandler>> waiting;
};

class MemoryStore : public SettingsStore {
  public:
    bool OpenForReading() override { return exists; }
    Value Read(std::string_view name) override;
    void CloseReading() override {}
    bool OpenForWriting() override {
        if (!writable) return false;
        exists = true;
        return true;
    }
    bool Write(std::string_view name, std::string_view text) override;
    bool Write(std::string_view name, std::uint32_t number) override;
    bool Write(std::string_view name, const std::vector<std::string>& texts) override;
    bool Erase(std::string_view name) override;
    bool CloseWriting() override { return true; }
    std::string Describe() const override { return "memory"; }

    bool exists = false;
    bool writable = true;
    std::string failWriteAt;
    std::map<std::string, Value, std::less<>> values;
};

class MemoryProfile : public ProfileFile {
  public:
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) override;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    std::map<std::string, std::string> values;  // "SECTION/key"
};

class FakeDialog : public LanguageFileDialog {
  public:
    std::string Run() override {
        ++runs;
        if (!nextChoice.empty()) current = nextChoice;
        nextChoice.clear();
        return current;
    }
    std::string current;
    std::string nextChoice;
    int runs = 0;
};

// Files kept in memory, by name, with the mode they were written with.
class MemoryFiles : public FileWriter {
  public:
    void WriteWhole(const std::string& name, const std::string& bytes, unsigned mode) override {
        files[name] = bytes;
        modes[name] = mode;
    }
    std::map<std::string, std::string> files;
    std::map<std::string, unsigned> modes;
};

class FakeLauncher : public ProcessLauncher {
  public:
    void StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       ExitHandler onExit) override {
        std::string line = program;
        for (const std::string& a : arguments)
            line += " " + a;
        starts.push_back(line);
        exits.push_back(std::move(onExit));
    }
    // The program of start i ends with exitCode.
    void Exit(std::size_t i, int exitCode) {
        if (exits.at(i)) exits.at(i)(exitCode);
    }
    std::vector<std::string> starts;
    std::vector<ExitHandler> exits;
};

// The remote-administration listener with its peers played by the test.
class FakeRemoteServer : public RemoteAdminServer {
  public:
    void SetEvents(RemoteAdminEvents* events) override { events_ = events; }
    void Open(std::uint16_t port) override {
        opens.push_back(port);
        if (!failure.empty()) throw Failure(failure);
        open_ = true;
        port_ = port;
    }
    void Close() override {
        ++closes;
        open_ = false;
        live.clear();
    }
    bool IsOpen() const override { return open_; }
    std::uint16_t ListeningPort() const override { return port_; }
    void Send(RemoteConnectionId id, std::string_view bytes) override {
        if (live.contains(id)) sent.emplace_back(id, std::string(bytes));
    }
    void CloseConnection(RemoteConnectionId id) override {
        if (live.erase(id) != 0) closedByTool.push_back(id);
    }

    // The peers' side.
    void Accept(RemoteConnectionId id, const std::string& address = "192.0.2.1") {
        live.insert(id);
        events_->OnRemoteAccepted(id, address);
    }
    void Receive(RemoteConnectionId id, std::string_view message) { events_->OnRemoteMessage(id, message); }
    void PeerCloses(RemoteConnectionId id) {
        live.erase(id);
        events_->OnRemoteClosed(id);
    }
    void PeerFails(RemoteConnectionId id, const std::string& reason) {
        live.erase(id);
        events_->OnRemoteFailed(id, reason);
    }

    std::string failure;  // Open throws this while it is not empty
    std::vector<std::uint16_t> opens;
    int closes = 0;
    std::set<RemoteConnectionId> live;
    std::vector<RemoteConnectionId> closedByTool;  // in the order the tool closed them
    std::vector<std::pair<RemoteConnectionId, std::string>> sent;

  private:
    RemoteAdminEvents* events_ = nullptr;
    bool open_ = false;
    std::uint16_t port_ = 0;
};

// A wall clock that stands still unless a test moves it.
class FixedWallClock : public WallClock {
  public:
    std::int64_t UnixMs() const override { return ms; }
    std::int64_t ms = 1714594503250;  // 2024-05-01T20:15:03.250Z
};

// Journal lines kept in memory; failing makes every append fail.
class MemoryOutput : public JournalOutput {
  public:
    bool Append(std::string_view line, std::string& error) override {
        ++attempts;
        if (failing) {
            error = "disk full";
            return false;
        }
        lines.emplace_back(line);
        return true;
    }
    std::vector<std::string> lines;
    int attempts = 0;
    bool failing = false;
};

// A controller on a virtual clock with every port faked. Its language folder is "lang" in a temporary
// folder of its own, empty at the start.
struct Rig {
    TempFolder folder{"rig"};
    VirtualClock clock;
    FakeView view;
    FakeRcon rcon;
    FakeWeb web;
    MemoryStore store;
    MemoryProfile profile;
    FakeDialog dialog;
    MemoryFiles files;
    FakeLauncher launcher;
    FakeWeb statsWeb;
    FakeRemoteServer remoteServer;
    // deployment.ini, as "section/key": what the Rig was given, changed by a test before a reload.
    MemoryProfile deploymentFile;
    Controller controller;
    // What an operator looks at, built from the controller's events.
    LiveState live{[this] { return clock.NowMs(); }, [] { return std::int64_t{0}; }};

    explicit Rig(Deployment deployment = {}, ControllerOptions options = {});
    // The controller's language folder: folder / "lang".
    std::filesystem::path LanguageFolder() const { return folder.Path() / "lang"; }
    // A language whose entry i reads "L<i>" for i < 67, chosen from a file in the folder and loaded into
    // both windows.
    void LoadTestLanguage();
    // Connect, accept, seed, login accepted: the controller is monitoring.
    void ConnectAndLogIn(const std::string& seed = "abcdefghijklmnop");
    // The bytes written since the last call.
    std::vector<std::string> TakeWritten();
    // Changes the settings in force as the settings window does (see EditSettings).
    SettingsChangeResult Edit(const std::function<void(Settings&)>& edit);
    // The start-up of the windows with the test language as the default one: every task in its start
    // state, the settings from the store.
    void StartUp();
};

// Changes the live settings as the settings window does, through the settings command: every member the
// edit changes, asked by "window".
SettingsChangeResult EditSettings(Controller& controller, const std::function<void(Settings&)>& edit);

// The deployment file that holds these values.
MemoryProfile DeploymentFileOf(const Deployment& deployment);

std::string TestLanguageText();
// A folder holding EN.TXT with TestLanguageText(): the language folder of a rig.
std::filesystem::path EnglishIn(const TempFolder& folder);

}  // namespace vk::test
