#include "float_wav_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace throngwell::cli {
namespace {

// Offsets in the header libsndfile writes: the RIFF size, the fmt chunk's
// size field, and the end of its 16 bytes, where cbSize goes.
constexpr sf_count_t kRiffSize = 4;
constexpr sf_count_t kFmtSize = 16;
constexpr sf_count_t kFmtEnd = 36;
constexpr sf_count_t kExtension = 2;  // cbSize, a 16-bit 0

sf_count_t Physical(sf_count_t logical) { return logical >= kFmtEnd ? logical + kExtension : logical; }
sf_count_t Logical(sf_count_t physical) {
  return physical >= kFmtEnd + kExtension ? physical - kExtension : std::min(physical, kFmtEnd);
}

uint32_t GetLe32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
void PutLe32(unsigned char* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The descriptor's callbacks.
int FdOf(void* p) { return static_cast<DescriptorIo*>(p)->Fd; }
sf_count_t FdLength(void* p) {
  struct stat st {};
  return fstat(FdOf(p), &st) == 0 ? static_cast<sf_count_t>(st.st_size) : -1;
}
sf_count_t FdSeek(sf_count_t offset, int whence, void* p) { return lseek(FdOf(p), offset, whence); }
sf_count_t FdRead(void* dst, sf_count_t n, void* p) {
  sf_count_t done = 0;
  while (done < n) {
    const ssize_t r = read(FdOf(p), static_cast<char*>(dst) + done, static_cast<size_t>(n - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  return done;
}
// A short count leaves errno set by the failed write (ENOSPC, EFBIG), which
// the renderer reports.
sf_count_t FdWrite(const void* src, sf_count_t n, void* p) {
  sf_count_t done = 0;
  while (done < n) {
    const ssize_t w = write(FdOf(p), static_cast<const char*>(src) + done, static_cast<size_t>(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += w;
  }
  return done;
}
sf_count_t FdTell(void* p) { return lseek(FdOf(p), 0, SEEK_CUR); }

const SF_VIRTUAL_IO kDescriptorIo{FdLength, FdSeek, FdRead, FdWrite, FdTell};

FloatWavHeader& Self(void* p) { return *static_cast<FloatWavHeader*>(p); }

}  // namespace

const SF_VIRTUAL_IO& DescriptorIo::Io() { return kDescriptorIo; }

SNDFILE* FloatWavHeader::Open(SF_INFO* info) {
  static SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  return sf_open_virtual(&io, SFM_WRITE, info, this);
}

sf_count_t FloatWavHeader::Length(void* p) {
  FloatWavHeader& h = Self(p);
  const sf_count_t n = h.io_.get_filelen(h.data_);
  return n < 0 ? n : Logical(n);
}

sf_count_t FloatWavHeader::Seek(sf_count_t offset, int whence, void* p) {
  FloatWavHeader& h = Self(p);
  const sf_count_t base = whence == SEEK_CUR ? h.pos_ : whence == SEEK_END ? Length(p) : 0;
  h.pos_ = std::max<sf_count_t>(0, base + offset);
  return h.io_.seek(Physical(h.pos_), SEEK_SET, h.data_) < 0 ? -1 : h.pos_;
}

sf_count_t FloatWavHeader::Read(void* dst, sf_count_t n, void* p) {
  FloatWavHeader& h = Self(p);
  // libsndfile reads back only what lies past the header (never the fmt
  // chunk it has just written), so the shifted offset is enough.
  h.io_.seek(Physical(h.pos_), SEEK_SET, h.data_);
  const sf_count_t got = h.io_.read(dst, n, h.data_);
  h.pos_ += std::max<sf_count_t>(0, got);
  return got;
}

sf_count_t FloatWavHeader::Tell(void* p) { return Self(p).pos_; }

sf_count_t FloatWavHeader::WriteAt(sf_count_t physical, const unsigned char* src, sf_count_t n) {
  if (n <= 0) return 0;
  if (io_.seek(physical, SEEK_SET, data_) < 0) return 0;
  return io_.write(src, n, data_);
}

sf_count_t FloatWavHeader::Write(const void* src, sf_count_t n, void* p) {
  FloatWavHeader& h = Self(p);
  const auto* bytes = static_cast<const unsigned char*>(src);
  const sf_count_t begin = h.pos_, end = h.pos_ + n;
  if (begin >= kFmtEnd) {
    const sf_count_t done = h.WriteAt(Physical(begin), bytes, n);
    h.pos_ += done;
    return done;
  }
  // A write of the header's start: the RIFF size counts the two bytes more,
  // the fmt chunk says 18, and cbSize follows its 16 bytes.
  std::vector<unsigned char> head(bytes, bytes + std::min(end, kFmtEnd) - begin);
  const auto patch = [&](sf_count_t at, auto change) {
    if (begin <= at && at + 4 <= begin + static_cast<sf_count_t>(head.size())) {
      unsigned char* field = head.data() + (at - begin);
      PutLe32(field, change(GetLe32(field)));
    }
  };
  patch(kRiffSize, [](uint32_t v) { return v + kExtension; });
  patch(kFmtSize, [](uint32_t v) { return v == 16 ? 16 + kExtension : v; });
  sf_count_t done = h.WriteAt(begin, head.data(), static_cast<sf_count_t>(head.size()));
  if (done == static_cast<sf_count_t>(head.size()) && end >= kFmtEnd) {
    const unsigned char zero[kExtension] = {};
    if (h.io_.write(zero, kExtension, h.data_) != kExtension) {
      h.pos_ += done;
      return done;
    }
    done += h.io_.write(bytes + done, n - done, h.data_);
  }
  h.pos_ += done;
  return done;
}

}  // namespace throngwell::cli
