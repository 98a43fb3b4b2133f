#pragma once

// Where a render's output goes, and how it gets there.
//
// The renderer treats OUTPUT as sox does: standard output ("-"), a FIFO or a
// character device (/dev/null, a sound card's node) is opened and written in
// place, as a stream; a regular file is replaced atomically (written to a
// hidden temporary file beside it and renamed over it when complete, so an
// interrupted render never leaves half a file); a symbolic link is followed
// and its target is written, replaced the same way when it is a regular
// file. Nothing but a regular file is ever replaced, and the temporary file
// is removed on every failure the process can catch: the error paths, and
// the signals that would end it. The file-size limit (ulimit -f) does not
// kill the render with SIGXFSZ: the write fails and the renderer says so.

#include <sys/types.h>
#include <string>

namespace throngwell::cli {

enum class OutputKind {
  Stdout,   // "-": standard output
  Stream,   // a FIFO, a character or block device: written in place
  Replace,  // a regular file, new or replaced through a temporary file
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless committed, closes what it opened and
  // gives the signals their former handlers.
  ~OutputFile();

  // Decides how `name` is written and opens it: the temporary file of a
  // regular file, the stream itself otherwise. Returns "" or the reason,
  // which names the path and says why (the system's error text).
  std::string Open(const std::string& name);

  OutputKind Kind() const { return kind_; }
  // Replace: the temporary file, for the file writer to take over
  // (HandedOver); Stream and Stdout: where the finished bytes go.
  int Fd() const { return fd_; }
  void HandedOver() { fd_ = -1; }
  // The file that is really written: a symbolic link's target.
  const std::string& Target() const { return target_; }

  // Replace: renames the complete temporary file over the target. Returns
  // "" or the reason.
  std::string Commit();

 private:
  std::string name_;
  std::string target_;
  OutputKind kind_ = OutputKind::Replace;
  int fd_ = -1;
  bool ownsFd_ = false;
};

// Why writing `shown` failed, from errno: the system's text, and for a file
// that reached the file-size limit that limit in bytes.
std::string WriteFailure(const std::string& shown, int err);

}  // namespace throngwell::cli
