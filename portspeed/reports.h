// The three reports of a run: Raw, Table and Chart.
#pragma once
#include <cstdint>

#include "portspeed/results.h"

void report_raw(const RunResults& run);
void report_table(const RunResults& run);
void report_chart(const RunResults& run);

// Chart scales: the tables go to 4000 KB/s; past index 7 the scale goes on
// doubling so that a fast port still gets a scale of its own.
constexpr int kChartScales = 8;
extern const int32_t chart_full_scale[kChartScales];
extern const int32_t chart_tick_step[kChartScales];
int chart_scale_index(int32_t value);
int32_t chart_full_scale_at(int index);
int32_t chart_tick_step_at(int index);
