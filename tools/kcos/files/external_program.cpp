// SPDX-License-Identifier: MIT
#include "files/external_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/interrupt.h"

extern char** environ;

namespace kcos::tool {

std::optional<std::string> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + std::string(name);
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       std::string_view input, std::size_t keep, int output,
                       const std::vector<std::string>& environment) {
  ProgramRun run;
  // The output goes to an unnamed file, so that the program never waits
  // for a reader while kcos is still writing its input.
  const std::unique_ptr<FILE, int (*)(FILE*)> capture(std::tmpfile(), std::fclose);
  int in[2];
  if (!capture || pipe(in) != 0) {
    run.failure = std::string("cannot start ") + program + ": " + std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&files, output >= 0 ? output : fileno(capture.get()), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files, fileno(capture.get()), STDERR_FILENO);
  posix_spawn_file_actions_addclose(&files, in[1]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A session of its own: a terminal's Ctrl-C or hang-up reaches kcos
  // alone, which lets the program finish, or ends it (interrupt.h).
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view name(*e, std::strcspn(*e, "="));
    bool replaced = false;
    for (const std::string& v : environment) replaced = replaced || (v.starts_with(name) && v[name.size()] == '=');
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& v : environment) env.push_back(const_cast<char*>(v.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  int spawned = 0, slot = -1;
  {
    // Started and registered with no signal in between.
    const SignalsHeld held;
    spawned = posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), env.data());
    if (spawned == 0) slot = remember_child(pid);
  }
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  if (spawned != 0) {
    close(in[1]);
    run.failure = std::string("cannot start ") + program + ": " + std::strerror(spawned);
    return run;
  }
  run.started = true;
  // SIGPIPE is ignored by kcos: a program that stops reading early makes
  // write() fail with EPIPE, and its exit status tells the rest.
  for (std::string_view rest = input; !rest.empty();) {
    const ssize_t n = write(in[1], rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  close(in[1]);
  // Waited for, then forgotten, then reaped: until it is reaped its id is
  // no other process's.
  siginfo_t ended{};
  int waited;
  while ((waited = waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
  }
  const int wait_error = errno;
  {
    const SignalsHeld held;
    forget_child(slot);
  }
  int status = 0;
  if (waited == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (waited < 0) {
    // No status to read (a child reaped by someone else): not a success.
    run.failure = std::string("cannot wait for ") + program + ": " + std::strerror(wait_error);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.succeeded = true;
  } else if (WIFEXITED(status)) {
    run.failure = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    run.failure = "killed by signal " + std::to_string(WTERMSIG(status));
  }
  std::rewind(capture.get());
  std::string out(keep + 1, '\0');
  out.resize(std::fread(out.data(), 1, keep + 1, capture.get()));
  run.output_cut = out.size() > keep;
  if (run.output_cut) out.resize(keep);
  run.output = std::move(out);
  return run;
}

}  // namespace kcos::tool
