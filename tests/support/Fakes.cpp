/*
 * Gives the fakes their in-memory behaviour and lets Rig run a real Controller on them. FakeWeb
 * answers inside Get or queues the request until AnswerNext, while the store and the profile are
 * maps that a test can fill and inspect. Rig hands all of these to the controller, then plays the
 * other side: it feeds server lines into rcon and moves the virtual clock, so no test waits for
 * real time. Settings are changed through EditSettings, and a test that wants a language or a
 * login calls LoadTestLanguage and ConnectAndLogIn itself.
 */
#include "support/Fakes.h"

#include <filesystem>

#include "core/Errors.h"

namespace vk::test {

// The hook runs before held is looked at, so it can still decide whether this request is queued.
// When not held, the handler runs before Get returns.
void FakeWeb::Get(const std::string& url, AnswerHandler onAnswer) {
    urls.push_back(url);
    if (whileWaiting) whileWaiting();
    if (held) {
        waiting.emplace_back(url, std::move(onAnswer));
        return;
    }
    onAnswer(CurrentAnswer(url));
}

// Built from the fields as they are now. For a held request that means the time of AnswerNext, so
// a test can change reply or unreachable after the request went out.
HttpAnswer FakeWeb::CurrentAnswer(const std::string& url) const {
    HttpAnswer answer;
    if (unreachable) {
        answer.failure = "cannot reach " + url;
    } else {
        answer.reply = reply;
    }
    return answer;
}

bool FakeWeb::AnswerNext() {
    if (waiting.empty()) return false;
    auto [url, onAnswer] = std::move(waiting.front());
    // Taken off the queue before the handler runs, because the handler may call Get again and add
    // to the same vector. Requests are answered in the order they came.
    waiting.erase(waiting.begin());
    onAnswer(CurrentAnswer(url));
    return true;
}

SettingsStore::Value MemoryStore::Read(std::string_view name) {
    const auto it = values.find(name);
    return it == values.end() ? Value{} : it->second;
}

// The name in failWriteAt is refused and keeps its old value, while names written before it stay
// written; this is how a save that breaks off halfway is played.
bool MemoryStore::Write(std::string_view name, std::string_view text) {
    if (name == failWriteAt) return false;
    Value v;
    v.kind = Value::Kind::String;
    v.text = text;
    values[std::string(name)] = v;
    return true;
}

bool MemoryStore::Write(std::string_view name, std::uint32_t number) {
    if (name == failWriteAt) return false;
    Value v;
    v.kind = Value::Kind::Integer32;
    v.number = number;
    values[std::string(name)] = v;
    return true;
}

bool MemoryStore::Write(std::string_view name, const std::vector<std::string>& texts) {
    if (name == failWriteAt) return false;
    Value v;
    v.kind = Value::Kind::TextList;
    v.texts = texts;
    values[std::string(name)] = v;
    return true;
}

// Erasing a name that is not there counts as success; only failWriteAt makes it fail.
bool MemoryStore::Erase(std::string_view name) {
    if (name == failWriteAt) return false;
    const auto it = values.find(name);
    if (it != values.end()) values.erase(it);
    return true;
}

std::string MemoryProfile::ReadString(std::string_view section, std::string_view key,
                                      std::string_view fallback) {
    const auto it = values.find(std::string(section) + "/" + std::string(key));
    // The fallback is for an absent key only: a key stored with an empty text gives the empty
    // text.
    return it == values.end() ? std::string(fallback) : it->second;
}

void MemoryProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    values[std::string(section) + "/" + std::string(key)] = value;
}

// Entries L0 to L66, each closed by a semicolon, so a text seen in a test tells its own index.
std::string TestLanguageText() {
    std::string text;
    for (int i = 0; i < 67; ++i) {
        text += 'L';
        text += std::to_string(i);
        text += ';';
    }
    return text;
}

namespace {

ControllerOptions WithLanguageFolder(ControllerOptions options, std::filesystem::path folder) {
    options.languageFolder = std::move(folder);
    return options;
}

}  // namespace

