// The install workflow: unpacks the downloaded Teleport release archive into
// the install directory once it matches its published checksum, when there is
// one (checksum.h), checks for teleport/teleport, records its path and
// removes the archive together with its checksum file.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "tpa/base/error.h"
#include "tpa/base/result.h"
#include "tpa/internal/teleport/teleport.h"
#include "tpa/record/record.h"
#include "tpa/sdk/adapter.h"

namespace tpa::installer {

// The state record of the install command.
struct State {
  struct TeleportSection {
    teleport::Install Install;
    teleport::Execution Execution;
    friend constexpr auto DescribeRecord(record::Tag<TeleportSection>) {
      return record::Anonymous<TeleportSection>(
          record::Field("Install", &TeleportSection::Install, R"(json:"install")"),
          record::Field("Execution", &TeleportSection::Execution, R"(json:"execution")"));
    }
  };
  TeleportSection Teleport;
  teleport::Downloads Downloads;
  friend constexpr auto DescribeRecord(record::Tag<State>) {
    return record::Record<State>("installer.State",
                                 record::Field("Teleport", &State::Teleport, R"(json:"teleport,omitempty")"),
                                 record::Field("Downloads", &State::Downloads, R"(json:"downloads,omitempty")"));
  }
};

// Removes what lies at a path.
using removeAllFunc = std::function<Error(const std::string& path)>;
// Unpacks an archive into a directory.
using unTarFunc = std::function<Error(const std::string& archive, const std::string& dir)>;
// What a lookup finds at a path.
using FileInfo = struct ::stat;
// Looks up what lies at a path, following symbolic links.
using fileStatFunc = std::function<Result<FileInfo>(const std::string& path)>;

// Removes a file or a symbolic link; never a directory tree, since the path
// comes from the state file. A missing or empty path is no error; a path
// holding a NUL byte is refused ("remove PATH: invalid argument").
Error RemoveFile(const std::string& path);
// stat(2) as a Result; "stat PATH: reason" on failure, a NUL byte included.
Result<FileInfo> StatFile(const std::string& path);
// The install's extraction: opens the archive once, checks that open file
// against the published checksum beside it when there is one
// (VerifyChecksum), and unpacks the same open file with UnTar, so that an
// archive renamed over the path meanwhile is never what is unpacked. Nothing
// is created before the check passes.
Error CheckedUnTar(const std::string& archive, const std::string& dir);

// The workflow with the real file system: RemoveFile, CheckedUnTar, StatFile.
sdk::WorkflowFunc<State> NewInstallWorkflow();
// The workflow over other operations; the archive is checked only as far as
// `untar` checks it.
sdk::WorkflowFunc<State> NewInstallWorkflowWith(removeAllFunc remove, unTarFunc untar, fileStatFunc stat);

}  // namespace tpa::installer
