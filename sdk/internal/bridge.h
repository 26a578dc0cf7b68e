// The bridge section: logging settings that the pipeline writes into the state
// file at "data" / "bridge" / "log".
#pragma once

#include "tpa/record/record.h"

namespace tpa::sdk {

struct logOption {
  bool Debug = false;
  bool JSONLog = false;
  bool NewLog = false;
  friend constexpr auto DescribeRecord(record::Tag<logOption>) {
    return record::Record<logOption>("sdk.logOption", record::Field("Debug", &logOption::Debug, R"(json:"debug")"),
                                     record::Field("JSONLog", &logOption::JSONLog, R"(json:"jsonlog")"),
                                     record::Field("NewLog", &logOption::NewLog, R"(json:"newlog")"));
  }
};

struct bridge {
  logOption Log;
  friend constexpr auto DescribeRecord(record::Tag<bridge>) {
    return record::Record<bridge>("sdk.bridge", record::Field("Log", &bridge::Log, R"(json:"log")"));
  }
};

struct BridgeOption {
  bridge Bridge;
  friend constexpr auto DescribeRecord(record::Tag<BridgeOption>) {
    return record::Record<BridgeOption>("sdk.BridgeOption",
                                        record::Field("Bridge", &BridgeOption::Bridge, R"(json:"bridge")"));
  }
};

// What the bridge step reads the state file into.
struct BridgeFile {
  BridgeOption Data;
  friend constexpr auto DescribeRecord(record::Tag<BridgeFile>) {
    return record::Record<BridgeFile>("sdk.BridgeFile", record::Field("Data", &BridgeFile::Data, R"(json:"data")"));
  }
};

}  // namespace tpa::sdk
