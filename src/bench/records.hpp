#pragma once
#include <cstdint>
#include <vector>

#include "bench/report.hpp"

// The values the report prints.
struct ReportValues {
  int32_t imax;
  int32_t jmax;
  int32_t kmax;
  int32_t nsweep;
  float mflops;
  float cpu;
  float gosa;
  float score;
};

constexpr int report_records = 13;

// The items of report record `number` (1 to 13).
std::vector<ReportItem> report_record(int number, const ReportValues& v);
