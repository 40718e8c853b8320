// Tests of the language files: cutting a language text into entries, reading a file, the language choice kept
// in the profile file, and the language files that ship in lang/.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/Text.h"
#include "localisation/IniProfileFile.h"
#include "localisation/Language.h"
#include "localisation/WindowLanguages.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

// Binary mode keeps the bytes as given, and truncation lets a test write one path again and again.
// The ASSERT leaves this helper only; the calling test runs on after a failed write.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails without a separate check.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Reads the table through its public calls. The loop must stop at Size, because an index past the
// end gives an empty string rather than an error.
std::vector<std::string> Entries(const LanguageTable& table) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < table.Size(); ++i)
        entries.push_back(table.Entry(i));
    return entries;
}

// ---------------------------------------------------------------------------------------------------------
// Cutting a language text into entries

TEST(LanguageTableTest, CutsAtEverySeparatorDroppingEmptyPiecesAndTrimmingNothing) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> entries;
    };
    // Dropping an empty piece moves the later entries down: in "A;;B", B is entry 1, not 2. A
    // piece of blanks or of a line break is not empty, so it keeps its place and counts.
    const std::vector<Case> cases = {
        {"two separators in a row", "A;;B", {"A", "B"}},
        {"separator before, between and after", ";A;B;", {"A", "B"}},
        {"runs of separators everywhere", ";;A;;;B;;", {"A", "B"}},
        {"blanks belong to their entry", " A ; B", {" A ", " B"}},
        {"trailing line break stays in the last entry", "A;B\r\n", {"A", "B\r\n"}},
        {"line break after a separator starts the next entry", "A;\r\nB", {"A", "\r\nB"}},
        {"a line break between separators is an entry", "A;\r\n;B", {"A", "\r\n", "B"}},
        {"a line break does not separate", "A\r\nB;C", {"A\r\nB", "C"}},
        {"empty text", "", {}},
        {"separators only", ";;;", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LanguageTable table(c.text);
        EXPECT_EQ(Entries(table), c.entries);
    }
}

// Indexes start at 0, so three entries end at index 2. An index beyond a short table gives an
// empty text, and a table built from nothing behaves the same at index 0.
TEST(LanguageTableTest, IndexPastTheEndReadsEmpty) {
    const LanguageTable table("File;Quit;Options");
    EXPECT_EQ(table.Entry(2), "Options");
    EXPECT_EQ(table.Entry(3), "");
    EXPECT_EQ(table.Entry(lang::MenuLanguage), "");
    EXPECT_EQ(LanguageTable().Entry(0), "");
}

