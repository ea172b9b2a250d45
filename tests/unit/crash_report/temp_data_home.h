#pragma once
// A private data folder for one test, with the crash report's place in it.
#include <filesystem>
#include <string>
#include <vector>

#include "unit/db/db_test_support.h"

namespace tessivo::testing {

class DiagnosticsDataHome : public TempDataHome {
 public:
  fs::path report_file() const { return data_dir() / "crash_report.json"; }
  void write_report(const std::string& bytes) const { write_file(report_file(), bytes); }
  std::string read_report() const { return read_file(report_file()); }
  // Every entry of the data folder, to catch temporary files left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data_dir(), ec)) names.push_back(e.path().filename().string());
    return names;
  }
};

}  // namespace tessivo::testing
