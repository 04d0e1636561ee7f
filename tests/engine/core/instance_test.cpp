#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

// One run of the helper program with pipes on its standard input and output.
struct Child {
    pid_t pid = -1;
    int in = -1;  // we write; closing it ends the child's run
    int out = -1; // we read its report

    explicit Child(const std::string& name) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::string path = INSTANCE_HELPER;
        char* argv[] = {path.data(), const_cast<char*>(name.c_str()), nullptr};
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
    }
    // The first line the child writes (empty when it ended without one).
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    int Finish() {
        if (in >= 0) close(in);
        in = -1;
        int status = 0;
        waitpid(pid, &status, 0);
        close(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Child() {
        if (in >= 0) Finish();
    }
};

} // namespace

TEST(SingleInstance, ASecondProcessIsRefusedWhileTheFirstRunsAndAnotherNameIsAllowed) {
    signal(SIGPIPE, SIG_IGN);
    std::string name = "ZelkInstanceTest-" + std::to_string(getpid());
    Child first(name);
    ASSERT_GT(first.pid, 0);
    ASSERT_EQ(first.ReadLine(), "running");

    Child second(name);
    EXPECT_EQ(second.ReadLine(), "box Error: 2重起動は出来ません");
    EXPECT_EQ(second.Finish(), 1) << "a refused start ends as a failure";

    Child other(name + "-other");
    EXPECT_EQ(other.ReadLine(), "running");
    EXPECT_EQ(other.Finish(), 0);

    EXPECT_EQ(first.Finish(), 0);

    // Once the first has ended, the name is free again.
    Child again(name);
    EXPECT_EQ(again.ReadLine(), "running");
    EXPECT_EQ(again.Finish(), 0);
}