TEST(LanguageTableTest, NormalisesEveryKindOfLineBreakToCrLf) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // CR directly followed by LF is one break; any other CR or LF is a break of its own. So "\n\r"
    // makes two, and in "\r\r\n" the first CR stands alone while the second pairs with the LF,
    // which also makes two.
    const std::vector<Case> cases = {
        {"a\r\nb", "a\r\nb"},     {"a\nb", "a\r\nb"},         {"a\rb", "a\r\nb"},
        {"a\n\rb", "a\r\n\r\nb"}, {"a\r\r\nb", "a\r\n\r\nb"}, {"a\n\nb", "a\r\n\r\nb"},
        {"\ra\n", "\r\na\r\n"},   {"no break", "no break"},   {"", ""},
        {"x\r", "x\r\n"},         {"\r\n\r\n", "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(NormaliseLineBreaks(c.text), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reading a language file

TEST(ReadLanguageFileTest, ReadsEveryByteWithLineBreaksNormalised) {
    TempFolder folder;
    const fs::path file = folder.Path() / "XX.TXT";
    // Windows-1252 letters and a Ctrl-Z must come through: the file is read as bytes, not as text.
    WriteBytes(file, std::string("Fichier;\xC9tat\x1A;C\nD;E\r"));
    // The lone LF before D and the lone CR at the end each grow to CR LF. The bytes C9 and 1A stay
    // as they are, and the text after 1A is still read.
    EXPECT_EQ(ReadLanguageFile(file), std::string("Fichier;\xC9tat\x1A;C\r\nD;E\r\n"));
}

TEST(ReadLanguageFileTest, CrLfAcrossAReadBoundaryStaysOneBreak) {
    TempFolder folder;
    const fs::path file = folder.Path() / "BIG.TXT";
    std::string text;
    // Each offset puts the CR on the last byte of a power-of-two block and the LF on the first
    // byte of the next: with 4095, the CR is byte 4095 and the LF byte 4096. The offsets must
    // ascend, since the padding is the unsigned difference between the offset and the length so
    // far.
    for (std::size_t at : {std::size_t{4095}, std::size_t{8191}, std::size_t{16383}, std::size_t{65535}}) {
        text.append(at - text.size(), 'x');
        text += "\r\n";
    }
    text += "end";
    WriteBytes(file, text);
    // The text already uses CR LF throughout, so it must come back unchanged. A pair treated as
    // two separate breaks would return as CR LF CR LF.
    EXPECT_EQ(ReadLanguageFile(file), text);
}

TEST(ReadLanguageFileTest, LineBreaksOfTheFileBecomeCrLfInsideEntries) {
    struct Case {
        std::string bytes;
        std::string entry1;
    };
    // A break at the end of the text belongs to the last entry, and one after the separator opens
    // the second entry. Neither adds an entry, so the table holds two in each case.
    const std::vector<Case> cases = {
        {"A;B\n", "B\r\n"}, {"A;B\r", "B\r\n"},   {"A;B\r\n", "B\r\n"},
        {"A;\nB", "\r\nB"}, {"A;\r\nB", "\r\nB"},
    };
    TempFolder folder;
    const fs::path file = folder.Path() / "XX.TXT";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        WriteBytes(file, c.bytes);
        const LanguageTable table(ReadLanguageFile(file));
        EXPECT_EQ(table.Size(), 2u);
        EXPECT_EQ(table.Entry(0), "A");
        EXPECT_EQ(table.Entry(1), c.entry1);
    }
}

TEST(ReadLanguageFileTest, MissingFileFailsNamingThePathAndTheReason) {
    TempFolder folder;
    const fs::path file = folder.Path() / "lang" / "NONE.TXT";
    // The message is examined, so the exception is caught by hand instead of with EXPECT_THROW.
    // The folder "lang" is not created either; a missing parent folder gives the same ENOENT
    // reason as a missing file.
    try {
        ReadLanguageFile(file);
        FAIL() << "no failure for a missing file";
    } catch (const Failure& failure) {
        const std::string text = failure.what();
        EXPECT_NE(text.find(file.string()), std::string::npos) << text;
        EXPECT_NE(text.find(std::strerror(ENOENT)), std::string::npos) << text;
    }
}

// On Linux a folder can be opened for reading and fails when its content is read, so a successful
// open does not prove that there is a language file.
TEST(ReadLanguageFileTest, FolderInsteadOfAFileFails) {
    TempFolder folder;
    fs::create_directories(folder.Path() / "EN.TXT");
    EXPECT_THROW(ReadLanguageFile(folder.Path() / "EN.TXT"), Failure);
}

// ---------------------------------------------------------------------------------------------------------
// The language choice in the profile file

class ProfileFileTest : public testing::Test {
  protected:
    // Must be declared before ini_, whose initialiser uses its path. GoogleTest builds a new
    // fixture for each test, so no profile file carries over from one test to another.
    TempFolder folder_;
    // Just a path: the file does not exist until a test writes it.
    fs::path ini_ = folder_.Path() / "Moorwatch.ini";
};

TEST_F(ProfileFileTest, RecordedNameFallsBackToEnglishAndIgnoresCaseAndBlanks) {
    struct Case {
        const char* what;
        std::optional<std::string> content;  // no file at all when absent
        std::string expected;
    };
    // The key counts only inside its section, and the section ends at the next header. The line is
    // split at its first "=", so "use=A=B.TXT" gives "A=B.TXT". Quotes around a value are removed,
    // and of two equal keys the first is taken.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, "EN.TXT"},
        {"empty file", "", "EN.TXT"},
        {"key only in another section", "[OTHER]\nuse=FR.TXT\n", "EN.TXT"},
        {"key before any section", "use=FR.TXT\n[LANGUAGE]\n", "EN.TXT"},
        {"section without the key", "[LANGUAGE]\nfont=FR.TXT\n", "EN.TXT"},
        {"key in the section after", "[LANGUAGE]\n[OTHER]\nuse=FR.TXT\n", "EN.TXT"},
        {"names in other letter case", "[language]\nUSE=FR.TXT\n", "FR.TXT"},
        {"CR LF lines", "[Language]\r\nUse=DE.TXT\r\n", "DE.TXT"},
        {"blanks around names and value", "  [ LANGUAGE ]  \n \t use  =  IT.TXT \t \n", "IT.TXT"},
        {"quoted value", "[LANGUAGE]\nuse=\"ES.TXT\"\n", "ES.TXT"},
        {"no final line break", "[OTHER]\nx=1\n[LANGUAGE]\nuse=PL.TXT", "PL.TXT"},
        {"value holding =", "[LANGUAGE]\nuse=A=B.TXT\n", "A=B.TXT"},
        {"first key of the name wins", "[LANGUAGE]\nuse=PT.TXT\nuse=FR.TXT\n", "PT.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file of the previous case, without which the case with no content would read
        // old text. Removing a file that is not there is no error.
        fs::remove(ini_);
        if (c.content) WriteBytes(ini_, *c.content);
        // A new object for each case, so nothing an earlier one may have read can answer for this
        // file.
        IniProfileFile profile(ini_);
        EXPECT_EQ(RecordedLanguageName(profile), c.expected);
    }
}

TEST_F(ProfileFileTest, WritingChangesOrAddsOnlyThatKey) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    // When the key exists, its value alone changes: "Use = EN.TXT" keeps its capital letter and
    // its blanks. An added key goes before the blank line that closes its section. An added
    // section is set off by a blank line, after the last line has been given its missing line end;
    // an empty file gets neither.
    const std::vector<Case> cases = {
        {"key present, other lines kept byte for byte",
         "; language of the tool\r\n[General]\r\nuse=keep-me\r\n\r\n[language]\r\nfont = Tahoma\r\n"
         "Use = EN.TXT\r\nsize=11\r\n\r\n[Other]\r\nx=1\r\n",
         "; language of the tool\r\n[General]\r\nuse=keep-me\r\n\r\n[language]\r\nfont = Tahoma\r\n"
         "Use = FR.TXT\r\nsize=11\r\n\r\n[Other]\r\nx=1\r\n"},
        {"empty value replaced", "[LANGUAGE]\nuse=\nx=1\n", "[LANGUAGE]\nuse=FR.TXT\nx=1\n"},
        {"key added at the end of its section", "[LANGUAGE]\nfont=Tahoma\n\n[Other]\nx=1\n",
         "[LANGUAGE]\nfont=Tahoma\nuse=FR.TXT\n\n[Other]\nx=1\n"},
        {"key added to the first section of the name", "[LANGUAGE]\n[Other]\nx=1\n[LANGUAGE]\ny=2\n",
         "[LANGUAGE]\nuse=FR.TXT\n[Other]\nx=1\n[LANGUAGE]\ny=2\n"},
        {"section added at the end", "[Other]\nx=1", "[Other]\nx=1\n\n[LANGUAGE]\nuse=FR.TXT\n"},
        {"section added to an empty file", "", "[LANGUAGE]\nuse=FR.TXT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(ini_, c.before);
        IniProfileFile profile(ini_);
        // The folders in the argument must not reach the file; the expected texts hold the bare
        // name FR.TXT.
        RecordLanguageChoice(profile, "some/dir/FR.TXT");
        EXPECT_EQ(ReadBytes(ini_), c.after);
        // The file was replaced whole: no temporary file stays beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
    }
}

TEST_F(ProfileFileTest, WritingCreatesTheFileAndItsFolders) {
    const fs::path nested = folder_.Path() / "config" / "Veltrask" / "Moorwatch.ini";
    IniProfileFile profile(nested);
    RecordLanguageChoice(profile, "FR.TXT");
    EXPECT_EQ(ReadBytes(nested), "[LANGUAGE]\nuse=FR.TXT\n");
    // A second object has to take the name from the disk, which shows that the written text can be
    // read back.
    IniProfileFile again(nested);
    EXPECT_EQ(RecordedLanguageName(again), "FR.TXT");
}

// A regular file stands where the path needs a folder, so creation fails whatever rights the user
// running the tests has. The last check makes sure that the obstacle was not replaced or emptied.
TEST_F(ProfileFileTest, WritingWhereNoFolderCanBeFails) {
    WriteBytes(folder_.Path() / "blocker", "a file, not a folder");
    IniProfileFile profile(folder_.Path() / "blocker" / "Moorwatch.ini");
    EXPECT_THROW(RecordLanguageChoice(profile, "FR.TXT"), Failure);
    EXPECT_EQ(ReadBytes(folder_.Path() / "blocker"), "a file, not a folder");
}

TEST_F(ProfileFileTest, ChosenFileIsLoadedFromTheLanguageFolderAtTheNextStart) {
    fs::create_directories(folder_.Path() / "lang");
    WriteBytes(folder_.Path() / "lang" / "FR.TXT", "Fichier;Quitter");
    {
        // This object is gone before the next one opens the file, as between two runs of the tool.
        // What passes from one to the other is the file alone.
        IniProfileFile profile(ini_);
        RecordLanguageChoice(profile, "elsewhere/dir/FR.TXT");
    }
    IniProfileFile profile(ini_);
    // The folder of the chosen file is forgotten: a choice from "elsewhere/dir" is looked up under
    // "lang". The result is relative, so the test puts its temporary folder in front before
    // reading.
    const fs::path path = LanguagePath(RecordedLanguageName(profile));
    EXPECT_EQ(path, fs::path("lang") / "FR.TXT");
    EXPECT_TRUE(path.is_relative());
    const LanguageTable table(ReadLanguageFile(folder_.Path() / path));
    EXPECT_EQ(table.Entry(lang::Quit), "Quitter");
}

// Remembers what was written, to see which name a choice records.
class RecordingProfile : public ProfileFile {
  public:
    // Answers as a profile with nothing recorded would, by giving back the fallback.
    std::string ReadString(std::string_view, std::string_view, std::string_view fallback) override {
        return std::string(fallback);
    }
    // Joins section, key and value into one string, so that a single comparison covers all three
    // and their order.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override {
        writes.push_back(std::string(section) + "|" + std::string(key) + "|" + std::string(value));
    }
    std::vector<std::string> writes;
};

