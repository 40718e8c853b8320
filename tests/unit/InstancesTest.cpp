// The instances of the headless tool under systemd: names that are the same in a unit and a folder, the
// checks of a new instance's values, the choice of its status port, the files it gets (read back as the
// tool reads them) and the two commands' lines, in a temporary folder standing for /var/lib/veltrask.
#include "instances/InstanceCommand.h"
#include "instances/InstanceFolders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/Cp1252.h"
#include "localisation/IniProfileFile.h"
#include "settings/JsonFileStore.h"
#include "settings/SettingsStore.h"
#include "support/TempFolder.h"
#include "web/Deployment.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask 07777
// drops the file type but keeps setuid, setgid and sticky, so an unexpected special bit also fails
// a comparison. When lstat fails, the expectation is recorded and the zeroed struct gives 0.
unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A set of values that passes every check, so a test that changes one field knows which field
// caused the refusal. The site and the status port stay at the defaults of NewInstance, which
// later tests rely on.
NewInstance Sample(const std::string& name = "main") {
    NewInstance instance;
    instance.name = name;
    instance.server = "192.0.2.7";
    instance.port = "4711";
    instance.rcon = "s3cret";
    return instance;
}

// The account running the test, by its effective user id. A process without root may hand files to
// itself but not to others, so passing this name as --user lets the command set ownership in an
// ordinary test run. Without a passwd entry the result is empty.
std::string CurrentUser() {
    const passwd* self = ::getpwuid(::geteuid());
    return self != nullptr ? self->pw_name : "";
}

TEST(Instances, ANameIsTheSameInTheUnitAndTheFolder) {
    // Capitals, a digit in front, and a dot, dash or underscore inside the name are all accepted.
    for (const char* good : {"main", "eu-1", "server_2", "a", "B.7", "0main"}) {
        EXPECT_EQ(CheckInstanceName(good), std::nullopt) << good;
    }
    // Dash, underscore and dot are refused as the first character only: "server_2" passes above,
    // "_x" does not. "@" is what systemd puts between a template unit and its instance, and a
    // slash or ".." would lead out of the root folder.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "-main", "_x", ".hidden", "a/b", "../etc", "two words",
                                  "main@1", "caf\xc3\xa9", std::string(65, 'a')}) {
        EXPECT_NE(CheckInstanceName(bad), std::nullopt) << bad;
    }
    // The longest name allowed; the 65 characters in the list above are one too many.
    EXPECT_EQ(CheckInstanceName(std::string(64, 'a')), std::nullopt);
}

TEST(Instances, TheValuesOfANewInstanceAreChecked) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(NewInstance&);
        const char* problem;  // a part of the text, or nullptr when the values are good
    };
    // The port is kept as text, so letters and a sign can be refused instead of being lost in a
    // conversion. 0 and 65536 lie just outside the range 1 to 65535.
    const Case cases[] = {
        {"as given", [](NewInstance&) {}, nullptr},
        {"a host name", [](NewInstance& i) { i.server = "bf.example.org"; }, nullptr},
        {"an https site", [](NewInstance& i) { i.site = "https://stats.example.org/"; }, nullptr},
        {"no server", [](NewInstance& i) { i.server = ""; }, "--server"},
        {"a blank in the server", [](NewInstance& i) { i.server = "192.0.2.7 &x"; }, "--server"},
        {"a line break in the server", [](NewInstance& i) { i.server = "a\nb"; }, "--server"},
        {"a port of letters", [](NewInstance& i) { i.port = "47a1"; }, "--port"},
        {"port 0", [](NewInstance& i) { i.port = "0"; }, "--port"},
        {"port 65536", [](NewInstance& i) { i.port = "65536"; }, "--port"},
        {"a signed port", [](NewInstance& i) { i.port = "+4711"; }, "--port"},
        {"a site without its scheme", [](NewInstance& i) { i.site = "127.0.0.1:8142"; }, "--site"},
        {"a blank in the site", [](NewInstance& i) { i.site = "http://a b"; }, "--site"},
        {"a bad name", [](NewInstance& i) { i.name = "../x"; }, "instance name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new sample, so one case's bad value cannot cause the next one's
        // refusal.
        NewInstance instance = Sample();
        c.change(instance);
        const auto problem = CheckNewInstance(instance);
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, std::nullopt);
        } else {
            // Must be an ASSERT: the next line dereferences the optional.
            ASSERT_NE(problem, std::nullopt);
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        }
    }
    // The password arrives as UTF-8 and has to fit in Windows-1252. Here the two bytes C3 A9
    // become one character, and a blank is allowed.
    EXPECT_EQ(CheckPassword("pass word \xc3\xa9"), std::nullopt);  // é is in Windows-1252
    EXPECT_NE(CheckPassword(""), std::nullopt);
    EXPECT_NE(CheckPassword("tab\there"), std::nullopt);
    // The first character, the euro sign, does exist in Windows-1252 (0x80); the single one that
    // does not is enough to refuse the whole password.
    EXPECT_NE(CheckPassword("\xe2\x82\xac\xe2\x9c\x93"), std::nullopt);  // ✓ is not
}

