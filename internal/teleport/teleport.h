// The Teleport records that the state records of both commands are built from.
#pragma once

#include <string>

#include "tpa/record/record.h"

namespace tpa::teleport {

// Where the release archive is unpacked.
struct Install {
  std::string Directory;
  friend constexpr auto DescribeRecord(record::Tag<Install>) {
    return record::Record<Install>("teleport.Install",
                                   record::Field("Directory", &Install::Directory, R"(json:"directory")"));
  }
};

// The Teleport executable: written by install, run by execute.
struct Execution {
  std::string Path;
  friend constexpr auto DescribeRecord(record::Tag<Execution>) {
    return record::Record<Execution>("teleport.Execution", record::Field("Path", &Execution::Path, R"(json:"path")"));
  }
};

// The downloaded release archive.
struct Downloads {
  struct Archive {
    std::string Path;
    friend constexpr auto DescribeRecord(record::Tag<Archive>) {
      return record::Anonymous<Archive>(record::Field("Path", &Archive::Path, R"(json:"path")"));
    }
  };
  Archive Teleport;
  friend constexpr auto DescribeRecord(record::Tag<Downloads>) {
    return record::Record<Downloads>("teleport.Downloads",
                                     record::Field("Teleport", &Downloads::Teleport, R"(json:"teleport")"));
  }
};

// Teleport's configuration file.
struct Config {
  std::string File;
  friend constexpr auto DescribeRecord(record::Tag<Config>) {
    return record::Record<Config>("teleport.Config", record::Field("File", &Config::File, R"(json:"file")"));
  }
};

}  // namespace tpa::teleport