// The edit works on a copy; the controller gets the change computed against its live settings and
// may answer with a refusal in the result.
SettingsChangeResult EditSettings(Controller& controller, const std::function<void(Settings&)>& edit) {
    Settings edited = controller.LiveSettings();
    edit(edited);
    return controller.ChangeSettings(ChangeBetween(controller.LiveSettings(), edited, "window"));
}

MemoryProfile DeploymentFileOf(const Deployment& d) {
    MemoryProfile file;
    file.values["service/site"] = d.serviceSite;
    file.values["ftp/host"] = d.statsFtpHost;
    file.values["ftp/user"] = d.statsFtpUser;
    file.values["ftp/password"] = d.statsFtpPassword;
    // Left out when empty, so a reader gets its own fallback. The four keys above are present even
    // when empty and then read as empty.
    if (!d.statusListen.empty()) file.values["status/listen"] = d.statusListen;
    return file;
}

// Members are built in the order of their declaration, so the fakes must stand before controller
// in the class to exist when its constructor runs.
Rig::Rig(Deployment deployment, ControllerOptions options)
    : deploymentFile(DeploymentFileOf(deployment)),
      controller(ControllerPorts{.services = {.timers = clock,
                                              .rcon = rcon,
                                              .availabilityWeb = web,
                                              .store = store,
                                              .profile = profile,
                                              .files = files,
                                              .launcher = launcher,
                                              .statsWeb = statsWeb,
                                              .remoteServer = remoteServer,
                                              .deployment = deploymentFile},
                                 .view = view,
                                 .languageDialog = dialog},
                 WithLanguageFolder(std::move(options), LanguageFolder())) {
    std::filesystem::create_directories(LanguageFolder());
    controller.AddObserver(live);
}

// Swapping empties the record, so each line is returned once and the next call gives only what was
// written since.
std::vector<std::string> Rig::TakeWritten() {
    std::vector<std::string> out;
    out.swap(rcon.written);
    return out;
}

}  // namespace vk::test

namespace vk::test {

void Rig::LoadTestLanguage() {
    folder.Write("TEST.TXT", TestLanguageText());
    // The file and the dialog's choice must be ready before ChooseLanguage is called.
    dialog.nextChoice = (folder.Path() / "TEST.TXT").string();
    controller.ChooseLanguage();
}

void Rig::ConnectAndLogIn(const std::string& seed) {
    // Fills in only an empty server or port, so values the test chose earlier stay.
    Edit([](Settings& s) {
        if (s.server.empty()) s.server = "127.0.0.1";
        if (s.port.empty()) s.port = "4711";
    });
    controller.Connect();
    rcon.Accept();
    rcon.Receive("### Battlefield 2142 ModManager Rcon v8.5.\n");
    rcon.Receive("### Digest seed: " + seed + "\n");
    rcon.Receive("\n");
    clock.Advance(1000);  // SeedWatch: login sent
    rcon.Receive("Authentication successful, rcon ready.\n\x04");
    rcon.Receive("Admin name set to Veltrask\n\x04");
    clock.Advance(1000);  // ReplyWatch: monitoring
}

SettingsChangeResult Rig::Edit(const std::function<void(Settings&)>& edit) {
    return EditSettings(controller, edit);
}

void Rig::StartUp() {
    folder.Write("lang/EN.TXT", TestLanguageText());
    // Without a copy here, the choice made by LoadTestLanguage would exist only outside the lang
    // folder.
    folder.Write("lang/TEST.TXT", TestLanguageText());  // the one LoadTestLanguage chose
    // The settings in force so far are the store's, so that the start-up reads them back.
    if (store.values.empty()) SaveSettings(controller.LiveSettings(), store);
    controller.StartUp();
}

// Returns the folder, not the path of the file written into it.
std::filesystem::path EnglishIn(const TempFolder& folder) {
    folder.Write("EN.TXT", TestLanguageText());
    return folder.Path();
}

}  // namespace vk::test
