// The rules of the PostgreSQL registry's configuration: the URL in libpq's URI form and never with a
// secret in it, the password file's mode, owner and single line, and the choice between url and file.
// Every text these rules give is checked for the secret of its case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pgclient/PgConfig.h"
#include "support/TempFolder.h"

namespace vk::pg {
namespace {

constexpr const char* kSecret = "s3cret";

struct UrlCase {
    std::string url;
    bool accepted;
    std::string target;  // Describe() of an accepted URL, or the target a refusal names ("" for none)
    std::string faultHas;
};

TEST(PgUrl, AcceptsLibpqUrisAndRefusesEverySecretWithoutRepeatingIt) {
    const std::vector<UrlCase> cases = {
        {"postgresql://vk@db.example.org:5433/registry?sslmode=verify-full", true,
         "db.example.org:5433/registry", ""},
        {"postgres://vk@127.0.0.1/reg", true, "127.0.0.1:5432/reg", ""},
        {"postgresql://vk@[::1]:6000/reg", true, "[::1]:6000/reg", ""},
        {"postgresql://vk@db", true, "db:5432/vk", ""},
        {"postgresql://db/reg?user=vk&application_name=x%27%3B%20DROP%20TABLE%20p", true, "db:5432/reg", ""},
        {"postgresql://vk@h1:5432,h2:5433/reg", true, "h1,h2:5432,5433/reg", ""},
        {"postgresql://vk:s3cret@db/reg", false, "db:5432/reg", "user:password@"},
        {"postgresql://vk:@db/reg", false, "db:5432/reg", "user:password@"},
        {"postgresql://vk:s3cret@db:bad/reg", false, "", "user:password@"},
        {"postgresql://vk@db/reg?password=s3cret", false, "db:5432/reg", "password="},
        {"postgresql://vk@db/reg?pass%77ord=s3cret", false, "db:5432/reg", "password="},
        {"postgresql://vk@db/reg?sslpassword=s3cret", false, "db:5432/reg", "sslpassword="},
        {"postgresql://vk@db/reg?password=s3cret%zz", false, "", "cannot be read"},
        {"postgresql://vk@db/reg?unknown=s3cret", false, "", "cannot be read"},
        {"host=db user=vk password=s3cret", false, "", "not of the form"},
        {"mysql://vk:s3cret@db/reg", false, "", "not of the form"},
        {"", false, "", "not of the form"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const UrlCheck check = CheckUrl(c.url);
        ASSERT_EQ(check.spec.has_value(), c.accepted) << check.fault;
        EXPECT_EQ(check.fault.find(kSecret), std::string::npos) << check.fault;
        if (c.accepted) {
            EXPECT_EQ(check.spec->target.Describe(), c.target);
            EXPECT_FALSE(check.spec->password.has_value());
            for (const auto& [keyword, value] : check.spec->params) {
                EXPECT_NE(keyword, "password");
                EXPECT_EQ(value.find(kSecret), std::string::npos);
            }
        } else {
            EXPECT_NE(check.fault.find(c.faultHas), std::string::npos) << check.fault;
            if (!c.target.empty()) {
                EXPECT_NE(check.fault.find("PostgreSQL " + c.target + ": "), std::string::npos)
                    << check.fault;
            }
            EXPECT_EQ(check.fault.find("vk@"), std::string::npos)
                << "the url is not repeated: " << check.fault;
        }
    }
}

TEST(PgUrl, KeepsLibpqsParametersForTheConnection) {
    const UrlCheck check = CheckUrl(
        "postgresql://vk@db.example.org/registry?sslmode=verify-full&sslrootcert=/etc/ssl/certs/"
        "ca-certificates.crt");
    ASSERT_TRUE(check.spec) << check.fault;
    const auto& params = check.spec->params;
    const auto has = [&](const std::string& keyword, const std::string& value) {
        for (const auto& p : params)
            if (p.first == keyword) return p.second == value;
        return false;
    };
    EXPECT_TRUE(has("user", "vk"));
    EXPECT_TRUE(has("host", "db.example.org"));
    EXPECT_TRUE(has("dbname", "registry"));
    EXPECT_TRUE(has("sslmode", "verify-full"));
    EXPECT_TRUE(has("sslrootcert", "/etc/ssl/certs/ca-certificates.crt"));
}

struct FileCase {
    std::string name;
    std::string content;  // empty with mode 0: no file at all
    mode_t mode;
    bool accepted;
    std::string faultOrPassword;
};

TEST(PgPasswordFile, ModeOwnerAndOneLineDecide) {
    test::TempFolder folder("pgpass");
    std::filesystem::create_directory(folder.Path() / "a-folder");
    const std::vector<FileCase> cases = {
        {"plain", "s3cret\n", 0600, true, "s3cret"},
        {"read-only", "s3cret", 0400, true, "s3cret"},
        {"crlf", "s3cret\r\n", 0600, true, "s3cret"},
        {"spaces-kept", " s3cret x ", 0600, true, " s3cret x "},
        {"group-readable", "s3cret\n", 0640, false, "mode 0640, it must be 0600 or 0400"},
        {"world-readable", "s3cret\n", 0644, false, "mode 0644, it must be 0600 or 0400"},
        {"executable", "s3cret\n", 0700, false, "mode 0700"},
        {"empty", "", 0600, false, "is empty"},
        {"only-a-line-end", "\n", 0600, false, "is empty"},
        {"two-lines", "s3cret\nmore\n", 0600, false, "holds more than one line"},
        {"missing", "", 0, false, "cannot be opened: No such file or directory"},
        {"a-folder", "", 0, false, "is not a regular file"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder.Path() / c.name;
        if (c.mode != 0) {
            folder.Write(c.name, c.content);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        const PasswordRead read = ReadPasswordFile(path, ::geteuid());
        ASSERT_EQ(read.password.has_value(), c.accepted) << read.fault;
        if (c.accepted) {
            EXPECT_EQ(*read.password, c.faultOrPassword);
        } else {
            EXPECT_EQ(read.fault.rfind("password file " + path.string() + ": ", 0), 0u) << read.fault;
            EXPECT_NE(read.fault.find(c.faultOrPassword), std::string::npos) << read.fault;
            EXPECT_EQ(read.fault.find(kSecret), std::string::npos) << read.fault;
        }
    }
}

TEST(PgPasswordFile, OwnedBySomeoneElseIsRefused) {
    test::TempFolder folder("pgpass");
    folder.Write("pw", "s3cret\n");
    const std::filesystem::path path = folder.Path() / "pw";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const uid_t other = ::geteuid() + 1;
    const PasswordRead read = ReadPasswordFile(path, other);
    EXPECT_FALSE(read.password);
    EXPECT_EQ(read.fault, "password file " + path.string() + ": owned by uid " + std::to_string(::geteuid()) +
                              ", it must be owned by the tool's user (uid " + std::to_string(other) + ")");
}

TEST(PgEngineChoice, UrlFileAndPasswordFileTogether) {
    test::TempFolder folder("pgchoice");
    folder.Write("good", "s3cret\n");
    folder.Write("open", "s3cret\n");
    ASSERT_EQ(::chmod((folder.Path() / "good").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((folder.Path() / "open").c_str(), 0644), 0);
    const std::string good = (folder.Path() / "good").string();
    const std::string open = (folder.Path() / "open").string();
    const std::string url = "postgresql://vk@db.example.org:5433/registry?sslmode=verify-full";
    using Engine = EngineChoice::Engine;
    struct Case {
        std::string name;
        EngineKeys keys;
        Engine engine;
        std::vector<std::string> notes;
        std::string offReason;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, Engine::Sqlite, {}, ""},
        {"file", {"", "/var/lib/veltrask/shared/registry.sqlite", ""}, Engine::Sqlite, {}, ""},
        {"url", {url, "", ""}, Engine::Postgres, {}, ""},
        {"url and file",
         {url, "/var/lib/veltrask/shared/registry.sqlite", ""},
         Engine::Postgres,
         {"[registry] url and file are both set: the url is used, the file is ignored"},
         ""},
        {"url and password file", {url, "", good}, Engine::Postgres, {}, ""},
        {"password file alone",
         {"", "", good},
         Engine::Sqlite,
         {"[registry] password_file serves only a [registry] url: ignored"},
         ""},
        {"password file 0644",
         {url, "", open},
         Engine::Off,
         {},
         "PostgreSQL db.example.org:5433/registry: password file " + open +
             ": mode 0644, it must be 0600 or 0400"},
        {"password in the url",
         {"postgresql://vk:s3cret@db.example.org/registry", "", good},
         Engine::Off,
         {},
         "[registry] url refused: PostgreSQL db.example.org:5432/registry: the url carries a password "
         "(user:password@), which is refused; give it in [registry] password_file or libpq's PGPASSFILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineChoice choice = ChooseEngine(c.keys, ::geteuid());
        EXPECT_EQ(choice.engine, c.engine);
        EXPECT_EQ(choice.notes, c.notes);
        EXPECT_EQ(choice.offReason, c.offReason);
        EXPECT_EQ(choice.postgres.has_value(), c.engine == Engine::Postgres);
        if (c.engine == Engine::Sqlite) {
            EXPECT_EQ(choice.file, c.keys.file);
        }
        if (choice.postgres) {
            EXPECT_EQ(choice.postgres->target.Describe(), "db.example.org:5433/registry");
            EXPECT_EQ(choice.postgres->password.has_value(), !c.keys.passwordFile.empty());
            if (choice.postgres->password) {
                EXPECT_EQ(*choice.postgres->password, kSecret);
            }
        }
    }
}

}  // namespace
}  // namespace vk::pg
