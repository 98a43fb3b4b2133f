#include "effect/clone_settings.h"

#include <algorithm>
#include <cmath>

#include "platform/numeric.h"

namespace tw {
namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

int32_t ensemble::RingLengthFor(double sampleRate) noexcept {
  const double rate = sampleRate >= 1.0 ? sampleRate : kDefaultRate;
  // Longest clone read: 30 units of 9 ms plus 1 ms, plus the deepest vibrato
  // (depth 1, clone factor 1.25, bass 1.1) of the slowest one (0.75 Hz times
  // the smallest rate factor 0.69) at the largest random scale.
  const double vibrato = kRandomScaleMax * kVibratoDepthScale * 1.25 * kBassDepthFactor * rate / (0.75 * 0.69);
  const double longest = std::max(0.271 * rate + vibrato, 0.25 * rate) + 2.0;
  // At least half the ring stays free for a stretch of frames, up to 4096.
  const double needed = std::min(longest * 1.25, static_cast<double>(kMaxRing)) + 4096.0;
  // Beyond about 400 kHz only nonsense rates ask for more: they get the
  // largest rings, and the longest reads wrap around them.
  int32_t length = 1 << 15;
  while (length < needed && length < kMaxRing) length <<= 1;
  return length;
}

float ensemble::GlideCurve(int32_t k, int32_t total) noexcept {
  if (k >= total) return 1.0f;
  if (k <= 0) return 0.0f;
  return static_cast<float>(0.5 - 0.5 * std::cos(kPi * k / total));
}

double DirectShapeEntry(int32_t k, int32_t half) noexcept {
  return half > 0 ? 0.5 - std::cos(kPi * k / half) / 2.0 : 0.0;
}

tRowPool::~tRowPool() { Trim(); }

double* tRowPool::Take() {
  if (!free_.empty()) {
    double* row = free_.back();
    free_.pop_back();
    return row;
  }
  // Room for every row to come back without allocating; it doubles as it grows
  // and never below the allocator's per-thread caches, so the lists it
  // outgrows are given back to the heap rather than parked there.
  if (free_.capacity() < total_ + 1) free_.reserve(std::max<size_t>(160, 2 * (total_ + 1)));
  double* row = new double[kRow];
  ++total_;
  return row;
}

void tRowPool::Give(double* row) noexcept { free_.push_back(row); }

void tRowPool::Trim() noexcept {
  for (double* row : free_) delete[] row;
  total_ -= free_.size();
  free_.clear();
}

tVibShape::tVibShape(int32_t half, tRowPool* pool)
    : Half(std::max(half, 0)), RowCount(((kAnchorBase + 2 * ((Half >> kStepBits) + 1)) >> kRowBits) + 1), Pool(pool) {
  // The row table is never smaller than the allocator's per-thread caches
  // take, so that it recycles like the rows.
  Rows = new double*[static_cast<size_t>(std::max(RowCount, 160))]();
  try {
    for (int32_t r = 0; r < RowCount; ++r) Rows[r] = Pool ? Pool->Take() : new double[kRow];
  } catch (...) {
    this->~tVibShape();
    throw;
  }
  double* cb = Rows[0];
  double* sb = Rows[0] + kStepRun;
  const double step = Half > 0 ? kPi / Half : 0.0;
  for (int32_t j = 0; j < kStep; ++j) {
    cb[j] = std::cos(step * j);
    sb[j] = std::sin(step * j);
  }
  for (int32_t j = kStep; j < kStepRun; ++j) {
    cb[j] = cb[j - kStep];
    sb[j] = sb[j - kStep];
  }
  const double cStep = std::cos(step * kStep), sStep = std::sin(step * kStep);
  double ca = 1.0, sa = 0.0;
  for (int32_t anchor = 0, base = 0; base <= Half; base += kStep, ++anchor) {
    if (anchor % kExactEvery == 0) {
      ca = std::cos(step * base);
      sa = std::sin(step * base);
    }
    double* pair = const_cast<double*>(Anchor(anchor));
    pair[0] = ca;
    pair[1] = sa;
    const double c = ca * cStep - sa * sStep;
    sa = sa * cStep + ca * sStep;
    ca = c;
  }
}

tVibShape::~tVibShape() {
  for (int32_t r = 0; r < RowCount; ++r) {
    if (Rows[r] == nullptr) continue;
    if (Pool)
      Pool->Give(Rows[r]);
    else
      delete[] Rows[r];
  }
  delete[] Rows;
}

double tVibTableView::MaxMagnitude() const noexcept {
  return std::fabs(static_cast<double>(Amplitude)) + 1.0;
}

tVibTableView tCloneSettings::View() const noexcept {
  tVibTableView v;
  v.Amplitude = Amplitude;
  v.Half = Half;
  v.Shape = Shape.Get();
  return v;
}

int32_t ContinuedVibPos(int32_t pos, int32_t oldTurn, int32_t newTurn) noexcept {
  if (oldTurn <= 0 || newTurn <= 0) return 0;
  return RoundClamped(static_cast<double>(pos) * newTurn / oldTurn, 0, newTurn);
}

tCloneSettings DeriveCloneSettings(const tCloneSettings& previous, const tCloneInputs& in) noexcept {
  using namespace ensemble;
  tCloneSettings s = previous;
  float rate = in.SampleRate;
  if (!(rate >= 1.0f)) rate = static_cast<float>(kDefaultRate);
  s.SampleRate = rate;
  s.Source = in.Source;
  s.GainLeft = in.GainLeft;
  s.GainRight = in.GainRight;
  s.TimingAmount = in.TimingAmount;
  s.VibratoRate = in.VibratoRate;
  s.VibratoDepth = in.VibratoDepth;
  s.VibratoRandom = in.VibratoRandom;
  s.DynamicsRate = in.DynamicsRate;
  s.DynamicsRandom = in.DynamicsRandom;
  s.RateFactor = in.RateFactor;
  s.Phase = in.Phase;

  const float hz = static_cast<float>(std::pow(10.0, in.LowBound + (in.HighBound - in.LowBound) * in.VibratoRate) *
                                      in.RateFactor);
  s.VibratoHz = hz;
  const int32_t cycle = RoundClamped(static_cast<double>(rate) / hz, 0, 2 * kMaxHalf + 1);
  s.Amplitude = RoundToInt(static_cast<double>(cycle) * in.VibratoDepth * kVibratoDepthScale);
  s.Half = cycle / 2;
  s.VibTableEnd = s.Half - 1;
  if (s.Half != previous.Half) s.Shape.Reset();  // the shape depends on the length only; the caller attaches one

  const float phase = in.Phase;
  if (in.RestartVibrato) {
    const int32_t turn = s.VibTableEnd;
    ++s.RestartSerial;
    s.TurnPos = turn;
    if (in.VibratoRandom) {
      s.VibDir = 1;
      s.VibPos = 0;
    } else if (phase > 0.5f) {
      s.VibDir = -1;
      s.VibPos = RoundClamped((1.0 - phase) * turn, 0, std::max(turn, 0));
    } else {
      s.VibDir = 1;
      s.VibPos = RoundClamped(static_cast<double>(turn) * phase, 0, std::max(turn, 0));
    }
  }

  if (in.ResetDynamics) {
    // A dynamics rate far outside 0..1 would ask for a swing of any length;
    // keep it between one sample and about half an hour at 192 kHz.
    const int32_t len = RoundClamped(((1.0 - in.DynamicsRate) * kDynHalfRange + kDynShortestHalf) * in.RateFactor * rate,
                                     1, kMaxDynLen);
    ++s.DynRestartSerial;
    s.DynUp = in.DynamicsDepth * kDynUpScale;
    s.DynDown = in.DynamicsDepth * kDynDownScale;
    s.DynSpan = s.DynUp + s.DynDown;
    s.DynBaseLen = len;
    s.DynLen = len;
    if (phase > 0.5f) {
      s.DynDir = -1;
      s.DynPos = RoundClamped((1.0 - phase) * len, 0, len);
    } else {
      s.DynDir = 1;
      s.DynPos = RoundClamped(static_cast<double>(len) * phase, 0, len);
    }
  }

  s.TimingDelay = RoundToInt((rate / 100.0 - rate / 1000.0) * in.TimingAmount + rate / 1000.0);
  return s;
}

}  // namespace tw
