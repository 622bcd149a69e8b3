/*
 * Turns a record number into one report line's texts and values, read from v at the time of the
 * call, so a field must be set before its record is requested.
 */
#include "bench/records.hpp"

#include "grid/grid.hpp"

std::vector<ReportItem> report_record(int number, const ReportValues& v) {
  switch (number) {
    case 1:
      return {" mimax=", Grid::mimax, " mjmax=", Grid::mjmax, " mkmax=", Grid::mkmax};
    case 2:
      return {" imax=", v.imax, " jmax=", v.jmax, " kmax=", v.kmax};
    case 3:
      return {" Start rehearsal measurement process."};
    case 4:
      // The 3 is fixed text and does not follow v.nsweep; it has to agree with rehearsal_count.
      return {" Measure the performance in 3 times."};
    case 5:
      return {"  MFLOPS:", v.mflops, "  time(s):", v.cpu, v.gosa};
    case 6:
      return {"Now, start the actual measurement process."};
    case 7:
      return {"The loop will be excuted in", v.nsweep, " times."};
    case 8:
      return {"This will take about one minute."};
    case 9:
      return {"Wait for a while."};
    case 10:
      return {" Loop executed for ", v.nsweep, " times"};
    case 11:
      return {" Gosa :", v.gosa};
    case 12:
      return {" MFLOPS:", v.mflops, "  time(s):", v.cpu};
    case 13:
      return {" Score based on Pentium III 600MHz :", v.score};
    // Numbers outside 1 to 13 give an empty list, not an error.
    default:
      return {};
  }
}
