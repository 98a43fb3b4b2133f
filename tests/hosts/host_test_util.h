/*
 * Failures come back as values, not as test failures: an unreadable sound file gives an Audio
 * without channels, a file that cannot be opened for writing gives false, and a program's failure
 * shows in its Outcome. Programs run through the shell, their output caught in two files next to
 * the working folder and read back once they end. Those files lie outside that folder, so a test
 * sees in it just what the program left there.
 */
#pragma once

// Helpers for the host tests: running a command, reading and writing sound
// files, and a scratch folder per test.

#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hosttest {

namespace fs = std::filesystem;

struct Audio {
  int Channels = 0;
  int Rate = 0;
  int Format = 0;
  std::vector<float> Samples;  // interleaved
  long Frames() const { return Channels ? static_cast<long>(Samples.size()) / Channels : 0; }
  // Unchecked: in stereo, frame 3 of channel 1 is sample 3 * 2 + 1 = 7.
  float At(long frame, int channel) const { return Samples[static_cast<size_t>(frame * Channels + channel)]; }
};

inline Audio ReadAudio(const std::string& path) {
  Audio a;
  // libsndfile wants the format zeroed before it opens a file for reading.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return a;
  a.Channels = info.channels;
  a.Rate = info.samplerate;
  a.Format = info.format;
  a.Samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, a.Samples.data(), info.frames);
  sf_close(f);
  return a;
}

inline bool WriteMonoFloat(const std::string& path, const std::vector<float>& samples, int rate) {
  SF_INFO info{};
  info.channels = 1;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  return true;
}

// The first channel of a file as floats.
inline std::vector<float> FirstChannel(const Audio& a) {
  std::vector<float> m(static_cast<size_t>(a.Frames()));
  for (long i = 0; i < a.Frames(); ++i) m[static_cast<size_t>(i)] = a.At(i, 0);
  return m;
}

struct Outcome {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A file that cannot be opened reads as an empty string.
inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a program with arguments in a folder, capturing its output.
inline Outcome RunProgram(const std::vector<std::string>& argv, const fs::path& dir) {
  // dir has to be absolute, since the redirections below are opened after the cd but read back
  // from the test's own folder.
  std::string cmd = "cd " + Quote(dir.string()) + " &&";
  for (const std::string& a : argv) cmd += " " + Quote(a);
  const fs::path out = dir.parent_path() / (dir.filename().string() + ".stdout");
  const fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
  cmd += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
  const int status = std::system(cmd.c_str());
  Outcome r;
  // 128 stands for a shell that did not exit normally.
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  r.Out = Slurp(out);
  r.Err = Slurp(err);
  return r;
}

// A fresh, empty folder for one test.
inline fs::path Scratch(const std::string& name) {
  const fs::path dir = fs::path(HOST_TEST_WORK) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Covers [from, to) cut to the vector's length; an empty range gives 0.
inline float Peak(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
  float p = 0.0f;
  for (size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

#ifdef THRONGWELL_CLI
// The renderer as a user runs it, in dir.
inline Outcome Cli(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> argv{THRONGWELL_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, dir);
}
#endif

}  // namespace hosttest
