// `throngwell` as a user runs it: renders of the example voice, the tail,
// formats, rates, PCM16, preset files, and every kind of bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "host_test_util.h"

namespace {

using namespace hosttest;

const std::string kCli = THRONGWELL_CLI;
const std::string kVoice = EXAMPLE_VOICE;

double Rms(const Audio& a, int channel, long from, long to) {
  double sum = 0.0;
  for (long i = from; i < to; ++i) sum += static_cast<double>(a.At(i, channel)) * a.At(i, channel);
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Every factory preset renders the example into a stereo file that holds
// only finite samples, runs on past the input until everything has played
// out, and differs between left and right.
TEST(Cli, RendersTheExampleWithEveryPreset) {
  const Audio input = ReadAudio(kVoice);
  ASSERT_GT(input.Frames(), 0) << kVoice;
  const fs::path dir = Scratch("presets");
  for (const char* preset : {"Default", "Small ensemble", "Big choir", "Monks", "Children", "Full choir", "Doubler"}) {
    SCOPED_TRACE(preset);
    const Outcome r = Cli({"render", kVoice, "out.wav", "--preset", preset}, dir);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("out.wav:"), std::string::npos) << r.Out;  // the summary line
    const Audio out = ReadAudio((dir / "out.wav").string());
    ASSERT_EQ(out.Channels, 2);
    EXPECT_EQ(out.Rate, input.Rate);
    const long tail = out.Frames() - input.Frames();
    EXPECT_GT(tail, input.Rate / 20);
    EXPECT_LT(tail, input.Rate);
    float peakAll = 0.0f, sideDiff = 0.0f;
    bool finite = true;
    for (long i = 0; i < out.Frames(); ++i) {
      finite = finite && std::isfinite(out.At(i, 0)) && std::isfinite(out.At(i, 1));
      peakAll = std::max({peakAll, std::fabs(out.At(i, 0)), std::fabs(out.At(i, 1))});
      sideDiff = std::max(sideDiff, std::fabs(out.At(i, 0) - out.At(i, 1)));
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(peakAll, 0.05f);
    EXPECT_GT(sideDiff, 0.01f * peakAll);
    // Nothing is cut: the last 20 ms are silence.
    const long quiet = input.Rate / 50;
    for (int ch = 0; ch < 2; ++ch) EXPECT_LT(Rms(out, ch, out.Frames() - quiet, out.Frames()), 1e-4 * peakAll);
  }
}

// A tone that lasts to the very end of the input: the latest clone (271 ms
// with the widest timing), a dry path delayed 250 ms and a bass section
// behind the pitch engine still sound after the input has ended, and the
// render has let them finish.
// Finite in, finite out: a take whose first 4000 samples sit at the float
// limit (either sign) renders without one non-finite sample.
TEST(Cli, RendersFiniteOutputFromInputAtTheFloatLimit) {
  const fs::path dir = Scratch("float_limit");
  for (const float level : {3e38f, -3e38f}) {
    std::vector<float> take(4000, level);
    for (int i = 0; i < 22050; ++i) take.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / 44100)));
    ASSERT_TRUE(WriteMonoFloat((dir / "loud.wav").string(), take, 44100));
    for (const char* preset : {"Default", "Full choir"}) {
      SCOPED_TRACE(std::string(preset) + (level > 0 ? ", +3e38" : ", -3e38"));
      const Outcome r = Cli({"render", (dir / "loud.wav").string(), "out.wav", "--quiet", "--preset", preset}, dir);
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      const Audio out = ReadAudio((dir / "out.wav").string());
      ASSERT_GT(out.Frames(), 4000);
      EXPECT_EQ(std::count_if(out.Samples.begin(), out.Samples.end(), [](float v) { return !std::isfinite(v); }), 0);
    }
  }
}