TEST(LanguageChoiceTest, RecordsTheBareFileName) {
    struct Case {
        std::string chosen;
        std::string recorded;
    };
    // Both kinds of slash end a folder name, even mixed in one path. On Linux std::filesystem
    // takes a backslash for an ordinary character, so its filename() alone would return the whole
    // of the second path.
    const std::vector<Case> cases = {
        {"some/dir/FR.TXT", "FR.TXT"},
        {"C:\\Jeux\\Veltrask\\lang\\DE.TXT", "DE.TXT"},
        {"../lang\\sub/IT.TXT", "IT.TXT"},
        {"ES.TXT", "ES.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        RecordingProfile profile;
        RecordLanguageChoice(profile, c.chosen);
        // Comparing the whole list also proves that a choice makes exactly one write.
        EXPECT_EQ(profile.writes, std::vector<std::string>{"LANGUAGE|use|" + c.recorded});
    }
}

// ---------------------------------------------------------------------------------------------------------
// The language folder of a run: the working directory's lang/, else the one installed with the program

TEST(LanguageFolderTest, TheWorkingDirectorysLangComesFirstThenTheInstalledOnes) {
    TempFolder folder;
    const fs::path beside = folder.Path() / "build" / "share" / "veltrask" / "lang";
    const fs::path prefix = folder.Path() / "prefix" / "share" / "veltrask" / "lang";
    // Never created, so it stands for an installed folder that is absent. Below, "with" has a lang
    // folder, "without" has none, and "file" has a regular file of that name, which must not pass
    // for a folder.
    const fs::path missing = folder.Path() / "prefix" / "nothing";
    fs::create_directories(beside);
    fs::create_directories(prefix);
    fs::create_directories(folder.Path() / "with" / "lang");
    fs::create_directories(folder.Path() / "without");
    fs::create_directories(folder.Path() / "file");
    WriteBytes(folder.Path() / "file" / "lang", "not a folder");
    struct Case {
        std::string workDir;
        std::vector<fs::path> installed;
        fs::path chosen;
    };
    // The installed folders are tried in order and the first that exists is taken; an empty path
    // is passed over. The working directory's own folder is returned as the relative "lang", not
    // joined to the directory. The same "lang" is the answer when no candidate exists.
    const std::vector<Case> cases = {
        {"with", {beside, prefix}, "lang"},
        {"without", {beside, prefix}, beside},
        {"without", {missing, prefix}, prefix},
        {"file", {missing, prefix}, prefix},
        {"without", {missing, missing}, "lang"},
        {"without", {"", prefix}, prefix},
        {"without", {}, "lang"},
        {"with", {}, "lang"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workDir + " / " + c.chosen.string());
        EXPECT_EQ(ChooseLanguageFolder(folder.Path() / c.workDir, c.installed), c.chosen);
    }
}

// Lets WindowLanguages be built without a real dialog. The test below names its file by path and
// does not depend on an answer from here.
class NoDialog : public LanguageFileDialog {
  public:
    std::string Run() override { return {}; }
};

TEST(LanguageFolderTest, TheRecordedFileIsReadFromTheFolderGiven) {
    TempFolder folder;
    const fs::path installed = folder.Path() / "share" / "veltrask" / "lang";
    fs::create_directories(installed);
    WriteBytes(installed / "FR.TXT", "Fichier;Quitter");
    IniProfileFile profile(folder.Path() / "Moorwatch.ini");
    RecordLanguageChoice(profile, "FR.TXT");
    NoDialog dialog;
    int applied = 0;
    // The counter belongs to the first of the two callbacks. It must stand at 1 after one
    // LoadMain, so the new texts are announced once and not repeatedly.
    WindowLanguages languages(
        profile, dialog, installed, [&] { ++applied; }, [] {});
    EXPECT_EQ(languages.RecordedPath(), installed / "FR.TXT");
    languages.LoadMain(languages.RecordedPath());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(languages.Main().Entry(lang::Quit), "Quitter");
    // The tool's own folder "lang" is under the working directory.
    WindowLanguages plain(
        profile, dialog, fs::path(kLanguageFolder), [] {}, [] {});
    // The profile is the same as above and just the folder differs: the recorded name is joined to
    // whichever folder the object was given.
    EXPECT_EQ(plain.RecordedPath(), fs::path("lang") / "FR.TXT");
}

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
  public:
    // A null value clears the variable. The old value is copied into a string before the change,
    // because the pointer from getenv may no longer be valid after setenv or unsetenv.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // An empty optional means that the variable did not exist, so it is removed again. A variable
    // that existed with an empty value is put back as empty, not removed.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after another object had changed
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Just the pointer is kept, so the name must outlive the object; the string literals used
    // below do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LanguageProfilePathTest, LivesInTheToolsConfigFolder) {
    {
        // The inner block ends this setting before the next case starts, so the two cases do not
        // overlap.
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg-home");
        EXPECT_EQ(LanguageProfilePath(), fs::path("/cfg-home/Veltrask/Moorwatch.ini"));
    }
    // Must be cleared explicitly: a value in the environment of the test run would otherwise be
    // used, and the path under HOME would not be exercised.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/operator");
    EXPECT_EQ(LanguageProfilePath(), fs::path("/home/operator/.config/Veltrask/Moorwatch.ini"));
}

