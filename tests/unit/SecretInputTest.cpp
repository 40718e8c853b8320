// The secret reader of the command-line tools: lines from a file or a pipe without any prompt, and on a
// terminal (a pseudo-terminal here, standing for the person typing) the prompt shown, the typed line never
// echoed, and the terminal's echo back as it was afterwards.
#include "core/SecretInput.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vk {
namespace {

// A file holding the bytes, at its start.
std::FILE* FileOf(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

std::string ContentOf(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c = 0; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

TEST(SecretInput, FromAFileEachLineWithoutItsEndAndNoPrompt) {
    const struct {
        std::string bytes;
        std::vector<std::optional<std::string>> lines;  // the reads in turn, the last one at the end
    } cases[] = {
        {"", {std::nullopt}},
        {"\n", {"", std::nullopt}},
        {"s3cret\n", {"s3cret", std::nullopt}},
        {"s3cret\r\nnext\n", {"s3cret", "next", std::nullopt}},
        {"no end", {"no end", std::nullopt}},
        {"a\rb\n", {"a\rb", std::nullopt}},  // only a final \r belongs to the line end
        {"\r\n\r\n", {"", "", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        std::FILE* in = FileOf(c.bytes);
        std::FILE* prompt = std::tmpfile();
        for (const auto& expected : c.lines)
            EXPECT_EQ(ReadSecretLine(in, prompt, "Password: "), expected);
        EXPECT_EQ(ContentOf(prompt), "");
        std::fclose(prompt);
        std::rewind(in);
        for (const auto& expected : c.lines)
            EXPECT_EQ(ReadInputLine(in), expected);
        std::fclose(in);
    }
}

// Reads what the terminal shows (its master side) until it ends with the text, for at most ten seconds.
bool ReadUntil(int master, std::string& shown, const std::string& end) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!shown.ends_with(end) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) return false;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    return shown.ends_with(end);
}

TEST(SecretInput, OnATerminalThePromptShowsAndTheTypedLineIsNotEchoed) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u);  // a terminal echoes what is typed, unless told not to
    std::FILE* in = ::fdopen(slave, "r");
    std::FILE* prompt = ::fdopen(::dup(slave), "w");

    // The person types once the prompt shows, as a person does.
    std::string shown;
    bool prompted = false;
    std::thread person([&] {
        prompted = ReadUntil(master, shown, "Password: ");
        if (prompted) ::write(master, "hunter2\n", 8);
    });
    const std::optional<std::string> line = ReadSecretLine(in, prompt, "Password: ");
    person.join();
    ASSERT_TRUE(prompted) << shown;
    EXPECT_EQ(line, "hunter2");
    // After the line, only the line break the reader writes: the password itself never shows.
    EXPECT_TRUE(ReadUntil(master, shown, "\n")) << shown;
    EXPECT_EQ(shown, "Password: \r\n");
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    std::fclose(prompt);
    std::fclose(in);
    ::close(master);
}

}  // namespace
}  // namespace vk
