#include "engine/periodic_cycle.h"

#include <algorithm>
#include <cmath>

#include "engine/raised_cosine.h"

namespace tw {

namespace {

// Catmull-Rom through y0..y3 at t in [0, 1) between y1 and y2.
inline float Cubic(float y0, float y1, float y2, float y3, float t) {
  const float a = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
  const float b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
  const float c = -0.5f * y0 + 0.5f * y2;
  return ((a * t + b) * t + c) * t + y1;
}

// The Catmull-Rom polynomial of one segment [k, k + 1), kept while the
// points read fall in it: a period is read at two or more points per
// sample. The same operations as Cubic, so the same bits.
struct tSegment {
  int32_t K = -1;
  bool Valid = false;
  float A = 0, B = 0, C = 0, Y1 = 0;
  void Set(int32_t k, float y0, float y1, float y2, float y3) {
    K = k;
    Valid = true;
    A = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
    B = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    C = -0.5f * y0 + 0.5f * y2;
    Y1 = y1;
  }
  float At(float t) const { return ((A * t + B) * t + C) * t + Y1; }
};

double Match(const float* ring, int32_t mask, int32_t end, int32_t length, int32_t lag) {
  double xy = 0, xx = 0, yy = 0;
  for (int32_t i = 0; i < length; ++i) {
    const double x = ring[(end - length + i) & mask];
    const double y = ring[(end - length + i - lag) & mask];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xy / std::sqrt(xx * yy + 1e-30);
}

}  // namespace

double LocalPeriod(const float* ring, int32_t mask, int32_t end, int32_t length) {
  const double a = Match(ring, mask, end, length, length - 1);
  const double b = Match(ring, mask, end, length, length);
  const double c = Match(ring, mask, end, length, length + 1);
  double period = length;
  if (a > b && a >= c) {
    period = length - 1;
  } else if (c > b) {
    period = length + 1;
  }
  // A parabola through the best of the three and its neighbours.
  const int32_t best = static_cast<int32_t>(period);
  const double l = best == length ? a : Match(ring, mask, end, length, best - 1);
  const double m = best == length ? b : (best < length ? a : c);
  const double r = best == length ? c : Match(ring, mask, end, length, best + 1);
  const double d = l - 2 * m + r;
  if (d < 0) period += std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
  return period;
}

double PeriodMatch(const float* ring, int32_t mask, int32_t end, double period) {
  const int32_t lag = static_cast<int32_t>(std::lround(period));
  return Match(ring, mask, end, lag, lag);
}

double PeriodNear(const float* ring, int32_t mask, int32_t end, double guess) {
  const int32_t window = static_cast<int32_t>(std::lround(guess));
  const int32_t room = std::max<int32_t>(2, static_cast<int32_t>(0.02 * guess));
  int32_t best = window;
  double bestMatch = -2, left = 0, right = 0;
  double previous = Match(ring, mask, end, window, window - room - 1);
  double current = Match(ring, mask, end, window, window - room);
  for (int32_t lag = window - room; lag <= window + room; ++lag) {
    const double next = Match(ring, mask, end, window, lag + 1);
    if (current > bestMatch) {
      bestMatch = current;
      best = lag;
      left = previous;
      right = next;
    }
    previous = current;
    current = next;
  }
  double period = best;
  const double d = left - 2 * bestMatch + right;
  if (d < 0) period += std::clamp(0.5 * (left - right) / d, -0.5, 0.5);
  return period;
}

void StartPeriodBlend(tRaisedCosine& blend, int32_t n) { blend.Start(n, 0.0); }

void ReadPeriod(const float* ring, int32_t mask, int32_t start, double period, int32_t limit, float* out, int32_t n) {
  tRaisedCosine blend;
  StartPeriodBlend(blend, n);
  ReadPeriodRange(ring, mask, start, period, limit, out, n, 0, n, blend);
}

void ReadPeriodRange(const float* ring, int32_t mask, int32_t start, double period, int32_t limit, float* out,
                     int32_t n, int32_t from, int32_t to, tRaisedCosine& blend) {
  // Offsets from start beyond the newest sample are clamped to it.
  const int32_t last = (limit - start) & mask;
  const double step = period / n;
  // The samples read lie from one period and two samples before start to
  // two after its end; where they neither wrap nor reach past the newest,
  // they are read straight.
  const int32_t reach = static_cast<int32_t>(std::ceil(period)) + 3;
  const bool straight = start - reach >= 0 && start + reach <= mask && reach <= last;
  // Each of the two reads (the period and the one before it) keeps its
  // segment.
  tSegment now, before;
  auto value = [&](tSegment & segment, double p) __attribute__((always_inline)) {
    // The whole part rounded down, without a call (p lies within a period
    // and three samples of 0, far inside the integers).
    int32_t k = static_cast<int32_t>(p);
    if (k > p) --k;
    const float t = static_cast<float>(p - k);
    if (!(segment.Valid && segment.K == k)) {
      if (straight) {
        const float* x = ring + start + k;
        segment.Set(k, x[-1], x[0], x[1], x[2]);
      } else {
        auto at = [&](int32_t offset) { return ring[(start + std::min(offset, last)) & mask]; };
        segment.Set(k, at(k - 1), at(k), at(k + 1), at(k + 2));
      }
    }
    return segment.At(t);
  };
  for (int32_t i = from; i < to; ++i) {
    const double p = i * step;
    // The period from start, blended along a raised cosine into the period
    // before it: the cycle ends where it begins, with the same slope. A
    // voice's periods are never quite alike, and one period taken as it is
    // would wrap with a step (a click at every cycle, heard after any
    // formant shift as a hiss up to the top of the band).
    const float w = static_cast<float>(blend.Next());
    out[i] = (1.0f - w) * value(now, p) + w * value(before, p - period);
  }
}

float PeriodicAt(const float* cycle, int32_t n, double p) {
  // The whole part rounded down without a call, and the point's index
  // wrapped into the cycle by the mask of its power-of-two length: the same
  // fraction and index as reducing p modulo n first (both are exact).
  int64_t whole = static_cast<int64_t>(p);
  if (static_cast<double>(whole) > p) --whole;
  const float t = static_cast<float>(p - static_cast<double>(whole));
  const int32_t m = n - 1;
  const auto k = static_cast<int32_t>(whole & m);
  return Cubic(cycle[(k - 1) & m], cycle[k], cycle[(k + 1) & m], cycle[(k + 2) & m], t);
}

}  // namespace tw
