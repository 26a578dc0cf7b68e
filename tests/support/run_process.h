// Runs a program to its end for end-to-end tests and collects what it wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "tpa/tests/support/temp_dir.h"

extern char** environ;

namespace tpa::test {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs argv[0] with argv and, when given, `env` in place of this environment.
inline ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>* env = nullptr) {
  TempDir dir;
  const std::string out_path = dir / "out";
  const std::string err_path = dir / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (env != nullptr) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    // qemu-user, started for an emulated program by binfmt_misc, reads its
    // settings (the target's library root among them) from that environment.
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).starts_with("QEMU_")) envp.push_back(*e);
    }
    envp.push_back(nullptr);
  }
  pid_t pid;
  ProcessResult result;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env ? envp.data() : environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

}  // namespace tpa::test
