// The real program without a display and without a terminal on both its standard input and
// output: one clear line on standard error, a failing exit code, and nothing else written
// anywhere, the terminal it may have on one side left untouched.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_in_pty.h"

namespace faults_test {
namespace {

// What one standard stream of the program is attached to. The cases below do not use Terminal for
// both input and output, since that is the setup the program accepts.
enum class End { Terminal, DevNull, Pipe };

struct Case {
  const char* Name;
  End Input;
  End Output;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Name;
}

// Reads until end of file, which a pipe reports only once every copy of its write end is closed. A
// write end still open in this process would make it wait forever.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
  return bytes;
}

class WithoutATerminal : public ::testing::TestWithParam<Case> {};

TEST_P(WithoutATerminal, SaysSoOnOneLineAndFails) {
  const Case& c = GetParam();
  Pty pty(screen::Rows, screen::Columns);
  const std::string modesBefore = TerminalModes(pty);
  int output[2];
  int errors[2];
  int input[2];
  // Close-on-exec keeps these descriptors out of the program. The copies that the dup2 actions
  // make lose the flag, so the program gets its three standard streams and no stray pipe end.
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const auto attach = [&](End end, int fd, int pipeEnd) {
    if (end == End::Terminal) posix_spawn_file_actions_adddup2(&actions, pty.Slave(), fd);
    if (end == End::DevNull) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    if (end == End::Pipe) posix_spawn_file_actions_adddup2(&actions, pipeEnd, fd);
  };
  attach(c.Input, STDIN_FILENO, input[0]);
  attach(c.Output, STDOUT_FILENO, output[1]);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, KOV_PACK);

  std::vector<std::string> env = ProgramEnvironment({});
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = KOV_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The program holds its own copies by now. These must go before ReadAll below, or it would not
  // reach end of file.
  close(output[1]);
  close(errors[1]);
  close(input[0]);

  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Held open until the program has ended, so a program given the input pipe could find neither
  // data nor an end of file there.
  close(input[1]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 0);
  const std::string message = ReadAll(errors[0]);
  // rfind with position 0 matches only at the very start, so this is a prefix test.
  EXPECT_EQ(message.rfind("kov0793: ", 0), 0u) << message;
  // The first newline must also be the last character, which makes it exactly one line. For an
  // empty message both sides wrap to npos and agree; the prefix test above is what catches that.
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  EXPECT_EQ(ReadAll(output[0]), "");
  EXPECT_EQ(pty.SettledOutput(), "") << "written on the terminal";
  EXPECT_EQ(TerminalModes(pty), modesBefore);
  close(output[0]);
  close(errors[0]);
}

INSTANTIATE_TEST_SUITE_P(Ends, WithoutATerminal,
                         ::testing::Values(Case{"input_from_dev_null", End::DevNull, End::Terminal},
                                           Case{"input_from_dev_null_output_to_a_pipe",
                                                End::DevNull, End::Pipe},
                                           Case{"output_to_a_pipe", End::Terminal, End::Pipe},
                                           Case{"output_to_dev_null", End::Terminal, End::DevNull},
                                           Case{"input_and_output_pipes", End::Pipe, End::Pipe}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace faults_test