TEST(Instances, TheStatusPortIsTheFirstThatNoInstanceNamesAndNothingHolds) {
    EXPECT_EQ(PortOfAddress("127.0.0.1:9142"), 9142);
    // An IPv6 address has colons of its own inside the brackets, so the port cannot simply be what
    // follows the first colon.
    EXPECT_EQ(PortOfAddress("[::1]:9150"), 9150);
    for (const char* bad : {"", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:9x"})
        EXPECT_EQ(PortOfAddress(bad), std::nullopt) << bad;

    // Only the port number counts, not the host: 9144 is named on [::1] and is still passed over.
    // The entry with an empty address reserves nothing. With 9142 and 9144 named and 9143 refused
    // by the probe, the choice falls on 9145.
    const std::vector<InstanceEntry> existing = {
        {"a", "/r/a", "127.0.0.1:9142", true}, {"b", "/r/b", "[::1]:9144", true}, {"c", "/r/c", "", true}};
    std::vector<std::uint16_t> asked;
    const auto port = PickStatusPort(existing, [&asked](std::uint16_t p) {
        asked.push_back(p);
        return p != 9143;  // something else listens there
    });
    EXPECT_EQ(port, 9145);
    EXPECT_EQ(asked, (std::vector<std::uint16_t>{9143, 9145}));  // the named ones are not even tried
    // When the probe refuses every port the search ends without a result, rather than going on for
    // ever.
    EXPECT_EQ(PickStatusPort({}, [](std::uint16_t) { return false; }), std::nullopt);
}

TEST(Instances, ANewInstanceHoldsWhatTheToolReadsWithItsModes) {
    TempFolder folder("instances");
    const fs::path root = folder.Path() / "var/lib/veltrask";  // made on the way
    NewInstance instance = Sample();
    instance.rcon = "p\xc3\xa4ss word";  // typed in UTF-8
    instance.statusPort = 9150;
    // The owner is the running user, so the change of ownership needs no root rights.
    ASSERT_EQ(MakeInstance(root, instance, InstanceOwner{::geteuid(), ::getegid()}), std::nullopt);

    const fs::path state = root / "main", config = state / "Veltrask";
    // The root may be listed by everyone, while the instance's folders and files are open to their
    // owner alone, because Fenmark.json holds the RCON password.
    EXPECT_EQ(ModeOf(root), 0755u);
    EXPECT_EQ(ModeOf(state), 0700u);
    EXPECT_EQ(ModeOf(config), 0700u);
    EXPECT_EQ(ModeOf(config / "Fenmark.json"), 0600u);
    EXPECT_EQ(ModeOf(config / "deployment.ini"), 0600u);

    // The file is read back through the tool's own store and loader, so the test holds whatever
    // the layout of the JSON, as long as the tool understands it.
    JsonFileStore store(config / "Fenmark.json");
    Settings read;
    std::vector<SettingsFailure> optional;
    EXPECT_EQ(LoadSettings(read, store, &optional), std::nullopt);  // all 64 values are there
    EXPECT_TRUE(optional.empty());
    EXPECT_EQ(read.server, "192.0.2.7");
    EXPECT_EQ(read.port, "4711");
    EXPECT_EQ(read.rcon, "p\xe4ss word");  // Windows-1252, as the tool keeps its texts
    // The sample sets none of these three; they are the values a new instance starts with.
    EXPECT_TRUE(read.auto_);
    EXPECT_FALSE(read.autokick);
    EXPECT_FALSE(read.activate);

    IniProfileFile deployment(config / "deployment.ini");
    // No site was given, so this is the default. Below, the bare port 9150 has become a full
    // address on the loopback interface.
    EXPECT_EQ(ReadDeployment(deployment).serviceSite, "http://127.0.0.1:8142");
    EXPECT_EQ(deployment.ReadString("status", "listen", ""), "127.0.0.1:9150");

    const auto listed = ListInstances(root);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "main");
    EXPECT_EQ(listed[0].stateFolder, state);
    EXPECT_EQ(listed[0].statusAddress, "127.0.0.1:9150");
    EXPECT_TRUE(listed[0].readable);
}

TEST(Instances, AnInstanceFolderThatIsThereIsLeftAlone) {
    TempFolder folder("instances");
    folder.Write("root/main/keep.txt", "mine");
    // The link's target is never created. A check that follows links would take "linked" for a
    // free name, so the refusal has to come from looking at the link itself.
    fs::create_directory_symlink(folder.Path() / "elsewhere", folder.Path() / "root/linked");
    for (const char* name : {"main", "linked"}) {
        SCOPED_TRACE(name);
        const auto problem = MakeInstance(folder.Path() / "root", Sample(name), std::nullopt);
        ASSERT_NE(problem, std::nullopt);
        EXPECT_NE(problem->find("exists already"), std::string::npos) << *problem;
    }
    EXPECT_EQ(folder.Read("root/main/keep.txt"), "mine");
    EXPECT_FALSE(fs::exists(folder.Path() / "root/main/Veltrask"));
    // Had the link been followed, the new instance would have appeared here.
    EXPECT_FALSE(fs::exists(folder.Path() / "elsewhere"));
}

TEST(Instances, TheListShowsEachFolderWithItsStatusAddress) {
    TempFolder folder("instances");
    folder.Write("root/eu-2/Veltrask/deployment.ini",
                 "[service]\nsite=http://x\n[status]\nlisten=127.0.0.1:9143\n");
    folder.Write("root/main/Veltrask/Fenmark.json", "{}");  // no deployment.ini: no status address
    // A plain file, a hidden folder and a link to a folder must all stay out of the list; the link
    // would otherwise show the instance "main" a second time.
    folder.Write("root/not-a-folder", "");
    folder.Write("root/.hidden/Veltrask/deployment.ini", "[status]\nlisten=127.0.0.1:9999\n");
    fs::create_directory_symlink(folder.Path() / "root/main", folder.Path() / "root/alias");
    // The last slot is filled in below, once the root's text exists. That string must outlive the
    // calls, since argv only points into it.
    const char* argv[] = {"veltrask-headless", "--list-instances", "--instances-root", nullptr};
    const std::string root = (folder.Path() / "root").string();
    argv[3] = root.c_str();
    std::ostringstream out, err;
    // The password reader is null here: listing never asks for a password.
    EXPECT_EQ(RunInstanceCommand(4, argv, nullptr, out, err), 0);
    const std::string state = root + "/";
    // The column is as wide as its longest entry, heading included, plus two blanks. Measuring
    // "eu-2" is enough because "main" has the same length.
    const std::size_t width = std::max(std::string("STATE FOLDER").size(), (state + "eu-2").size()) + 2;
    // The name column is 6 wide: four characters, as in "NAME", "eu-2" and "main", and two blanks.
    // A longer name in this test would need a wider column, as 6 minus its length must not go
    // below zero.
    const auto row = [&](const std::string& name, const std::string& folderPath, const std::string& status) {
        return name + std::string(6 - name.size(), ' ') + folderPath +
               std::string(width - folderPath.size(), ' ') + status + "\n";
    };
    EXPECT_EQ(out.str(), row("NAME", "STATE FOLDER", "STATUS ADDRESS") +
                             row("eu-2", state + "eu-2", "127.0.0.1:9143") +
                             row("main", state + "main", "-"));
    EXPECT_EQ(err.str(), "");

    std::ostringstream none, said;
    argv[3] = "/nonexistent/veltrask";
    // A root that does not exist is no failure. The remark goes to the error stream, so a script
    // reading the output gets nothing.
    EXPECT_EQ(RunInstanceCommand(4, argv, nullptr, none, said), 0);
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(said.str(), "no instance in /nonexistent/veltrask\n");
}

// The command as an operator types it, the password read through the given reader.
struct Outcome {
    // Empty when the arguments hold no instance command.
    std::optional<int> status;
    std::string out, err;
    // Lets a test show that a refusal came before the password was asked for.
    int passwordReads = 0;
};
// Runs the command in the given root. A password of nullopt stands for a reader that got none,
// which differs from an empty one.
Outcome NewInstanceCommand(const fs::path& root, std::vector<std::string> args,
                           std::optional<std::string> password = "s3cret") {
    args.insert(args.begin(), "veltrask-headless");
    args.insert(args.end(), {"--instances-root", root.string()});
    // The pointers are collected only after the last insertion, because growing the vector could
    // move the strings they point into.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    Outcome o;
    std::ostringstream out, err;
    o.status = RunInstanceCommand(
        static_cast<int>(argv.size()), argv.data(),
        [&](const std::string& prompt) {
            ++o.passwordReads;
            // The prompt must name the server and port, so the operator sees whose password is
            // wanted. Every call that gets as far as the prompt therefore has to use this address.
            EXPECT_NE(prompt.find("192.0.2.7:4711"), std::string::npos) << prompt;
            return password;
        },
        out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

TEST(Instances, TheCommandMakesAnInstanceAndPrintsItsStatusAddress) {
    TempFolder folder("instances");
    const fs::path root = folder.Path() / "root";
    const std::vector<std::string> args = {"--new-instance", "main", "--server", "192.0.2.7",
                                           "--port",         "4711", "--user",   CurrentUser()};
    const Outcome made = NewInstanceCommand(root, args);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.passwordReads, 1);
    // The port depends on what is free on the machine running the test, so the expected text takes
    // it from the file instead of a fixed number.
    IniProfileFile deployment(root / "main/Veltrask/deployment.ini");
    const std::string listen = deployment.ReadString("status", "listen", "");
    const std::string config = (root / "main/Veltrask").string();
    // The hint about veltrask-web belongs to the default site; the second instance below names its
    // own and must not get it.
    EXPECT_EQ(made.out,
              "instance main: " + (root / "main").string() + " (settings in " + config + ", owned by " +
                  CurrentUser() + ")\nstatus address: " + listen +
                  "\nbefore each connection it asks http://127.0.0.1:8142 whether the game server is "
                  "online: systemctl enable --now veltrask-web, or set [service] site in " +
                  config + "/deployment.ini\nstart it: systemctl enable --now veltrask@main\n");
    EXPECT_EQ(made.err, "");

    // A second instance takes another port; the same name again is refused before the password is asked.
    std::vector<std::string> second = args;
    second[1] = "eu-2";
    second.insert(second.end(), {"--site", "http://10.1.2.3:8142"});
    const Outcome other = NewInstanceCommand(root, second);
    ASSERT_EQ(other.status, 0) << other.err;
    const auto listed = ListInstances(root);
    ASSERT_EQ(listed.size(), 2u);
    // Nothing listens on the first instance's port during the test, so the second can only avoid
    // it by reading the first one's deployment.ini.
    EXPECT_NE(PortOfAddress(listed[0].statusAddress), PortOfAddress(listed[1].statusAddress));
    EXPECT_EQ(other.out.find("veltrask-web"), std::string::npos) << other.out;  // it has a site of its own

    const Outcome again = NewInstanceCommand(root, args);
    // Status 1 means that a well-formed command could not be carried out; 2, in the next test,
    // means a wrong command line, name or password.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.passwordReads, 0);
    EXPECT_NE(again.err.find("instance main exists already"), std::string::npos) << again.err;
}

TEST(Instances, AWrongCommandLineOrPasswordMakesNothing) {
    TempFolder folder("instances");
    const fs::path root = folder.Path() / "root";
    const std::string user = CurrentUser();
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> password;
        int status;
        const char* said;
    } cases[] = {
        {{"--new-instance", "main", "--server", "192.0.2.7"}, "x", 2, "wants --server and --port"},
        {{"--new-instance", "main", "--server", "192.0.2.7", "--port", "4711", "--bogus", "1"},
         "x",
         2,
         "unknown option --bogus"},
        {{"--new-instance", "main", "--server", "192.0.2.7", "--port", "4711", "--port", "1"},
         "x",
         2,
         "--port given twice"},
        {{"--new-instance", "main", "--list-instances", "--server", "192.0.2.7", "--port", "4711"},
         "x",
         2,
         "go alone"},
        {{"--list-instances", "--server", "192.0.2.7"}, "x", 2, "--server goes with --new-instance"},
        {{"--new-instance", "../main", "--server", "192.0.2.7", "--port", "4711", "--user", user},
         "x",
         2,
         "instance name"},
        {{"--new-instance", "main", "--server", "192.0.2.7", "--port", "4711", "--user", user},
         std::nullopt,
         2,
         "no RCON password"},
        {{"--new-instance", "main", "--server", "192.0.2.7", "--port", "4711", "--user", user},
         "",
         2,
         "no RCON password"},
        {{"--new-instance", "main", "--server", "192.0.2.7", "--port", "4711", "--user", user},
         "a\x01",
         2,
         "control character"},
        {{"--new-instance", "main", "--server", "192.0.2.7", "--port", "4711", "--user", "vk-no-such-user"},
         "x",
         1,
         "vk-no-such-user"},
    };
    // All cases share one root, which works because each one checks that it left no "main" behind
    // for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome o = NewInstanceCommand(root, c.args, c.password);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(fs::exists(root / "main"));
    }
    const char* plain[] = {"veltrask-headless", "--status-listen", "127.0.0.1:9142"};
    std::ostringstream out, err;
    // No status at all, unlike 0, tells the caller that this was no instance command and that the
    // normal start should go on.
    EXPECT_EQ(RunInstanceCommand(3, plain, nullptr, out, err), std::nullopt);  // a normal run
}

}  // namespace
}  // namespace vk