// ---------------------------------------------------------------------------------------------------------
// The language files that ship with the tool

bool IsBlank(char c) {
    // A0 is the no-break space of Windows-1252, which looks like a blank on screen but is not
    // matched by a test for ' '.
    return c == ' ' || c == '\t' || c == '\xA0';
}

TEST(ShippedLanguageFilesTest, AreCompleteWindows1252FilesOfOneLine) {
    for (const char* name : {"EN.TXT", "FR.TXT"}) {
        SCOPED_TRACE(name);
        // LanguagePath gives a relative path; the source folder in front makes the test
        // independent of the directory it is started from.
        const fs::path file = fs::path(VELTRASK_SOURCE_DIR) / LanguagePath(name);
        const std::string text = ReadLanguageFile(file);
        const LanguageTable table(text);
        // Stops here on a wrong count, since the checks below use fixed entry numbers. An index
        // past the end would give an empty string, on which back() is undefined.
        ASSERT_EQ(table.Size(), lang::CompleteFileEntries);
        // No stray separator: kept empty pieces would show one as an extra field.
        EXPECT_EQ(SplitFields(text, ";", true).size(), lang::CompleteFileEntries);

        for (std::size_t i = 0; i < table.Size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            const std::string entry = table.Entry(i);
            // Has to end the test when it fails, because front() and back() below need at least
            // one character.
            ASSERT_FALSE(entry.empty());
            EXPECT_FALSE(IsBlank(entry.front()) || IsBlank(entry.back())) << entry;
            for (std::size_t k = 0; k < entry.size(); ++k) {
                // Where char is signed, a letter such as C9 is negative and would fail the
                // comparison with 0x20, so the byte is compared as unsigned.
                const auto byte = static_cast<unsigned char>(entry[k]);
                EXPECT_GE(byte, 0x20) << "control byte or line break in " << testing::PrintToString(entry);
                EXPECT_TRUE(byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D)
                    << "byte " << int(byte) << " has no Windows-1252 character";
                // "é" written as UTF-8 would appear as 0xC3 followed by a continuation byte.
                const bool utf8Pair = (byte == 0xC2 || byte == 0xC3) && k + 1 < entry.size() &&
                                      (static_cast<unsigned char>(entry[k + 1]) & 0xC0) == 0x80;
                // UTF-8 writes "é" as C3 A9, and A9 masked with C0 gives 80, so the pair is
                // reported. C3 followed by a plain letter such as "o" (6F) masks to 40 and passes
                // as two Windows-1252 characters.
                EXPECT_FALSE(utf8Pair) << "UTF-8 sequence in " << entry;
            }
        }

        // Labels are followed by one space and a value.
        for (std::size_t i = lang::StateLabel; i <= lang::RankedLabel; ++i) {
            // The range includes both end labels. The colon must be the last byte, so the file may
            // not carry the space itself.
            EXPECT_EQ(table.Entry(i).back(), ':') << "label " << i << ": " << table.Entry(i);
        }
        // A state or flag text that equals a later code would be replaced a second time on the panel.
        for (std::size_t i = lang::FirstStateValue; i < lang::FirstStateValue + 6; ++i) {
            // The codes are the single characters 1 to 6. A longer text that starts with a digit,
            // such as "1st", passes because it does not equal a code.
            const std::string entry = table.Entry(i);
            EXPECT_FALSE(entry.size() == 1 && entry[0] >= '1' && entry[0] <= '6') << "state entry " << i;
        }
        // The flags have their own codes, 1 and 0, and both texts are checked against both.
        for (std::size_t i : {lang::FlagOn, lang::FlagOff}) {
            EXPECT_NE(table.Entry(i), "1") << "flag entry " << i;
            EXPECT_NE(table.Entry(i), "0") << "flag entry " << i;
        }
    }
}

}  // namespace
}  // namespace vk
