// `cmake --install` of this build into a temporary prefix: every file in its place, the installed tool
// started in another folder reading its language files from the installation (and a working directory's
// own lang/ first), and the desktop entry and the systemd units accepted by their checkers where the
// machine has them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Cp1252.h"
#include "harness/Process.h"
#include "localisation/Language.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Opened in binary so that two files can be compared byte for byte. A file that cannot be opened
// gives an empty string, the same as an empty file, so a caller that cares must check for
// existence first, as EveryFileIsInItsPlace does.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The program's full path when a folder of PATH holds it.
std::optional<fs::path> FindProgram(const std::string& name) {
    // getenv gives null when PATH is unset, and a string must not be built from null; the empty
    // text then yields no folders and the search ends in nullopt.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    // Folders are tried in PATH order and the first hit wins: with "/usr/local/bin:/usr/bin", a
    // copy in /usr/local/bin hides the one in /usr/bin.
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        // An empty entry, as in "/bin::/usr/bin", is passed over; joined with the name it would
        // give a relative path and look in the current directory.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Runs a program to its end; its exit status and its output, standard error included.
struct Outcome {
    int exitCode;
    std::string output;
};
// Standard output is gathered line by line, and standard error is appended from its file after the
// process ends, so the two are not interleaved as they were written. The 120 s limit applies to
// one line and then to the exit, not to the whole run.
Outcome RunToEnd(const std::vector<std::string>& args, const fs::path& workDir) {
    const fs::path errors = workDir / "run-stderr.txt";
    // CMake puts DESTDIR in front of the install prefix. A value inherited from a packaging build
    // would send the files outside Prefix(), so it is emptied here.
    itest::ChildProcess process({args, {{"DESTDIR", ""}}, workDir, errors});
    std::string output;
    while (const auto line = process.ReadLine(120s))
        output += *line + "\n";
    const int exitCode = process.Wait(120s);
    return {exitCode, output + ReadAll(errors)};
}

// The expected text goes through the same table lookup as a language file's entries and is
// converted to UTF-8, the form in which the tool's output is compared.
std::string IdleText(const fs::path& languageFile) {
    return Cp1252ToUtf8(LanguageTable(ReadLanguageFile(languageFile)).Entry(lang::Idle));
}

// One installation for all the tests of the program.
class Installed : public testing::Test {
  protected:
    // Runs once, before the first test of the suite. The folder must exist before the command is
    // built, because Prefix() dereferences folder_. The outcome is only stored here; SetUp judges
    // it.
    static void SetUpTestSuite() {
        folder_ = new test::TempFolder("install");
        install_ = RunToEnd({VELTRASK_CMAKE, "--install", VELTRASK_BUILD_DIR, "--prefix", Prefix().string()},
                            folder_->Path());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a failed installation shows up
    // as the installer's own output instead of a string of missing files.
    void SetUp() override { ASSERT_EQ(install_.exitCode, 0) << install_.output; }

    // Valid only between SetUpTestSuite and TearDownTestSuite, while folder_ is set; UnitFolder()
    // depends on it too.
    static fs::path Prefix() { return folder_->Path() / "prefix"; }
    static const fs::path Source() { return VELTRASK_SOURCE_DIR; }
    static const fs::path UnitFolder() { return Prefix() / "lib/systemd/system"; }

    static inline test::TempFolder* folder_ = nullptr;
    static inline Outcome install_{};
};

TEST_F(Installed, EveryFileIsInItsPlace) {
    const std::string bin = (Prefix() / "bin").string();
    struct Case {
        const char* file;
        bool executable;
        std::string sameAs;                // a source file with the same bytes, or empty
        std::vector<std::string> holding;  // lines the file holds
    };
    // sameAs stays empty where there is no source file to match byte for byte: the programs, the
    // compressed changelog and the units, whose ExecStart lines carry the absolute path of this
    // prefix.
    std::vector<Case> cases = {
        {"bin/veltrask-headless", true, "", {}},
        {"bin/veltrask-ftp", true, "", {}},
        {"bin/veltrask-web", true, "", {}},
        {"bin/veltrask-sim", true, "", {}},
        {"share/veltrask/lang/EN.TXT", false, "lang/EN.TXT", {}},
        {"share/veltrask/lang/FR.TXT", false, "lang/FR.TXT", {}},
        {"share/veltrask/scenarios/demo.json", false, "tools/veltrask-sim/scenarios/demo.json", {}},
        {"share/veltrask/scenarios/round-end.json", false, "tools/veltrask-sim/scenarios/round-end.json", {}},
        {"lib/sysusers.d/veltrask.conf", false, "dist/sysusers/veltrask.conf", {}},
        {"share/doc/veltrask-headless/README.md", false, "README.md", {}},
        {"share/doc/veltrask-headless/copyright", false, "dist/debian/copyright", {}},
        {"share/doc/veltrask-headless/changelog.gz", false, "", {}},
        {"lib/systemd/system/veltrask@.service",
         false,
         "",
         {"ExecStart=" + bin + "/veltrask-headless", "ExecReload=/bin/kill -HUP $MAINPID", "User=veltrask",
          "Restart=on-failure"}},
        {"lib/systemd/system/veltrask-web.service",
         false,
         "",
         {"ExecStart=" + bin +
              "/veltrask-web --host 127.0.0.1 --port 8142 --notifications %S/veltrask-web/notifications.log",
          "User=veltrask", "Restart=on-failure"}},
    };
#ifdef VELTRASK_WITH_WINDOWS
    cases.insert(
        cases.end(),
        {{"bin/veltrask", true, "", {}},
         {"share/icons/hicolor/scalable/apps/veltrask.svg", false, "dist/veltrask.svg", {}},
         {"share/applications/veltrask.desktop", false, "", {"Exec=" + bin + "/veltrask", "Icon=veltrask"}},
         {"share/doc/veltrask/copyright", false, "dist/debian/copyright", {}},
         {"share/doc/veltrask/changelog.gz", false, "", {}}});
#else
    // A build without windows installs nothing of them.
    for (const char* absent : {"bin/veltrask", "share/applications", "share/icons", "share/doc/veltrask"})
        EXPECT_FALSE(fs::exists(Prefix() / absent)) << absent;
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = Prefix() / c.file;
        ASSERT_TRUE(fs::is_regular_file(file));
        // Compared in both directions: a program without its execute bit fails, and so does a data
        // file that has one.
        EXPECT_EQ(::access(file.c_str(), X_OK) == 0, c.executable);
        if (!c.sameAs.empty()) {
            EXPECT_EQ(ReadAll(file), ReadAll(Source() / c.sameAs));
        }
        // The newline in front lets the first line of the file match as well. Searching for a line
        // with a newline on both sides accepts whole lines only: "User=veltrask" is not found in
        // "User=veltrask-web".
        const std::string text = "\n" + ReadAll(file);
        for (const std::string& line : c.holding)
            EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
        // An "@VELTRASK_" still in the text means that a template variable was not replaced when
        // the file was configured.
        EXPECT_EQ(text.find('@' + std::string("VELTRASK_")), std::string::npos) << "left unconfigured";
    }
}

TEST_F(Installed, TheToolStartedInAnotherFolderFindsItsLanguageFiles) {
#ifdef VELTRASK_WITH_WINDOWS
    const std::string program = "bin/veltrask";  // with --headless, it hands over to veltrask-headless
    const std::vector<std::string> headless = {"--headless"};
#else
    const std::string program = "bin/veltrask-headless";
    const std::vector<std::string> headless = {};
#endif
    const fs::path built = fs::path(VELTRASK_BUILD_DIR) / program;
    // Builds "L0;L1;L2;..." with lang::CompleteFileEntries entries, each named after its index, so
    // the output shows which entry was read. The expected "status: L31" is the idle text at index
    // 31; if lang::Idle moves, the two expectations must move with it.
    std::string local = "L0";
    for (int i = 1; i < static_cast<int>(lang::CompleteFileEntries); ++i)
        local += ";L" + std::to_string(i);
    // Two programs, installed and built, each run with three language sources: the default, one
    // recorded in the settings, and one in the working directory.
    const struct {
        const char* what;
        fs::path program;
        std::string recorded;   // the language file recorded in Moorwatch.ini, or empty
        bool localLanguage;     // the working directory has a lang/EN.TXT of its own
        std::string firstLine;  // the first output line
    } cases[] = {
        {"installed, English", Prefix() / program, "", false,
         "status: " + IdleText(Source() / "lang/EN.TXT")},
        {"installed, French chosen", Prefix() / program, "FR.TXT", false,
         "status: " + IdleText(Source() / "lang/FR.TXT")},
        {"installed, lang/ in the working directory", Prefix() / program, "", true, "status: L31"},
        // The build tree keeps the language files beside its bin/ as an installation does.
        {"build tree, no lang/", built, "", false, "status: " + IdleText(Source() / "lang/EN.TXT")},
        {"build tree, French chosen", built, "FR.TXT", false,
         "status: " + IdleText(Source() / "lang/FR.TXT")},
        {"build tree, lang/ in the working directory", built, "", true, "status: L31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder elsewhere("install-run");
        fs::create_directories(elsewhere.Path() / "work");
        // Without a recorded language no ini file is written at all, so those cases also cover a
        // first start with an empty configuration folder.
        if (!c.recorded.empty())
            elsewhere.Write("config/Veltrask/Moorwatch.ini", "[LANGUAGE]\nuse=" + c.recorded + "\n");
        if (c.localLanguage) elsewhere.Write("work/lang/EN.TXT", local);
        std::vector<std::string> args = {c.program.string()};
        args.insert(args.end(), headless.begin(), headless.end());
        // Its journal and registry go to the test's folder, never to the user's state folder.
        itest::ChildProcess tool({args,
                                  {{"XDG_CONFIG_HOME", (elsewhere.Path() / "config").string()},
                                   {"XDG_STATE_HOME", (elsewhere.Path() / "state").string()}},
                                  elsewhere.Path() / "work",
                                  elsewhere.Path() / "stderr.txt"});
        // The tool keeps running, so only its first line is read; if none comes within 30 s, the
        // comparison fails with "(no line)" in the message.
        EXPECT_EQ(tool.ReadLine(30s).value_or("(no line)"), c.firstLine);
        // SIGTERM has to end the tool with status 0. Standard error is read only after that, so it
        // includes what was written during shutdown.
        EXPECT_EQ(tool.Stop(SIGTERM), 0);
        EXPECT_EQ(elsewhere.Read("stderr.txt"), "");
    }
}

TEST_F(Installed, SystemdAcceptsTheUnits) {
    const auto analyze = FindProgram("systemd-analyze");
    if (!analyze) GTEST_SKIP() << "systemd-analyze is not on this machine";
    // A template is checked through one of its instances.
    fs::copy_file(UnitFolder() / "veltrask@.service", folder_->Path() / "veltrask@practice.service",
                  fs::copy_options::overwrite_existing);
    // The units name programs by their full path under the prefix, so they are checked against the
    // programs that were installed there.
    const Outcome verify =
        RunToEnd({analyze->string(), "verify", (UnitFolder() / "veltrask-web.service").string(),
                  (folder_->Path() / "veltrask@practice.service").string()},
                 folder_->Path());
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    // The checker can print warnings and still exit with 0, so its output, standard error
    // included, must be empty too.
    EXPECT_EQ(verify.output, "");
}

TEST_F(Installed, TheDesktopEntryIsValid) {
#ifndef VELTRASK_WITH_WINDOWS
    // GTEST_SKIP returns from the test, so in such a build nothing below it runs, although it is
    // still compiled.
    GTEST_SKIP() << "a build without windows installs no desktop entry";
#endif
    const auto validate = FindProgram("desktop-file-validate");
    if (!validate) GTEST_SKIP() << "desktop-file-validate is not on this machine";
    const Outcome check = RunToEnd(
        {validate->string(), (Prefix() / "share/applications/veltrask.desktop").string()}, folder_->Path());
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Hints and warnings do not change the validator's exit status; the empty output is what rules
    // them out.
    EXPECT_EQ(check.output, "");
}

}  // namespace
}  // namespace vk
