#include "output_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace throngwell::cli {
namespace {

// The temporary file's path lives in a plain buffer, so that a signal
// handler may remove it.
char gTempPath[PATH_MAX];
std::atomic<bool> gTempLive{false};

// The signals that end the process by default and that it can catch. The
// synchronous faults are left to the sanitizers in their builds, which
// report them with their own handlers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TW_CLI_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TW_CLI_SANITIZED 1
#endif
#endif
constexpr int kFatalSignals[] = {
    SIGHUP,  SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT,
#ifndef TW_CLI_SANITIZED
    SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGSYS,  SIGTRAP,
#endif
};
struct sigaction gFormer[std::size(kFatalSignals)];
struct sigaction gFormerXfsz;
bool gHandlersInstalled = false;

extern "C" void RemoveTempAndDie(int sig) {
  if (gTempLive.exchange(false)) unlink(gTempPath);
  // SA_RESETHAND has put the default action back: the signal ends the
  // process as it would have without us.
  raise(sig);
}

void InstallHandlers() {
  if (gHandlersInstalled) return;
  struct sigaction die {};
  die.sa_handler = RemoveTempAndDie;
  sigemptyset(&die.sa_mask);
  die.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &die, &gFormer[i]);
  // A write beyond the file-size limit fails with EFBIG instead of killing
  // the process, so the render can say what happened and clean up.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &gFormerXfsz);
  gHandlersInstalled = true;
}

// Holds the fatal signals back while the temporary file and the flag that
// says it exists change together: a signal between the two would leave the
// file behind (created, not yet flagged) or remove a name that is no longer
// ours (renamed, still flagged). A signal that came meanwhile is delivered
// when the block ends.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : kFatalSignals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &former_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &former_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t former_{};
};

void RestoreHandlers() {
  if (!gHandlersInstalled) return;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &gFormer[i], nullptr);
  sigaction(SIGXFSZ, &gFormerXfsz, nullptr);
  gHandlersInstalled = false;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends in, which need not exist (a
// dangling link is written through, as any program that opens it would).
// Relative targets are taken from the link's folder.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return path;
    target[n] = '\0';
    path = target[0] == '/' ? std::string(target) : FolderOf(path) + "/" + target;
  }
  return path;
}

// Why no temporary file could be made beside `target`.
std::string CreateFailure(const std::string& name, const std::string& folder, int err) {
  struct stat st {};
  const bool folderExists = stat(folder.c_str(), &st) == 0;
  std::string why;
  if (!folderExists && (err == ENOENT || err == ENOTDIR)) why = "the folder " + Quoted(folder) + " does not exist";
  else if (folderExists && !S_ISDIR(st.st_mode)) why = Quoted(folder) + " is not a folder";
  else if (err == ENOENT)  // a folder that exists but makes no files (/proc, /sys)
    why = "the folder " + Quoted(folder) + " takes no new files (" + std::strerror(err) + ")";
  else why = "cannot create a file in " + Quoted(folder) + ": " + std::strerror(err);
  return "cannot write " + Quoted(name) + ": " + why;
}

}  // namespace

std::string WriteFailure(const std::string& shown, int err) {
  std::string why = err != 0 ? std::strerror(err) : "write failed";
  if (err == EFBIG) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      why += ": the file reached the file-size limit of " + std::to_string(limit.rlim_cur) + " bytes (ulimit -f)";
  }
  return "cannot write " + shown + ": " + why;
}

std::string OutputFile::Open(const std::string& name) {
  name_ = name;
  target_ = name;
  InstallHandlers();
  if (name == "-") {
    kind_ = OutputKind::Stdout;
    fd_ = STDOUT_FILENO;
    return {};
  }

  struct stat st {};
  if (stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "cannot write " + Quoted(name) + ": it is a folder";
    if (!S_ISREG(st.st_mode)) {
      // Written in place; a FIFO waits here for its reader, as with sox.
      kind_ = OutputKind::Stream;
      fd_ = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) return "cannot write " + Quoted(name) + ": " + std::strerror(errno);
      ownsFd_ = true;
      if (isatty(fd_)) return "cannot write " + Quoted(name) + ": it is a terminal";
      return {};
    }
  } else if (errno != ENOENT) {
    return "cannot write " + Quoted(name) + ": " + std::strerror(errno);
  }

  kind_ = OutputKind::Replace;
  const bool exists = S_ISREG(st.st_mode);
  target_ = FollowLinks(name);
  const std::string folder = FolderOf(target_);
  const std::string pattern = folder + "/." + BaseOf(target_) + ".XXXXXX";
  if (pattern.size() >= sizeof gTempPath) return "cannot write " + Quoted(name) + ": the path is too long";
  {
    const SignalsHeld held;
    std::memcpy(gTempPath, pattern.c_str(), pattern.size() + 1);
    fd_ = mkostemp(gTempPath, O_CLOEXEC);
    if (fd_ < 0) return CreateFailure(name, folder, errno);
    ownsFd_ = true;
    gTempLive.store(true);
  }
  // The replaced file keeps its permissions (and its owner, where we may
  // give it); a new one gets what the umask allows.
  if (exists) {
    fchmod(fd_, st.st_mode & 07777);
    if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
      // Not ours to give: the file becomes the renderer's, as a new file would.
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  return {};
}

std::string OutputFile::Commit() {
  if (kind_ != OutputKind::Replace) return {};
  const SignalsHeld held;
  if (rename(gTempPath, target_.c_str()) != 0) return "cannot write " + Quoted(name_) + ": " + std::strerror(errno);
  gTempLive.store(false);
  return {};
}

OutputFile::~OutputFile() {
  if (ownsFd_ && fd_ >= 0) close(fd_);
  if (kind_ == OutputKind::Replace && gTempLive.exchange(false)) unlink(gTempPath);
  RestoreHandlers();
}

}  // namespace throngwell::cli
