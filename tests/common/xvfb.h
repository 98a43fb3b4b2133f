// A private X server for tests that open real windows: Xvfb on a display
// number it picks itself (-displayfd), with DISPLAY pointing at it while the
// test program runs. Use it as a GoogleTest environment:
//
//   ::testing::AddGlobalTestEnvironment(new testx::XvfbEnvironment);
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace testx {

class XvfbServer {
 public:
  // Starts Xvfb with one screen (WIDTHxHEIGHTxDEPTH); extra arguments are
  // appended.
  bool Start(const std::vector<std::string>& extra = {}, const std::string& screen = "1024x768x24") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(fds[0]);
      // The server goes with the test program, also when the program dies
      // before it could stop it (a crash, a sanitizer's abort).
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() == 1) _exit(1);  // the program is gone already
      // Its search for a free display number is noisy; and it must not hold
      // the program's output open, or a test driver reading that output
      // waits for the server after the program has ended.
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        dup2(quiet, 1);
        dup2(quiet, 2);
      }
      std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                    "-nolisten", "tcp", "-noreset"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      Stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  ~XvfbServer() { Stop(); }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class XvfbEnvironment : public ::testing::Environment {
 public:
  explicit XvfbEnvironment(std::vector<std::string> extra = {}, std::string screen = "1024x768x24")
      : extra_(std::move(extra)), screen_(std::move(screen)) {}
  void SetUp() override {
    ASSERT_TRUE(server_.Start(extra_, screen_)) << "cannot start Xvfb (Debian's xvfb)";
    setenv("DISPLAY", server_.Display().c_str(), 1);
  }
  void TearDown() override { server_.Stop(); }
  const std::string& Display() const { return server_.Display(); }

 private:
  std::vector<std::string> extra_;
  std::string screen_;
  XvfbServer server_;
};

}  // namespace testx
