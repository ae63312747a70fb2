#include "bankinstall/InstallBankFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// Puts fd in place of standard input while it lives.
class StdinReplaced {
public:
    explicit StdinReplaced(int fd) : saved_(dup(STDIN_FILENO)) {
        dup2(fd, STDIN_FILENO);
        clearerr(stdin);
    }
    ~StdinReplaced() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        clearerr(stdin);
    }

private:
    int saved_;
};

// The answer to the question when the terminal's user types input and then the terminal
// goes away.
bool answerOnTerminal(const std::string& input) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return false;
    }
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    EXPECT_EQ(write(master, input.data(), input.size()), ssize_t(input.size()));
    if (input.find('\n') == std::string::npos) {
        // End of input without an answer.
        char eof = 4;  // ^D
        EXPECT_EQ(write(master, &eof, 1), 1);
    }
    bool answer;
    {
        StdinReplaced replaced(slave);
        testing::internal::CaptureStderr();
        answer = AskOverwriteOnTerminal(L"title", L"message");
        std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_NE(shown.find("title\nmessage\nOverwrite or Skip? [o/s] "), std::string::npos) << shown;
    }
    close(slave);
    close(master);
    return answer;
}

TEST(OverwriteQuestion, TerminalAnswersAndTheSafeDefault) {
    EXPECT_TRUE(answerOnTerminal("maybe\nOverwrite\n"));
    EXPECT_TRUE(answerOnTerminal("o\n"));
    EXPECT_FALSE(answerOnTerminal("\nS\n"));
    EXPECT_FALSE(answerOnTerminal(""));

    // No terminal: the installed copy is kept, and standard error says so.
    int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    StdinReplaced replaced(devNull);
    close(devNull);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AskOverwriteOnTerminal(OverwriteTitle(L"Biology"), kDifferentMessage));
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("The Question Bank \"Biology\" is already installed."), std::string::npos);
    EXPECT_NE(shown.find("kept (Skip)"), std::string::npos) << shown;
}

}  // namespace
