// SPDX-License-Identifier: MIT
// The kcos command as a user meets it, run as a program: bad command lines
// and their one-line messages and exit statuses, outputs checked before any
// work, no way for a path to reach gnuplot as a command, write errors on
// standard output, Ctrl-C during a run, the progress line on a terminal,
// and the threads of the affinity mask.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "test_support.h"

extern char** environ;

namespace kcos::test {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

struct Launch {
  std::string input{};
  std::string stdout_path{};         // instead of a pipe: /dev/full, say
  bool close_stdout_reader = false;  // read nothing: the pipe is closed at once
  std::string path_variable{};       // PATH, when set
  std::string working_directory{};
  std::vector<std::string> prefix{};  // a program to run kcos under (taskset)
  int stderr_fd = -1;                 // instead of a pipe: a terminal, say
  // Called with the process id and the output so far, until it returns true.
  std::function<bool(pid_t, const std::string&)> watch{};
};

// Runs kcos with args, its standard streams connected as `l` says.
Result kcos(const std::vector<std::string>& args, const Launch& l = {}) {
  // kcos may end before reading all its input: a failed write, not a signal.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, in[0], 0);
  if (l.stdout_path.empty()) {
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&files, 1, l.stdout_path.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&files, l.stderr_fd >= 0 ? l.stderr_fd : err[1], 2);
  for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
    posix_spawn_file_actions_addclose(&files, fd);
  if (!l.working_directory.empty()) posix_spawn_file_actions_addchdir_np(&files, l.working_directory.c_str());

  std::vector<std::string> argv = l.prefix;
  argv.push_back(KCOS_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_argv;
  for (std::string& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!l.path_variable.empty() && std::string_view(*e).starts_with("PATH=")) continue;
    env.emplace_back(*e);
  }
  if (!l.path_variable.empty()) env.push_back("PATH=" + l.path_variable);
  std::vector<char*> c_env;
  for (std::string& e : env) c_env.push_back(e.data());
  c_env.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, c_argv[0], &files, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&files);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Result r;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << c_argv[0];
    return r;
  }
  if (l.close_stdout_reader) close(out[0]);
  // The input, then both outputs as they come, so that no side waits.
  std::string_view input = l.input;
  while (!input.empty()) {
    const ssize_t n = write(in[1], input.data(), input.size());
    if (n <= 0) break;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  close(in[1]);
  std::vector<pollfd> fds;
  if (!l.close_stdout_reader) fds.push_back({out[0], POLLIN, 0});
  fds.push_back({err[0], POLLIN, 0});
  bool watching = static_cast<bool>(l.watch);
  while (!fds.empty()) {
    poll(fds.data(), fds.size(), 50);
    for (std::size_t k = 0; k < fds.size();) {
      char buf[65536];
      const ssize_t n = (fds[k].revents & (POLLIN | POLLHUP)) ? read(fds[k].fd, buf, sizeof buf) : -2;
      if (n == 0 || (n < 0 && n != -2)) {
        close(fds[k].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      if (n > 0) (fds[k].fd == out[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      ++k;
    }
    if (watching && l.watch(pid, r.out)) watching = false;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// A scratch directory of the test's own.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::current_path() / "cli-scratch" / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // The files left in the scratch directory (a temporary one among them
  // would be a fault).
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

struct BadLine {
  std::vector<std::string> args;
  std::string input;
  std::string message;  // on standard error
};

// Each refused with exit status 2, one line naming the problem, and
// nothing on standard output: nothing was computed.
TEST_F(CliTest, BadCommandLinesAreRefusedInOneLine) {
  fs::create_directories(at("dir.png"));
  const BadLine cases[] = {
      {{"accuracy", "--samples", "99999999999999999999999"},
       "",
       "kcos accuracy: --samples '99999999999999999999999': too large; give an integer from 1 to "
       "18446744073709551615\n"},
      {{"accuracy", "--samples", "0"},
       "",
       "--samples '0': too small; give an integer from 1 to 18446744073709551615"},
      {{"accuracy", "--samples", "1.5"}, "", "--samples '1.5': not a whole number"},
      {{"accuracy", "--samples=-5"}, "", "--samples '-5': not an integer"},
      {{"accuracy", "--samples", "1e20"}, "", "--samples '1e20': too large"},
      {{"accuracy", "--threads", "100000"},
       "",
       "--threads '100000': too large; give an integer from 0 to 1024"},
      {{"accuracy", "--seed", "18446744073709551616"}, "", "--seed '18446744073709551616': too large"},
      {{"worst", "--budget", "0"},
       "",
       "--budget '0': too small; give an integer from 1 to 18446744073709551615"},
      {{"worst", "--budget", "2^64"}, "", "--budget '2^64': too large"},
      {{"worst", "--show", "1001"}, "", "--show '1001': too large; give an integer from 1 to 1000"},
      {{"worst", "--threads", "1025"}, "", "--threads '1025': too large"},
      {{"accuracy", "--plot", "/missing/dir/x.png"},
       "",
       "--plot '/missing/dir/x.png': cannot create a file in '/missing/dir': No such file or directory"},
      {{"accuracy", "--csv", "/missing/dir/x.csv"},
       "",
       "--csv '/missing/dir/x.csv': cannot create a file in"},
      {{"accuracy", "--plot", at("x.pdf")}, "", "the plot file must end in .png or .svg"},
      {{"accuracy", "--plot", at("dir.png")}, "", "dir.png': is a directory"},
      {{"accuracy", "--csv", "/dev/full"}, "", "--csv '/dev/full': exists and is not a regular file"},
      {{"accuracy", "--plot", at("a.png"), "--csv", at("a.png")}, "", "--plot and --csv name the same file"},
      {{"accuracy", "--region", "nowhere"}, "", "unknown region 'nowhere'"},
      {{"accuracy", "--rounding", "sideways"}, "", "sideways"},
      {{"eval", "1e-400", "0"}, "", "'1e-400': too small for a double: it rounds to zero"},
      {{"eval", "1e400"}, "", "'1e400': out of range for a double"},
      {{"eval", "0.5junk"}, "", "kcos eval: '0.5junk': trailing characters 'junk'"},
      {{"eval", "\x1b[2J"}, "", "kcos eval: '\\x1B[2J': not a number"},
      {{"eval", "1", "2", "3"}, "", "kcos eval: The following argument was not expected: 3"},
      {{"eval"}, "", "kcos eval: X is required"},
      {{"eval", "-", "0.5"}, "", "no Y with it"},
      {{"frobnicate"}, "", "kcos: "},
      {{"eval", "-"},
       std::string("0.5\0garbage\n", 12),
       "kcos eval: line 1: '0.5\\x00garbage': trailing characters '\\x00garbage'"},
      {{"eval", "-"},
       std::string(1 << 20, '1') + "\n",
       "kcos eval: line 1: longer than 4096 bytes (1048576), not read; it starts '1111"},
      {{"eval", "-", "--json"},
       "\n# comment\nabc\n",
       "{\"error\":\"'abc': not a number\",\"command\":\"eval\",\"line\":3}"},
      {{"accuracy", "--json", "--samples", "0"},
       "",
       "{\"error\":\"--samples '0': too small; give an integer from 1 to 18446744073709551615\","
       "\"command\":\"accuracy\"}"},
  };
  for (const BadLine& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    const Result r = kcos(c.args, {.input = c.input});
    EXPECT_EQ(r.status, 2) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << "\n" << r.err;
    EXPECT_LT(r.err.size(), 400u) << shown;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << shown;  // no raw escape byte
    if (c.input.empty()) {
      EXPECT_EQ(r.out, "") << shown;
    }
  }
  EXPECT_EQ(files(), std::vector<std::string>{"dir.png"});  // nothing created, nothing left
}

TEST_F(CliTest, NumbersAsANumericsPersonWritesThem) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"eval", "-nan", "0"}, "x       FFF8000000000000  -nan  -nan\n"},
      {{"eval", "-inf"}, "x       FFF0000000000000  -inf  -inf\n"},
      {{"eval", "-INF", "-NaN"}, "y       FFF8000000000000  -nan  -nan\n"},
      {{"eval", "--rounding", "upward", "-Infinity"}, "x       FFF0000000000000"},
      {{"eval", "NaN"}, "x       7FF8000000000000  nan  nan\n"},
      {{"eval", "4e-320"}, "x       0000000000001FA0  0x0.0000000001fap-1022  4e-320  (subnormal)\n"},
      {{"eval", "BITS:3fe921fb54442d18"},
       "x       3FE921FB54442D18  0x1.921fb54442d18p-1  0.7853981633974483\n"},
      {{"eval", "--json", "-inf", "0"}, "{\"x\":null,\"x_hex\":\"-inf\",\"x_bits\":\"FFF0000000000000\","},
      {{"accuracy", "--samples", "1e6", "--dry-run", "--threads", "4"},
       "kcos accuracy: 1000000 samples, region all, seed 1, 4 threads, rounding to nearest\n"
       "plan: 62 chunks of 16384 samples, the last of 576; nothing evaluated (--dry-run)\n"},
      {{"accuracy", "--samples", "10^9", "--dry-run", "--threads", "3"}, "1000000000 samples"},
      {{"accuracy", "--samples", "18446744073709551615", "--threads", "2", "--dry-run"},
       "kcos accuracy: 18446744073709551615 samples, region all, seed 1, 2 threads, rounding to nearest\n"
       "plan: 1125899906842624 chunks of 16384 samples, the last of 16383; nothing evaluated (--dry-run)\n"},
      {{"worst", "--budget", "18446744073709551615", "--threads", "2", "--dry-run", "--branch", "tiny"},
       "plan: tiny      18446744073709551615 evaluations: 9223372036854775808 over the branch in "
       "461168601842739 pieces, 9223372036854775807 over its worst bins in 461168601842740\n"},
  };
  for (const Case& c : cases) {
    const Result r = kcos(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.out << "\n" << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliTest, WorstSpendsExactlyItsBudgetAndSaysSo) {
  const Result r = kcos({"worst", "--budget", "1000", "--threads", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kcos worst: branch all, seed 1, budget 1000, 2 threads, rounding to nearest\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nevaluations against MPFR: 1000, the budget exactly\n"), std::string::npos) << r.out;
}

// The path of the issue, and the same inside a directory that exists: the
// plot is drawn into the file so named, and the command in it never runs.
TEST_F(CliTest, NoPathCanRunAGnuplotCommand) {
  const std::string missing = at("a\nsystem(\"touch " + at("PWNED") + "\")\n#.png");
  const Result refused = kcos({"accuracy", "--samples", "1000", "--plot", missing});
  EXPECT_EQ(refused.status, 2) << refused.err;
  fs::create_directories(at("in"));
  const std::string plot = "in/a'\nsystem(\"touch PWNED\")\n#.png";
  const std::string csv = "in/b'\nsystem(\"touch PWNED2\")\n#.csv";
  const Result drawn = kcos({"accuracy", "--samples", "2000", "--threads", "2", "--plot", plot, "--csv", csv},
                            {.working_directory = dir_.string()});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_TRUE(fs::is_regular_file(at(plot)));
  EXPECT_TRUE(fs::is_regular_file(at(csv)));
  EXPECT_EQ(files(), std::vector<std::string>{"in"});
  EXPECT_FALSE(fs::exists(at("PWNED")));
  EXPECT_FALSE(fs::exists(at("PWNED2")));
  EXPECT_NE(drawn.out.find("plot written to in/a'\\x0Asystem(\"touch PWNED\")\\x0A#.png\n"),
            std::string::npos)
      << drawn.out;
  // A PNG, and none of it on standard output.
  std::ifstream png(at(plot), std::ios::binary);
  std::string magic(8, '\0');
  png.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(drawn.out.find("PNG"), std::string::npos);
}

// A gnuplot that fails, and says much on both outputs: its words are shown
// cut short on standard error, its bytes never reach standard output, and
// no plot file is left behind, not even under a temporary name.
TEST_F(CliTest, GnuplotFailureIsShownShortAndLeavesNoFile) {
  fs::create_directories(at("bin"));
  {
    std::ofstream fake(at("bin/gnuplot"));
    fake << "#!/bin/sh\n"
            "i=0; while [ $i -lt 2000 ]; do printf '\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0' >&2; i=$((i+1)); done\n"
            "i=0; while [ $i -lt 500 ]; do echo \"gnuplot: line $i: cannot do it\" >&2; i=$((i+1)); done\n"
            "exit 3\n";
  }
  fs::permissions(at("bin/gnuplot"), fs::perms::owner_all);
  const Result r = kcos({"accuracy", "--samples", "1000", "--plot", at("p.png"), "--csv", at("c.csv")},
                        {.path_variable = at("bin")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("--plot '" + at("p.png") + "': gnuplot failed (exit status 3): \\x00\\x00"),
            std::string::npos)
      << r.err.substr(0, 300);
  EXPECT_LT(r.err.size(), 2500u);
  EXPECT_EQ(r.out.find('\0'), std::string::npos);
  EXPECT_NE(r.out.find("largest error"), std::string::npos);  // the report is still given
  EXPECT_EQ(files(), (std::vector<std::string>{"bin", "c.csv"}));
  // Started by a parent that ignores SIGCHLD (the setting is inherited, and
  // would have gnuplot reaped unseen): the failure is still seen.
  const Result orphaned = kcos({"accuracy", "--samples", "1000", "--plot", at("q.png")},
                               {.path_variable = at("bin"),
                                .prefix = {"/usr/bin/env", "--ignore-signal=CHLD"}});
  EXPECT_EQ(orphaned.status, 1) << orphaned.err;
  EXPECT_NE(orphaned.err.find("gnuplot failed (exit status 3)"), std::string::npos) << orphaned.err.substr(0, 300);
  EXPECT_FALSE(fs::exists(at("q.png")));
  // No gnuplot at all: refused before the sweep.
  const Result none = kcos({"accuracy", "--plot", at("p.png")}, {.path_variable = at("nowhere")});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("--plot needs gnuplot, which is not on PATH"), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");
}

TEST_F(CliTest, WriteErrorsOnStandardOutputFail) {
  const std::vector<std::string> commands[] = {
      {"eval", "0.5"},
      {"accuracy", "--samples", "1000"},
      {"accuracy", "--samples", "1000", "--json"},
      {"worst", "--budget", "1000"},
      {"--version"},
      {"--help"},
  };
  for (const auto& args : commands) {
    const Result r = kcos(args, {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "kcos: cannot write standard output: No space left on device\n") << args[0];
  }
  std::string lines;
  for (int i = 0; i < 20'000; ++i) lines += "0.5\n";
  const Result pipe = kcos({"eval", "-"}, {.input = lines, .close_stdout_reader = true});
  EXPECT_EQ(pipe.status, 1);
  EXPECT_EQ(pipe.err, "kcos: cannot write standard output: Broken pipe\n");
}

// A file that cannot be written whole, as on a full disk (here a file size
// limit, RLIMIT_FSIZE): one line naming it, status 1, and no file left.
TEST_F(CliTest, AFileThatCannotBeWrittenFailsAndIsNotLeft) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
  const Result r = kcos({"accuracy", "--samples", "1000", "--csv", at("c.csv")},
                        {.prefix = {"/usr/bin/prlimit", "--fsize=4096"}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "kcos accuracy: --csv '" + at("c.csv") + "': cannot write: File too large\n");
  EXPECT_NE(r.out.find("largest error"), std::string::npos);  // the report is still given
  EXPECT_EQ(files(), std::vector<std::string>{});
}

// Whether process pid catches SIGINT: its handler is installed.
bool catches_sigint(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  }
  return false;
}

// Waits until the run catches Ctrl-C, lets it work a while, then sends it.
std::function<bool(pid_t, const std::string&)> interrupt_while_running() {
  return [since = std::chrono::steady_clock::time_point()](pid_t pid, const std::string&) mutable {
    const auto now = std::chrono::steady_clock::now();
    if (since == std::chrono::steady_clock::time_point()) {
      if (catches_sigint(pid)) since = now;
      return false;
    }
    if (now - since < std::chrono::milliseconds(400)) return false;
    kill(pid, SIGINT);
    return true;
  };
}

TEST_F(CliTest, CtrlCGivesThePartialReportAndItsFiles) {
  const Result r =
      kcos({"accuracy", "--samples", "1e12", "--threads", "2", "--plot", at("p.png"), "--csv", at("c.csv")},
           {.watch = interrupt_while_running()});
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.out.find("\npartial: interrupted after "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" of 1000000000000 samples; the report is theirs\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("plot written to"), std::string::npos) << r.out;
  EXPECT_EQ(files(), (std::vector<std::string>{"c.csv", "p.png"}));

  const Result w =
      kcos({"worst", "--budget", "1e12", "--threads", "2", "--json"}, {.watch = interrupt_while_running()});
  EXPECT_EQ(w.status, 130) << w.err;
  EXPECT_EQ(w.out.rfind("{\"command\":\"worst\",\"partial\":true,", 0), 0u) << w.out;
}

// The progress line: on a terminal only, with the rate and the time left;
// never with --json.
TEST_F(CliTest, ProgressOnATerminalOnly) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const auto progress_of = [&](std::vector<std::string> args) {
    kcos(args, {.stderr_fd = terminal});
    std::string shown;
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
    return shown;
  };
  const std::string text = progress_of({"accuracy", "--samples", "300000", "--threads", "2"});
  EXPECT_NE(text.find(" of 300000 samples  "), std::string::npos) << text;
  EXPECT_NE(text.find("/s  "), std::string::npos) << text;
  EXPECT_NE(text.find(" left"), std::string::npos) << text;
  EXPECT_EQ(progress_of({"accuracy", "--samples", "300000", "--threads", "2", "--json"}), "");
  close(terminal);
  close(master);
}

// The threads used are those of the affinity mask, and the report says so.
TEST_F(CliTest, ThreadsFollowTheAffinityMask) {
  if (!fs::exists("/usr/bin/taskset")) GTEST_SKIP() << "no taskset";
  const Result one =
      kcos({"accuracy", "--samples", "1e9", "--dry-run"}, {.prefix = {"/usr/bin/taskset", "-c", "0"}});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("seed 1, 1 thread, rounding"), std::string::npos) << one.out;
  if (std::thread::hardware_concurrency() >= 2) {
    const Result two = kcos({"worst", "--dry-run"}, {.prefix = {"/usr/bin/taskset", "-c", "0,1"}});
    EXPECT_NE(two.out.find(", 2 threads, rounding"), std::string::npos) << two.out;
  }
}

}  // namespace
}  // namespace kcos::test
