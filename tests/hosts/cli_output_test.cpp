// Where `throngwell render` writes, and what it says while doing so: FIFOs,
// devices and standard output as streams, symbolic links followed, only
// regular files replaced, the temporary file gone after every failure, the
// reasons of failed writes, the float WAV header, clip advice per format and
// the warning for percent and dB values that look like knob positions, and
// the presets' headroom.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_test_util.h"

namespace {

using namespace hosttest;

const std::string kCli = THRONGWELL_CLI;
const std::string kVoice = EXAMPLE_VOICE;

// Runs a shell command in dir; its exit status.
int Shell(const fs::path& dir, const std::string& command) {
  const std::string cmd = "cd " + Quote(dir.string()) + " && " + command;
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The names in a folder, the hidden ones included.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

mode_t TypeOf(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class CliOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = Scratch(std::string("output-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const Outcome r = Cli({"render", kVoice, "reference.wav", "-q"}, dir_);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    reference_ = ReadAudio((dir_ / "reference.wav").string()).Samples;
    ASSERT_FALSE(reference_.empty());
  }
  // A device node of our own in the scratch folder (so that a renderer that
  // replaced it could not harm the system's); false where this machine does
  // not let us make one or use it.
  bool MakeDevice(const char* name, unsigned major, unsigned minor) {
    const fs::path p = dir_ / name;
    if (mknod(p.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) return false;
    const int fd = open(p.c_str(), O_WRONLY);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

  fs::path dir_;
  std::vector<float> reference_;
};

// A FIFO is written in place: its reader gets the whole file, and it is
// still a FIFO afterwards. (The reader gives up after a minute, so that a
// renderer that replaced the FIFO cannot hang the test.)
TEST_F(CliOutput, FifoIsWrittenAsAStream) {
  ASSERT_EQ(mkfifo((dir_ / "live.wav").c_str(), 0644), 0) << std::strerror(errno);
  const int status = Shell(dir_, "(timeout 60 cat live.wav > got.wav &) ; " + Quote(kCli) + " render " + Quote(kVoice) +
                                     " live.wav -q && wait");
  ASSERT_EQ(status, 0);
  // The reader has the whole file once it sees the end of it: wait for it
  // with a deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadAudio((dir_ / "got.wav").string()).Samples != reference_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadAudio((dir_ / "got.wav").string()).Samples, reference_);
  EXPECT_EQ(TypeOf(dir_ / "live.wav"), static_cast<mode_t>(S_IFIFO));
}

// Character devices are written in place and never replaced; a device that
// refuses the bytes (a full one) is an error that says why.
TEST_F(CliOutput, DevicesAreWrittenInPlace) {
  struct Case {
    const char* Name;
    unsigned Major, Minor;  // Linux's null and full devices
    int Status;
    const char* Message;
  };
  const Case cases[] = {
      {"null", 1, 3, 0, ""},
      {"full", 1, 7, 1, "cannot write 'full': No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!MakeDevice(c.Name, c.Major, c.Minor)) {
      std::printf("no device node of our own here (not root, or nodev): %s not tried\n", c.Name);
      continue;
    }
    const Outcome r = Cli({"render", kVoice, c.Name, "--format", "wav", "-q"}, dir_);
    EXPECT_EQ(r.ExitCode, c.Status) << r.Err;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    EXPECT_EQ(TypeOf(dir_ / c.Name), static_cast<mode_t>(S_IFCHR)) << "the device was replaced";
  }
  for (const std::string& name : Listing(dir_)) EXPECT_FALSE(IsHidden(name)) << name << " left behind";
}

// A symbolic link stays a link and its target gets the ensemble (a regular
// target keeping its permissions); a dangling link makes its target.
TEST_F(CliOutput, SymbolicLinksAreFollowed) {
  fs::create_directory(dir_ / "takes");
  std::ofstream(dir_ / "takes" / "choir.wav") << "an older take\n";
  fs::permissions(dir_ / "takes" / "choir.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("takes/choir.wav", dir_ / "latest.wav");
  fs::create_symlink("takes/new.wav", dir_ / "dangling.wav");
  for (const char* link : {"latest.wav", "dangling.wav"}) {
    const Outcome r = Cli({"render", kVoice, link, "-q"}, dir_);
    ASSERT_EQ(r.ExitCode, 0) << link << ": " << r.Err;
    EXPECT_EQ(TypeOf(dir_ / link), static_cast<mode_t>(S_IFLNK)) << link << " was replaced";
  }
  EXPECT_EQ(ReadAudio((dir_ / "takes" / "choir.wav").string()).Samples, reference_);
  EXPECT_EQ(ReadAudio((dir_ / "takes" / "new.wav").string()).Samples, reference_);
  EXPECT_EQ(fs::status(dir_ / "takes" / "choir.wav").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (const std::string& name : Listing(dir_ / "takes")) EXPECT_FALSE(IsHidden(name)) << name << " left behind";
}

// The file-size limit is a clear error, not a death by SIGXFSZ, and it
// leaves neither the output nor the temporary file behind.
TEST_F(CliOutput, FileSizeLimitIsAnErrorThatCleansUp) {
  const int status =
      Shell(dir_, "ulimit -f 40 && " + Quote(kCli) + " render " + Quote(kVoice) + " big.wav -q 2>err.txt");
  EXPECT_EQ(status, 1);
  const std::string err = Slurp(dir_ / "err.txt");
  // The shell's blocks are 512 or 1024 bytes: the limit is 40 of them.
  EXPECT_NE(err.find("cannot write 'big.wav': File too large: the file reached the file-size limit of "),
            std::string::npos)
      << err;
  EXPECT_TRUE(err.find("of 20480 bytes (ulimit -f)") != std::string::npos ||
              err.find("of 40960 bytes (ulimit -f)") != std::string::npos)
      << err;
  for (const std::string& name : Listing(dir_)) {
    EXPECT_NE(name, "big.wav");
    EXPECT_FALSE(IsHidden(name)) << name << " left behind";
  }
}

// A render ended by a signal that nobody handles specially (here SIGUSR1)
// removes its temporary file on the way out. The input is long enough for
// the render to be caught while it writes.
TEST_F(CliOutput, SignalsLeaveNoTemporaryFile) {
  ASSERT_TRUE(WriteMonoFloat((dir_ / "long.wav").string(), std::vector<float>(44100 * 600, 0.25f), 44100));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    execl(kCli.c_str(), kCli.c_str(), "render", "long.wav", "out.wav", "-q", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto tempExists = [&] {
    for (const std::string& name : Listing(dir_))
      if (name.starts_with(".out.wav.")) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool seen = false;
  int status = 0;
  while (!(seen = tempExists()) && std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;  // finished before we saw it: nothing to test
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(seen) << "the render never showed its temporary file";
  kill(pid, SIGUSR1);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << "status " << status;
  for (const std::string& name : Listing(dir_)) {
    EXPECT_FALSE(IsHidden(name)) << name << " left behind";
    EXPECT_NE(name, "out.wav");
  }
}

// Standard output that is a terminal gets no binary: the render is refused
// before it starts.
TEST_F(CliOutput, StandardOutputThatIsATerminalIsRefused) {
  // script(1) gives the renderer a terminal as standard output.
  const int status = Shell(dir_, "script -qec " + Quote(Quote(kCli) + " render " + Quote(kVoice) + " -") +
                                     " /dev/null > tty.txt 2>&1 < /dev/null");
  const std::string shown = Slurp(dir_ / "tty.txt");
  EXPECT_EQ(status, 2) << shown;
  EXPECT_NE(shown.find("standard output is a terminal"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("RIFF"), std::string::npos) << "binary on the terminal";
}

// Why a write failed, with the path.
TEST_F(CliOutput, FailedWritesSayWhy) {
  struct Case {
    std::vector<std::string> Args;
    const char* Message;
  };
  const Case cases[] = {
      {{"render", kVoice, "/proc/x.wav"}, "cannot write '/proc/x.wav': the folder '/proc' takes no new files"},
      {{"render", kVoice, "no/such/x.wav"}, "cannot write 'no/such/x.wav': the folder 'no/such' does not exist"},
      {{"render", kVoice, "reference.wav/x.wav"}, "cannot write 'reference.wav/x.wav': Not a directory"},
      {{"render", kVoice, "."}, "cannot tell the output format"},
      {{"render", kVoice, "folder", "--format", "wav"}, "cannot write 'folder': it is a folder"},
      {{"editor", "--png", "no/such/x.png"}, "cannot write no/such/x.png: No such file or directory"},
  };
  fs::create_directory(dir_ / "folder");
  for (const Case& c : cases) {
    const Outcome r = Cli(c.Args, dir_);
    EXPECT_NE(r.ExitCode, 0) << c.Message;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << "expected '" << c.Message << "' in: " << r.Err;
  }
}

// Float WAV has a header that sox reads without a warning: an 18-byte fmt
// chunk (with cbSize) followed by the fact chunk, and a RIFF size that
// counts every byte.
TEST_F(CliOutput, FloatWavHeaderIsComplete) {
  ASSERT_EQ(Shell(dir_, Quote(kCli) + " render " + Quote(kVoice) + " - -q > piped.wav"), 0);
  for (const char* file : {"reference.wav", "piped.wav"}) {
    SCOPED_TRACE(file);
    const std::string bytes = Slurp(dir_ / file);
    ASSERT_GT(bytes.size(), 64u);
    const auto le32 = [&](size_t at) {
      uint32_t v = 0;
      std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    EXPECT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(le32(16), 18u) << "fmt chunk size";
    EXPECT_EQ(bytes[20], 3) << "IEEE float";
    EXPECT_EQ(bytes.substr(36, 2), std::string(2, '\0')) << "cbSize";
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(le32(4) + 8, bytes.size()) << "RIFF size";
    EXPECT_EQ(ReadAudio((dir_ / file).string()).Samples, reference_);
    EXPECT_EQ(Shell(dir_, std::string("sox ") + file + " -n 2> sox.txt"), 0);
    EXPECT_EQ(Slurp(dir_ / "sox.txt"), "") << "sox complains";
  }
}

// The clip warning advises what the format can do: float for WAV and AIFF,
// less gain (by the measured amount) for FLAC and Ogg, and that gain does
// keep the FLAC inside full scale.
TEST_F(CliOutput, ClipAdviceFitsTheFormat) {
  struct Case {
    const char* File;
    std::vector<std::string> Args;
    bool AdvisesFloat;
  };
  const Case cases[] = {
      {"loud.wav", {"--bits", "16"}, true},
      {"loud.aiff", {"--bits", "24"}, true},
      {"loud.flac", {}, false},
      {"loud.ogg", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    std::vector<std::string> args{"render", kVoice, c.File, "-q", "-s", "gain=+12dB"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Outcome r = Cli(args, dir_);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    ASSERT_NE(r.Err.find("samples clipped"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("--bits 32f") != std::string::npos, c.AdvisesFloat) << r.Err;
    const size_t at = r.Err.find("(-s gain=");
    ASSERT_NE(at, std::string::npos) << r.Err;
    if (std::string(c.File) == "loud.flac") {
      const std::string advised = r.Err.substr(at + 4, r.Err.find(')', at) - at - 4);
      const Outcome again = Cli({"render", kVoice, "advised.flac", "-q", "-s", advised}, dir_);
      EXPECT_EQ(again.ExitCode, 0) << again.Err;
      EXPECT_EQ(again.Err.find("clipped"), std::string::npos) << advised << ": " << again.Err;
    }
  }
}

// A bare percent or dB value between 0 and 1 renders as written, with one
// warning that names both readings; anything else renders without a word.
TEST_F(CliOutput, KnobLikeValuesWarn) {
  struct Case {
    const char* Setting;
    const char* Warning;  // "" for none
  };
  const Case cases[] = {
      {"mix=0.8", "warning: mix=0.8 is 0.8 %; for 80 % write mix=80 or mix=knob:0.8"},
      {"focus=0.5", "warning: focus=0.5 is 0.5 %; for 50 % write focus=50 or focus=knob:0.5"},
      {"balance=0.5",
       "warning: balance=0.5 is 0.5 %; for 50 % write balance=50; for the knob position 0.5 (0.0 %) "
       "write balance=knob:0.5"},
      {"gain=0.5", "warning: gain=0.5 is +0.5 dB; for the knob position 0.5 (+0.0 dB) write gain=knob:0.5"},
      {"mix=80", ""},
      {"mix=0.8%", ""},
      {"mix=knob:0.8", ""},
      {"mix=0", ""},
      {"gain=-3", ""},
      {"gain=0.5dB", ""},
      {"clones=1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Setting);
    const Outcome r = Cli({"render", kVoice, "set.wav", "-q", "-s", c.Setting}, dir_);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    if (*c.Warning) {
      EXPECT_NE(r.Err.find(c.Warning), std::string::npos) << r.Err;
      EXPECT_EQ(r.Err.find("warning"), r.Err.rfind("warning")) << "one warning: " << r.Err;
    } else {
      EXPECT_EQ(r.Err, "");
    }
  }
  // The warned value is rendered as written, in its unit.
  ASSERT_EQ(Cli({"render", kVoice, "bare.wav", "-q", "-s", "mix=0.8"}, dir_).ExitCode, 0);
  ASSERT_EQ(Cli({"render", kVoice, "unit.wav", "-q", "-s", "mix=0.8%"}, dir_).ExitCode, 0);
  EXPECT_EQ(ReadAudio((dir_ / "bare.wav").string()).Samples, ReadAudio((dir_ / "unit.wav").string()).Samples);
}

}  // namespace

namespace {

// Every factory preset but the default (whose gain is the effect's own) and
// the shipped preset file leave at least 1 dB below the input's peak: on the
// bundled voice, and on a full-scale sawtooth at the pitches where the
// sections add up most.
TEST(CliPresets, LeaveAtLeastOneDecibelOfHeadroom) {
  const fs::path dir = Scratch("headroom");
  struct Input {
    std::string File;
    float Peak;
  };
  std::vector<Input> inputs{{kVoice, Peak(ReadAudio(kVoice).Samples)}};
  for (double hz : {110.0, 330.0, 880.0}) {
    std::vector<float> saw(44100 * 3);
    for (size_t i = 0; i < saw.size(); ++i) {
      const double phase = std::fmod(static_cast<double>(i) * hz / 44100.0, 1.0);
      saw[i] = static_cast<float>(2.0 * phase - 1.0);
    }
    const std::string file = (dir / ("saw" + std::to_string(static_cast<int>(hz)) + ".wav")).string();
    ASSERT_TRUE(WriteMonoFloat(file, saw, 44100));
    inputs.push_back({file, 1.0f});
  }
  std::vector<std::string> presets{(fs::path(kVoice).parent_path() / "presets" / "close-duet.preset").string()};
  const Outcome listing = Cli({"presets"}, dir);
  ASSERT_EQ(listing.ExitCode, 0);
  std::istringstream lines(listing.Out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != ' ' && line != "Default") presets.push_back(line);
  ASSERT_GE(presets.size(), 7u);
  for (const std::string& preset : presets)
    for (const Input& in : inputs) {
      const Outcome r = Cli({"render", in.File, "out.wav", "-q", "--preset", preset}, dir);
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      const float peak = Peak(ReadAudio((dir / "out.wav").string()).Samples);
      EXPECT_LE(20.0 * std::log10(peak), 20.0 * std::log10(in.Peak) - 1.0)
          << preset << " on " << fs::path(in.File).filename().string();
    }
}

}  // namespace

namespace {

// Every command that `throngwell --help` lists is in the manual page's
// SYNOPSIS and in the guide's synopsis of the renderer.
TEST(CliDocs, SynopsesListEveryCommand) {
  const fs::path dir = Scratch("docs");
  const Outcome help = Cli({"--help"}, dir);
  ASSERT_EQ(help.ExitCode, 0);
  std::vector<std::string> commands;
  std::istringstream lines(help.Out.substr(help.Out.find("Commands:")));
  for (std::string line; std::getline(lines, line) && line != "";)
    if (line.starts_with("  ")) commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  ASSERT_GE(commands.size(), 4u) << help.Out;

  const std::string man = Slurp(DOCS_DIR "/throngwell.1");
  const size_t synopsis = man.find(".SH SYNOPSIS"), description = man.find(".SH DESCRIPTION");
  ASSERT_LT(synopsis, description);
  const std::string manSynopsis = man.substr(synopsis, description - synopsis);
  const std::string guide = Slurp(DOCS_DIR "/user-guide.md");
  const size_t renderer = guide.find("## The command-line renderer");
  ASSERT_NE(renderer, std::string::npos);
  const size_t blockBegin = guide.find("```", renderer), blockEnd = guide.find("```", blockBegin + 3);
  const std::string guideSynopsis = guide.substr(blockBegin, blockEnd - blockBegin);
  for (const std::string& c : commands) {
    EXPECT_NE(manSynopsis.find(".B throngwell " + c), std::string::npos) << c << " is missing from the man page";
    EXPECT_NE(guideSynopsis.find("throngwell " + c), std::string::npos) << c << " is missing from the guide";
  }
}

}  // namespace