TEST(Cli, TailLastsUntilTheLongestDelayHasPlayedOut) {
  const fs::path dir = Scratch("tail");
  const int rate = 44100;
  std::vector<float> tone(static_cast<size_t>(rate / 2));
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0 * M_PI * 220.0 * i / rate);
  ASSERT_TRUE(WriteMonoFloat((dir / "tone.wav").string(), tone, rate));
  const long end = static_cast<long>(tone.size());

  struct Case {
    std::vector<std::string> Sets;
    double SoundingUntil;  // seconds after the end of the input
  };
  const Case cases[] = {
      {{"clones=32", "timing=271ms", "vibrato-depth=100%", "vibrato-rate=1.1Hz"}, 0.265},
      {{"mix=0%", "dry-delay=250ms"}, 0.245},
      // The bass section lags the input by the pitch engine's cycles.
      {{"split=Bass", "clones=3", "timing=10ms", "vibrato-depth=0%"}, 0.03},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", "tone.wav", "out.wav", "--quiet"};
    for (const std::string& s : c.Sets) args.insert(args.end(), {"--set", s});
    const Outcome r = Cli(args, dir);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const Audio out = ReadAudio((dir / "out.wav").string());
    ASSERT_EQ(out.Channels, 2);
    const long until = end + static_cast<long>(c.SoundingUntil * rate);
    ASSERT_GT(out.Frames(), until + rate / 50) << c.Sets[0];
    EXPECT_GT(Rms(out, 0, until - rate / 200, until) + Rms(out, 1, until - rate / 200, until), 0.01) << c.Sets[0];
    const long quiet = rate / 50;
    EXPECT_LT(Rms(out, 0, out.Frames() - quiet, out.Frames()) + Rms(out, 1, out.Frames() - quiet, out.Frames()),
              1e-5)
        << c.Sets[0];
  }
}

