#pragma once

// A float WAV header that every reader takes.
//
// libsndfile writes 32-bit float WAV with a 16-byte fmt chunk, the size of a
// PCM one. A fmt chunk of any format but PCM carries a size field for its
// extension (cbSize, 0 here), so such a file is short of it and sox warns
// "wave header missing extended part of fmt chunk" on every read. This layer
// sits between libsndfile and the bytes it writes: it grows the fmt chunk to
// 18 bytes with cbSize 0 (the fact chunk libsndfile already writes follows)
// and shifts everything after it by those two bytes, so libsndfile keeps
// working in its own offsets, header rewrites included.

#include <sndfile.h>

namespace throngwell::cli {

// libsndfile's virtual I/O onto an open descriptor of a regular file.
struct DescriptorIo {
  int Fd = -1;
  static const SF_VIRTUAL_IO& Io();
};

class FloatWavHeader {
 public:
  // Writes through `io` with `data` as its user data.
  FloatWavHeader(const SF_VIRTUAL_IO& io, void* data) : io_(io), data_(data) {}
  FloatWavHeader(const FloatWavHeader&) = delete;
  FloatWavHeader& operator=(const FloatWavHeader&) = delete;

  // Opens a float WAV for writing through this layer; info->format must be
  // SF_FORMAT_WAV | SF_FORMAT_FLOAT.
  SNDFILE* Open(SF_INFO* info);

 private:
  static sf_count_t Length(void* p);
  static sf_count_t Seek(sf_count_t offset, int whence, void* p);
  static sf_count_t Read(void* dst, sf_count_t n, void* p);
  static sf_count_t Write(const void* src, sf_count_t n, void* p);
  static sf_count_t Tell(void* p);

  sf_count_t WriteAt(sf_count_t physical, const unsigned char* src, sf_count_t n);

  SF_VIRTUAL_IO io_;
  void* data_;
  sf_count_t pos_ = 0;  // libsndfile's own offset
};

}  // namespace throngwell::cli
