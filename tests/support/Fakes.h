// Fakes of the controller's ports for unit tests: they record what the controller hands out and let a
// test answer in advance, including re-entrant work inside a modal box or a web request.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "support/TempFolder.h"
#include "support/VirtualClock.h"

namespace vk::test {

class FakeView : public OperatorView {
  public:
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        if (insideModal) insideModal();
    }
    void ShowErrorReport(const std::string& text) override {
        errors.push_back(text);
        if (insideModal) insideModal();
    }
    void ShowPanel(const PanelTexts& p) override { panels.push_back(p); }
    void ApplyMainWindowCaptions(const LanguageTable& t) override { mainCaptions.push_back(t.Entry(0)); }
    void ApplySettingsCaptions(const LanguageTable& t) override { settingsCaptions.push_back(t.Entry(3)); }
    void NavigateAdvert(const std::string& url) override { adverts.push_back(url); }

    std::vector<std::string> statuses, messages, errors, mainCaptions, settingsCaptions, adverts;
    std::vector<PanelTexts> panels;
    // Runs while a modal box is open (a nested event loop).
    std::function<void()> insideModal;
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

class FakeWeb : public WebClient {
  public:
    HttpReply Get(const std::string& url) override;
    std::vector<std::string> urls;
    HttpReply reply{200, "ONLINE"};
    bool unreachable = false;
    std::function<void()> whileWaiting;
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
    void StartDetached(const std::string& program, const std::vector<std::string>& arguments) override {
        std::string line = program;
        for (const std::string& a : arguments)
            line += " " + a;
        starts.push_back(line);
    }
    std::vector<std::string> starts;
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
    Controller controller;

    explicit Rig(Deployment deployment = {});
    // The controller's language folder: folder / "lang".
    std::filesystem::path LanguageFolder() const { return folder.Path() / "lang"; }
    // A language whose entry i reads "L<i>" for i < 67, chosen from a file in the folder and loaded into
    // both windows.
    void LoadTestLanguage();
    // Connect, accept, seed, login accepted: the controller is monitoring.
    void ConnectAndLogIn(const std::string& seed = "abcdefghijklmnop");
    // The bytes written since the last call.
    std::vector<std::string> TakeWritten();
};

std::string TestLanguageText();

}  // namespace vk::test