// The block size does not change the result; 16-bit PCM processing gives
// the float result to within its last bit.
TEST(Cli, BlockSizeAndPcm16) {
  const fs::path dir = Scratch("pcm16");
  ASSERT_EQ(Cli({"render", kVoice, "float.wav", "--quiet"}, dir).ExitCode, 0);
  ASSERT_EQ(Cli({"render", kVoice, "b37.wav", "--quiet", "--block", "37"}, dir).ExitCode, 0);
  const Outcome r = Cli({"render", kVoice, "pcm.wav", "--quiet", "--pcm16"}, dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const Audio f = ReadAudio((dir / "float.wav").string());
  const Audio b = ReadAudio((dir / "b37.wav").string());
  const Audio p = ReadAudio((dir / "pcm.wav").string());
  ASSERT_EQ(b.Samples, f.Samples);
  ASSERT_EQ(p.Samples.size(), f.Samples.size());
  float worst = 0.0f;
  for (size_t i = 0; i < f.Samples.size(); ++i) worst = std::max(worst, std::fabs(p.Samples[i] - f.Samples[i]));
  EXPECT_LE(worst, 1.01f / 32768.0f);
  EXPECT_GT(Peak(p.Samples), 0.05f);
}

// Output formats by extension or --format, sample sizes by --bits, and
// resampling by --rate.
TEST(Cli, FormatsBitsAndRate) {
  const fs::path dir = Scratch("formats");
  struct Case {
    std::vector<std::string> Args;
    const char* File;
    int Format;
  };
  const Case cases[] = {
      {{}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {{"--bits", "16"}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {{}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {{"--bits", "24"}, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {{}, "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {{"--format", "flac", "--bits", "16"}, "out.choir", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
  };
  const Audio input = ReadAudio(kVoice);
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", kVoice, c.File, "--quiet"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Outcome r = Cli(args, dir);
    ASSERT_EQ(r.ExitCode, 0) << c.File << ": " << r.Err;
    const Audio out = ReadAudio((dir / c.File).string());
    EXPECT_EQ(out.Format, c.Format) << c.File;
    EXPECT_EQ(out.Channels, 2) << c.File;
    EXPECT_GT(out.Frames(), input.Frames()) << c.File;
    fs::remove(dir / c.File);
  }

  const Outcome r = Cli({"render", kVoice, "48k.wav", "--quiet", "--rate", "48000"}, dir);
#if !CLI_RESAMPLES
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("built without libsamplerate"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "48k.wav"));
  return;
#endif
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const Audio base = ReadAudio(kVoice);
  ASSERT_EQ(Cli({"render", kVoice, "44k.wav", "--quiet"}, dir).ExitCode, 0);
  const Audio at44 = ReadAudio((dir / "44k.wav").string());
  const Audio at48 = ReadAudio((dir / "48k.wav").string());
  EXPECT_EQ(at48.Rate, 48000);
  const long tail44 = at44.Frames() - base.Frames();
  const double expected = base.Frames() * 48000.0 / base.Rate + tail44 * 48000.0 / 44100.0;
  EXPECT_NEAR(static_cast<double>(at48.Frames()), expected, 4.0);
  // The same sound at the new rate: equal loudness within a decibel.
  const double r44 = Rms(at44, 0, 0, at44.Frames()), r48 = Rms(at48, 0, 0, at48.Frames());
  EXPECT_NEAR(20.0 * std::log10(r48 / r44), 0.0, 1.0);
}

// A preset file says the same as --set, and --set goes on top of a preset.
TEST(Cli, PresetFilesAndSettings) {
  const fs::path dir = Scratch("preset_file");
  {
    std::ofstream f(dir / "tight.preset");
    f << "# two voices, close\nclones = 2\n\ntiming=20ms   # just behind\nsplit=Unison\n";
  }
  ASSERT_EQ(Cli({"render", kVoice, "file.wav", "--quiet", "--preset", "tight.preset"}, dir).ExitCode, 0);
  ASSERT_EQ(Cli({"render", kVoice, "sets.wav", "--quiet", "--preset", "Full choir", "--set", "clones=2", "--set",
                 "timing=20ms", "--set", "split=Unison", "--set", "section=A", "--set", "bass-level=-1dB", "--set",
                 "alto-level=-2dB", "--set=dynamics-depth=25%", "--set", "gain=0dB"},
                dir)
                .ExitCode,
            0);
  const Audio a = ReadAudio((dir / "file.wav").string());
  const Audio b = ReadAudio((dir / "sets.wav").string());
  ASSERT_GT(a.Frames(), 0);
  EXPECT_EQ(a.Samples, b.Samples);

  // The preset file shipped with the examples stays valid.
  const fs::path shipped = fs::path(kVoice).parent_path() / "presets" / "close-duet.preset";
  const Outcome r = Cli({"render", kVoice, "duet.wav", "--quiet", "--preset", shipped.string()}, dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // It still sounds as it did when it shipped: two clones 15 ms out, a
  // fifth to the right, 2 dB down for headroom.
  ASSERT_EQ(Cli({"render", kVoice, "duet-set.wav", "--quiet", "--set", "clones=raw:0.032258064", "--set",
                 "timing=raw:0.019157", "--set", "balance=raw:0.6", "--set", "gain=raw:0.45"},
                dir)
                .ExitCode,
            0);
  EXPECT_EQ(ReadAudio((dir / "duet.wav").string()).Samples, ReadAudio((dir / "duet-set.wav").string()).Samples);
}

// Each mistake gets its message on stderr and a non-zero exit, and leaves no
// output file (nor a temporary one) behind.
TEST(Cli, BadInputIsRefusedAndLeavesNoOutput) {
  struct Case {
    std::vector<std::string> Args;
    const char* Message;
    int Status;  // 1: input or output failed, 2: a mistake on the command line
  };
  const Case cases[] = {
      {{"render", "missing.wav", "out.wav"}, "cannot read 'missing.wav': No such file", 1},
      {{"render", "folder", "out.wav"}, "not a file", 1},
      {{"render", "text.wav", "out.wav"}, "not a sound file", 1},
      {{"render", "low.wav", "out.wav"}, "'low.wav' is at 4000 Hz; the effect runs at 8000..192000 Hz", 1},
      {{"render", "in.wav", "out.mp3"}, "cannot tell the output format", 2},
      {{"render", "in.wav", "out.wav", "--format", "mp3"}, "expected wav, flac, aiff or ogg", 2},
      {{"render", "in.wav", "out.wav", "--format", "flac"}, "does not match the name 'out.wav'", 2},
      {{"render", "in.wav", "out.flac", "--bits", "32f"}, "FLAC stores no float", 2},
      {{"render", "in.wav", "out.ogg", "--bits", "16"}, "--bits does not apply to Ogg Vorbis", 2},
      {{"render", "in.wav", "out.wav", "--set", "choir=3"}, "unknown parameter 'choir'", 2},
      {{"render", "in.wav", "out.wav", "--preset", "Opera"}, "unknown preset 'Opera'", 2},
      {{"render", "in.wav", "out.wav", "--preset", "./nosuch.preset"},
       "cannot read preset file './nosuch.preset': No such file", 1},
      {{"render", "in.wav", "out.wav", "--preset", "binary.preset"}, "'binary.preset' is not a preset file", 2},
      {{"render", "in.wav", "out.wav", "--set", "clones=40"}, "clones=40 is out of range", 2},
      {{"render", "in.wav", "out.wav", "-s", "gain=+30dB"}, "gain=+30dB is out of range", 2},
      {{"render", "in.wav", "out.wav", "--set", "split=Tenor"}, "unknown split", 2},
      {{"render", "in.wav", "out.wav", "--preset", "bad.preset"}, "bad.preset:2: gain=loud", 2},
      {{"render", "in.wav", "out.wav", "--block", "0"}, "expected 1..65536", 2},
      {{"render", "in.wav", "out.wav", "--rate", "4000"}, "expected a sample rate 8000..192000 Hz", 2},
      {{"render", "in.wav", "out.wav", "--rate", "384000"}, "expected a sample rate 8000..192000 Hz", 2},
      {{"render", "in.wav", "out.wav", "--channel", "0"}, "expected a channel number from 1", 2},
      {{"render", "in.wav", "out.wav", "--channel", "2"}, "'in.wav' has 1 channel", 2},
      {{"render", "in.wav", "out.wav", "--channel", "1", "--mix"}, "exclude each other", 2},
      {{"render", "in.wav", "out.wav", "--seed", "-1"}, "--seed -1: expected 0..9999", 2},
      {{"render", "in.wav", "out.wav", "--loud"}, "unknown option '--loud'", 2},
      {{"render", "in.wav", "out.wav", "-x"}, "unknown option '-x'", 2},
      {{"render", "in.wav"}, "needs INPUT and OUTPUT", 2},
      {{"render", "in.wav", "no/such/folder/out.wav"}, "cannot write", 1},
      {{"sing"}, "unknown command 'sing'", 2},
  };
  const fs::path dir = Scratch("bad");
  fs::copy_file(kVoice, dir / "in.wav");
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "text.wav") << "not a sound\n";
  std::ofstream(dir / "bad.preset") << "clones=4\ngain=loud\n";
  fs::copy_file(kVoice, dir / "binary.preset");
  WriteMonoFloat((dir / "low.wav").string(), std::vector<float>(400, 0.1f), 4000);
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  for (const Case& c : cases) {
    const Outcome r = Cli(c.Args, dir);
    EXPECT_EQ(r.ExitCode, c.Status) << c.Message;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << "expected '" << c.Message << "' in: " << r.Err;
    EXPECT_EQ(listing(), before) << c.Message;
  }
}

// Writing over the input is refused however the same file is named, and the
// input stays as it was.
TEST(Cli, OutputThatIsTheInputIsRefused) {
  const fs::path dir = Scratch("same");
  fs::copy_file(kVoice, dir / "in.wav");
  fs::create_symlink("in.wav", dir / "link.wav");
  fs::create_directory(dir / "sub");
  const std::string original = Slurp(dir / "in.wav");
  for (const char* out : {"in.wav", "./in.wav", "sub/../in.wav", "link.wav"}) {
    const Outcome r = Cli({"render", "in.wav", out}, dir);
    EXPECT_EQ(r.ExitCode, 2) << out;
    EXPECT_NE(r.Err.find("is the input file"), std::string::npos) << out << ": " << r.Err;
    EXPECT_EQ(Slurp(dir / "in.wav"), original) << out;
  }
}

// Samples of a rendered file, or empty when it is missing.
std::vector<float> Rendered(const std::vector<std::string>& args, const fs::path& dir, const std::string& file) {
  std::vector<std::string> all{"render", kVoice, file, "--quiet"};
  all.insert(all.end(), args.begin(), args.end());
  const Outcome r = Cli(all, dir);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  return ReadAudio((dir / file).string()).Samples;
}

// A bare number is the value in the parameter's unit, the same as with the
// unit written out; knob: is the knob position.
TEST(Cli, ValuesAreInTheParametersUnits) {
  const fs::path dir = Scratch("units");
  const std::vector<float> plain = Rendered({}, dir, "plain.wav");
  ASSERT_FALSE(plain.empty());
  struct Case {
    std::vector<std::string> A, B;
    bool Same;
  };
  const Case cases[] = {
      {{"--set", "gain=0"}, {}, true},  // 0 dB, the default (a knob position would be -20 dB)
      {{"--set", "unison-formants=1"}, {}, true},  // unshifted, the default
      {{"--set", "gain=-6"}, {"--set", "gain=-6dB"}, true},
      {{"--set", "gain=knob:0.35"}, {"--set", "gain=-6dB"}, true},
      {{"--set", "dry-delay=120", "--set", "mix=50"}, {"--set", "dry-delay=120ms", "--set", "mix=50%"}, true},
      {{"--set", "split=5"}, {"--set", "split=B:U:A"}, true},
      {{"--set", "gain=-6"}, {}, false},
  };
  for (const Case& c : cases) {
    const std::vector<float> a = c.A.empty() ? plain : Rendered(c.A, dir, "a.wav");
    const std::vector<float> b = c.B.empty() ? plain : Rendered(c.B, dir, "b.wav");
    EXPECT_EQ(a == b, c.Same) << c.A[1];
  }
}

// The solo may sit on any channel: --channel picks it, --mix takes the mean,
// and a silent first channel beside a sounding one is warned about.
TEST(Cli, ChannelChoice) {
  const fs::path dir = Scratch("channels");
  const Audio voice = ReadAudio(kVoice);
  ASSERT_EQ(voice.Channels, 1);
  // Stereo takes: the voice on the right only, and the voice on both sides.
  const auto writeStereo = [&](const std::string& name, float left, float right) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = voice.Rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open((dir / name).string().c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> frames;
    for (float s : voice.Samples) frames.insert(frames.end(), {left * s, right * s});
    sf_writef_float(f, frames.data(), voice.Frames());
    sf_close(f);
  };
  writeStereo("right.wav", 0.0f, 1.0f);
  writeStereo("both.wav", 1.0f, 1.0f);
  const std::vector<float> mono = Rendered({}, dir, "mono.wav");

  struct Case {
    const char* Input;
    std::vector<std::string> Args;
    bool LikeMono;  // renders the same samples as the mono voice
    bool Warns;
  };
  const Case cases[] = {
      {"right.wav", {}, false, true},
      {"right.wav", {"--channel", "2"}, true, false},
      {"right.wav", {"--channel", "1"}, false, true},
      {"both.wav", {"--mix"}, true, false},
      {"both.wav", {}, true, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", c.Input, "out.wav", "--quiet"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Outcome r = Cli(args, dir);
    ASSERT_EQ(r.ExitCode, 0) << c.Input << ": " << r.Err;
    EXPECT_EQ(ReadAudio((dir / "out.wav").string()).Samples == mono, c.LikeMono) << c.Input;
    EXPECT_EQ(r.Err.find("is silent while channel 2 is not") != std::string::npos, c.Warns) << c.Input << ": " << r.Err;
  }
}

// '-' reads standard input and writes standard output, WAV or FLAC, with
// the same samples as the files.
TEST(Cli, PipesCarryTheSameSound) {
  const fs::path dir = Scratch("pipes");
  const Audio file = ReadAudio((dir / "file.wav").string());
  Rendered({}, dir, "file.wav");
  Rendered({"--bits", "24"}, dir, "file.flac");
  const auto shell = [&](const std::string& command) {
    const std::string cmd = "cd " + Quote(dir.string()) + " && " + command + " 2>err.txt";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  };
  const std::string cli = Quote(kCli), voice = Quote(kVoice);
  ASSERT_EQ(shell(cli + " render - in-pipe.wav -q < " + voice), 0) << Slurp(dir / "err.txt");
  ASSERT_EQ(shell(cli + " render " + voice + " - > out-pipe.wav"), 0) << Slurp(dir / "err.txt");
  EXPECT_NE(Slurp(dir / "err.txt").find("standard output:"), std::string::npos) << "the summary goes to stderr";
  ASSERT_EQ(shell("cat " + voice + " | " + cli + " render - - -q --format flac | cat > both-pipe.flac"), 0)
      << Slurp(dir / "err.txt");
  const std::vector<float> expected = ReadAudio((dir / "file.wav").string()).Samples;
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadAudio((dir / "in-pipe.wav").string()).Samples, expected);
  EXPECT_EQ(ReadAudio((dir / "out-pipe.wav").string()).Samples, expected);
  const Audio flac = ReadAudio((dir / "both-pipe.flac").string());
  EXPECT_EQ(flac.Format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  EXPECT_EQ(flac.Samples, ReadAudio((dir / "file.flac").string()).Samples);
  (void)file;
}

// --seed gives the random modes another take; the default seed is the
// sequence's own start, and settings without a random mode ignore it.
TEST(Cli, SeedGivesAnotherTakeOfTheRandomModes) {
  const fs::path dir = Scratch("seed");
  const std::vector<float> plain = Rendered({}, dir, "plain.wav");  // dynamics random is on by default
  EXPECT_EQ(Rendered({"--seed", "0"}, dir, "s0.wav"), plain);
  const std::vector<float> one = Rendered({"--seed", "1"}, dir, "s1.wav");
  EXPECT_NE(one, plain);
  EXPECT_EQ(Rendered({"--seed", "1"}, dir, "s1b.wav"), one);
  EXPECT_NE(Rendered({"--seed", "2"}, dir, "s2.wav"), one);
  const std::vector<std::string> fixed{"--set", "dynamics-random=off"};
  std::vector<std::string> fixedSeeded = fixed;
  fixedSeeded.insert(fixedSeeded.end(), {"--seed", "7"});
  EXPECT_EQ(Rendered(fixed, dir, "f0.wav"), Rendered(fixedSeeded, dir, "f7.wav"));
}

TEST(Cli, HelpAndListings) {
  const fs::path dir = Scratch("help");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"render", "--help"}, {"params", "--help"}, {"presets", "--help"}}) {
    const Outcome r = Cli(args, dir);
    EXPECT_EQ(r.ExitCode, 0) << args[0];
    EXPECT_EQ(r.Out.rfind("Usage: throngwell", 0), 0u) << args[0] << ": " << r.Out;
  }
  const Outcome params = Cli({"params"}, dir);
  EXPECT_EQ(params.ExitCode, 0);
  for (const char* line : {"dry-delay        0.0 ms .. 250.0 ms", "gain             -20.0 dB .. +20.0 dB",
                           "split            Unison | Bass | Alto | B:U | U:A | B:U:A"})
    EXPECT_NE(params.Out.find(line), std::string::npos) << line << " not in:\n" << params.Out;
  // Every row keeps its columns apart, the long split row too.
  for (const char* name : {"split ", "clones ", "vibrato-rate "}) {
    const size_t at = params.Out.find(std::string("\n") + name);
    ASSERT_NE(at, std::string::npos) << name;
    const std::string row = params.Out.substr(at + 1, params.Out.find('\n', at + 1) - at - 1);
    const size_t meaning = params.Out.find("MEANING") - params.Out.find("NAME");
    ASSERT_GT(row.size(), meaning) << row;
    EXPECT_EQ(row[meaning - 1], ' ') << row;
    EXPECT_NE(row[meaning], ' ') << row;
  }
  EXPECT_NE(params.Out.find("about 7 Hz"), std::string::npos) << "the vibrato rate heard with few clones";
  const Outcome range = Cli({"render", kVoice, "x.wav", "--set", "clones=40"}, dir);
  EXPECT_NE(range.Err.find("(1..32)"), std::string::npos) << range.Err;
  const Outcome version = Cli({"--version"}, dir);
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out.rfind("throngwell 4.", 0), 0u) << version.Out;
  const Outcome presets = Cli({"presets"}, dir);
  EXPECT_EQ(presets.ExitCode, 0);
  EXPECT_NE(presets.Out.find("Full choir"), std::string::npos);
}

}  // namespace
