// A plant of any size on top of the demo plant, for loads: line k (from 0) is one worker at one
// workplace of his own with one operation of its own, all operations of one order that never
// runs out of pieces.
#pragma once

#include <string>

namespace vardex::hostdb {

struct GeneratedLine {
  int Worker;             // the worker's personal number
  std::string Workplace;  // the workplace's code; its ID comes from TabCPraco
  std::string BarCode;    // the bar code of the line's operation
};

GeneratedLine GeneratedPlantLine(int k);
// T-SQL batches separated by lines "GO"; runs after DemoDataScript.
std::string GeneratedPlantScript(int lines);

}  // namespace vardex::hostdb
