#pragma once

#include <cstdint>

#include "engine/raised_cosine.h"

namespace tw {

// Sub-sample pitch cycles for the Refined tracking mode.
//
// A cycle cut between two whole samples is almost never one period long: a
// 178-sample cut of a 178.5-sample period ends half a sample short, and its
// transform sees a step where the cycle wraps. Here a cycle is one period of
// fractional length, read at N evenly spaced phases (cubic interpolation) so
// that it is exactly periodic in N, and written back at the true time of
// each ring sample: sample s + i takes phase (i / period) mod 1, so a cut of
// any whole length continues the waveform where the next cycle takes over.

// The period near length (whole samples) of the stretch that ends at end:
// the lag within one sample of it whose previous cycle best matches
// [end - length, end) (normalised correlation), refined by a parabola.
double LocalPeriod(const float* ring, int32_t mask, int32_t end, int32_t length);

// The period near guess (fractional samples, from a pitch tracker) of the
// stretch that ends at end: the lag within 2 % of it (at least two samples)
// whose previous period best matches the last one, refined by a parabola.
double PeriodNear(const float* ring, int32_t mask, int32_t end, double guess);

// n points of the period starting at ring index start (n a power of two),
// blended with the period before it so that the cycle wraps smoothly.
// Ring samples beyond limit (a ring index, the newest written) are not read.
void ReadPeriod(const float* ring, int32_t mask, int32_t start, double period, int32_t limit, float* out, int32_t n);
// Points from to to (exclusive) of the same read, for an owner that spreads
// it over several calls: blend is the blend's ramp, started with
// StartPeriodBlend(n) before point 0 and carried on from call to call. The
// points come out exactly as ReadPeriod gives them.
void StartPeriodBlend(tRaisedCosine& blend, int32_t n);
void ReadPeriodRange(const float* ring, int32_t mask, int32_t start, double period, int32_t limit, float* out,
                     int32_t n, int32_t from, int32_t to, tRaisedCosine& blend);
// The blend's n weights in order, as the ramp gives them point by point
// (rounded to float), for an owner that reads many periods of one length:
// the same read with them instead of the ramp gives the same points.
void PeriodBlendWeights(int32_t n, float* weights);
void ReadPeriodRange(const float* ring, int32_t mask, int32_t start, double period, int32_t limit, float* out,
                     int32_t n, int32_t from, int32_t to, const float* weights);

// The periodic n-point cycle at phase p (in points, any real number).
float PeriodicAt(const float* cycle, int32_t n, double p);
// PeriodicAt at the phases (first + j) x pointsPerSample for j below count,
// into out: the same values, several at a time where the processor allows.
void PeriodicRun(const float* cycle, int32_t n, int32_t first, int32_t count, double pointsPerSample, float* out);

}  // namespace tw
