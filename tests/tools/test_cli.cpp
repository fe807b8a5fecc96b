// SPDX-License-Identifier: MIT
// The kcos command as a user meets it, run as a program: bad command lines
// and their one-line messages and exit statuses, outputs checked before any
// work, no way for a path to reach gnuplot as a command, write errors on
// standard output, Ctrl-C during a run, the progress line on a terminal,
// and the threads of the affinity mask.
// GCC 12, optimising with the sanitizers, takes members of the
// std::function objects inside std::regex's compiled state for
// uninitialised (-Wmaybe-uninitialized, in <bits/std_function.h>): a false
// alarm, silenced for this file before any header is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "k_cos_array_builds.h"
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
  std::string stdin_path{};          // instead of a pipe: "/", say
  std::string stdout_path{};         // instead of a pipe: /dev/full, say
  bool close_stdout_reader = false;  // read nothing: the pipe is closed at once
  std::vector<int> closed{};         // descriptors kcos starts without: 0, 1 or 2
  // The pipe of standard output full at the start, and read only once
  // `watch` returns true: the first write blocks until then.
  bool stdout_full = false;
  std::string path_variable{};             // PATH, when set
  std::vector<std::string> environment{};  // NAME=value, added
  std::string working_directory{};
  std::vector<std::string> prefix{};  // a program to run kcos under (taskset)
  bool own_group = false;             // in a process group of its own, as a shell's job is
  int stderr_fd = -1;                 // instead of a pipe: a terminal, say
  // Called with the process id and the output so far, until it returns true.
  std::function<bool(pid_t, const std::string&)> watch{};
  // A run still going after this is killed, and a failure.
  std::chrono::seconds timeout{120};
};

// Runs kcos with args, its standard streams connected as `l` says.
Result kcos(const std::vector<std::string>& args, const Launch& l = {}) {
  // kcos may end before reading all its input: a failed write, not a signal.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  std::size_t filled = 0;
  if (l.stdout_full) {
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, '.');
    for (ssize_t n; (n = write(out[1], block.data(), block.size())) > 0;)
      filled += static_cast<std::size_t>(n);
    fcntl(out[1], F_SETFL, 0);
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (l.stdin_path.empty()) {
    posix_spawn_file_actions_adddup2(&files, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&files, 0, l.stdin_path.c_str(), O_RDONLY, 0);
  }
  if (l.stdout_path.empty()) {
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&files, 1, l.stdout_path.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&files, l.stderr_fd >= 0 ? l.stderr_fd : err[1], 2);
  for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
    posix_spawn_file_actions_addclose(&files, fd);
  for (const int fd : l.closed) posix_spawn_file_actions_addclose(&files, fd);
  if (!l.working_directory.empty()) posix_spawn_file_actions_addchdir_np(&files, l.working_directory.c_str());

  std::vector<std::string> argv = l.prefix;
  argv.push_back(KCOS_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_argv;
  for (std::string& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  std::vector<std::string> env;
  // NAME=value of l.environment replaces NAME's value.
  const auto replaced = [&l](std::string_view e) {
    for (const std::string& v : l.environment)
      if (e.substr(0, e.find('=') + 1) == std::string_view(v).substr(0, v.find('=') + 1)) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!l.path_variable.empty() && std::string_view(*e).starts_with("PATH=")) continue;
    if (replaced(*e)) continue;
    env.emplace_back(*e);
  }
  if (!l.path_variable.empty()) env.push_back("PATH=" + l.path_variable);
  env.insert(env.end(), l.environment.begin(), l.environment.end());
  std::vector<char*> c_env;
  for (std::string& e : env) c_env.push_back(e.data());
  c_env.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (l.own_group) {
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, c_argv[0], &files, &attributes, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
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
  bool watching = static_cast<bool>(l.watch);
  std::vector<pollfd> fds;
  bool reading_out = !l.close_stdout_reader && !(l.stdout_full && watching);
  if (reading_out) fds.push_back({out[0], POLLIN, 0});
  fds.push_back({err[0], POLLIN, 0});
  const auto started = std::chrono::steady_clock::now();
  bool killed = false;
  while (!fds.empty()) {
    poll(fds.data(), fds.size(), 50);
    if (!killed && std::chrono::steady_clock::now() - started > l.timeout) {
      ADD_FAILURE() << "still running after " << l.timeout.count() << " s: killed";
      kill(pid, SIGKILL);
      killed = true;
    }
    // A process kcos left holding its outputs open: read no longer.
    if (killed && std::chrono::steady_clock::now() - started > l.timeout + std::chrono::seconds(10)) {
      ADD_FAILURE() << "its outputs still open 10 s after it was killed";
      for (const pollfd& f : fds) close(f.fd);
      break;
    }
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
    if (!watching && !reading_out && !l.close_stdout_reader) {
      reading_out = true;
      fds.push_back({out[0], POLLIN, 0});
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out.erase(0, std::min(filled, r.out.size()));  // the pipe's filling, not kcos's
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
      {{"accuracy", "--samples", "1.5"},
       "",
       "--samples '1.5': not a whole number; give an integer from 1 to 18446744073709551615 "
       "(in digits, or as 1e9 or 10^9)\n"},
      // A negative count is an integer, only out of range (was "not an integer").
      {{"accuracy", "--samples=-5"}, "", "--samples '-5': negative; give an integer from 1 to "},
      {{"accuracy", "--threads", "-1"}, "", "--threads '-1': negative; give an integer from 0 to 1024\n"},
      {{"eval", "0x1.8p"}, "", "kcos eval: '0x1.8p': the exponent after 'p' is missing\n"},
      {{"eval", "1e+"}, "", "kcos eval: '1e+': the exponent after 'e' is missing\n"},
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
      {{"eval", "1", "2", "3"}, "", "kcos eval: unexpected argument '3' (see kcos eval --help)"},
      {{"eval"}, "", "kcos eval: missing the argument X"},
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
      // Each message names the real problem, every word quoted, in the order given.
      {{"eval", "-foo"}, "", "kcos eval: unknown option '-foo' (see kcos eval --help)\n"},
      {{"eval", "-bits:3FE921FB54442D18"},
       "",
       "kcos eval: unknown option '-bits:3FE921FB54442D18'; a bit pattern carries its sign: its negative is "
       "bits:BFE921FB54442D18"},
      {{"frob"},
       "",
       "kcos: unknown command 'frob'; the commands are eval, accuracy, worst, selftest or info"},
      {{}, "", "kcos: a command is required: eval, accuracy, worst, selftest or info"},
      {{"--frob"}, "", "kcos: unknown option '--frob'"},
      {{"accuracy", "--threads", "2000"},
       "",
       "--threads '2000': too large; give an integer from 0 to 1024\n"},
      {{"worst", "--show", "0"}, "", "--show '0': too small; give an integer from 1 to 1000\n"},
      {{"eval", "1", "2", "3", "4"}, "", "kcos eval: unexpected arguments '3' and '4'"},
      {{"accuracy", "--dry-run", "x", "y"}, "", "kcos accuracy: unexpected arguments 'x' and 'y'"},
      {{"accuracy", "--samples"}, "", "kcos accuracy: --samples needs N"},
      {{"accuracy", "--samples", "5", "--samples=6"}, "", "kcos accuracy: --samples is given twice"},
      {{"accuracy", "--json=yes"}, "", "--json takes no value, but is given 'yes'"},
      {{"accuracy", "--rounding", "sideways"},
       "",
       "unknown rounding mode 'sideways' (modes: nearest, upward, downward, towardzero)"},
      // wide is the kernel's branch, and selects its three pieces (it was refused).
      {{"worst", "--branch", "wide-middle"},
       "",
       "unknown branch or piece 'wide-middle' (all; the branches tiny, narrow, wide; the pieces tiny, narrow, "
       "wide-low, wide-high, fixed)"},
      {{"worst", "--format", "xml"}, "", "unknown format 'xml' (formats: text, json)"},
      // U+202E, which would show the rest of the line backwards.
      {{"eval",
        "\xE2\x80\xAE"
        "0.5"},
       "",
       "kcos eval: '\\xE2\\x80\\xAE0.5': not a number"},
      // Option values: none empty, none that is itself an option.
      {{"accuracy", "--samples", "10", "--csv=", "--json"}, "", "{\"error\":\"--csv: an empty file name"},
      {{"accuracy", "--csv", "--plot="},
       "",
       "--csv needs FILE, and '--plot=' is an option; write --csv=./--plot= for a file so named"},
      {{"accuracy", "--plot="}, "", "--plot: an empty file name"},
      // Counts whose exponent and fraction length would wrap past 2^64.
      {{"accuracy", "--samples", "1.5e-18446744073709551615"},
       "",
       "--samples '1.5e-18446744073709551615': not a whole number"},
      {{"accuracy", "--threads", "1.0e-18446744073709551615"},
       "",
       "--threads '1.0e-18446744073709551615': not a whole number"},
      // A name rename() would refuse, found before any sample, --dry-run too.
      {{"accuracy", "--dry-run", "--csv", std::string(300, 'c') + ".csv"},
       "",
       ".csv': its name has 304 bytes, more than the 255 its directory allows"},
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
      // The search's units of work are chunks: "piece" is the proof's (were "over the branch in N pieces").
      {{"worst", "--budget", "18446744073709551615", "--threads", "2", "--dry-run", "--branch", "tiny"},
       "plan: tiny      18446744073709551615 evaluations: 9223372036854775808 over the piece in "
       "461168601842739 chunks, 9223372036854775807 over its worst bins in 461168601842740\n"},
      // One verdict for every result: a NaN where cos(x + y) is NaN is right.
      {{"eval", "nan"}, "error   0.0000 ulp, correctly rounded\n"},
      {{"eval", "-nan"}, "error   0.0000 ulp, correctly rounded\n"},
      {{"eval", "inf"}, "error   0.0000 ulp, correctly rounded\n"},
      {{"eval", "0.1"}, "error   0.5044 ulp, not correctly rounded\n"},
      // A JSON key means one thing: the reference is a value, the verdict a
      // boolean, the count of correctly rounded samples a count.
      {{"eval", "--json", "0.5"},
       "\"reference_bits\":\"3FEC1528065B7D50\",\"correctly_rounded\":true,\"error_ulps\":"},
      {{"accuracy", "--samples", "1000", "--threads", "2", "--json"}, ",\"correctly_rounded_samples\":"},
      // worst names the branch or piece it searches (fixed is a piece: was "branch fixed").
      {{"worst", "--budget", "1000", "--threads", "2", "--branch", "fixed"},
       "kcos worst: piece fixed, seed 1, budget 1000, 2 threads, rounding to nearest\n"},
      {{"worst", "--dry-run", "--threads", "2", "--branch", "tiny"},
       "kcos worst: branch tiny, seed 1, budget "},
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
  // All five pieces (was "branch all": "all" is no branch).
  EXPECT_NE(r.out.find("kcos worst: all pieces, seed 1, budget 1000, 2 threads, rounding to nearest\n"),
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
  const Result orphaned =
      kcos({"accuracy", "--samples", "1000", "--plot", at("q.png")},
           {.path_variable = at("bin"), .prefix = {"/usr/bin/env", "--ignore-signal=CHLD"}});
  EXPECT_EQ(orphaned.status, 1) << orphaned.err;
  EXPECT_NE(orphaned.err.find("gnuplot failed (exit status 3)"), std::string::npos)
      << orphaned.err.substr(0, 300);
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

// Whether process pid catches signal `sig`: its handler is installed.
bool catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  }
  return false;
}

// Whether signal `sig` is still pending for process pid, not yet handled.
bool pending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("ShdPnd:") && ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1))
      return true;
  }
  return false;
}

// Once the run catches `caught` (or, for 0, once it has started) and has
// worked `ms` milliseconds, sends it each of `signals`, each once the one
// before is handled: the kernel would merge two of a kind still pending,
// and deliver two of different kinds lowest number first.
std::function<bool(pid_t, const std::string&)> signal_while_running(std::vector<int> signals,
                                                                    int caught = SIGINT, int ms = 400) {
  return [=, since = std::chrono::steady_clock::time_point()](pid_t pid, const std::string&) mutable {
    const auto now = std::chrono::steady_clock::now();
    if (since == std::chrono::steady_clock::time_point()) {
      if (caught == 0 || catches(pid, caught)) since = now;
      return false;
    }
    if (now - since < std::chrono::milliseconds(ms)) return false;
    for (std::size_t k = 0; k < signals.size(); ++k) {
      for (int wait = 0; k > 0 && wait < 1000 && pending(pid, signals[k - 1]); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kill(pid, signals[k]);
    }
    return true;
  };
}

// Whether a directory holds a temporary file of kcos's.
bool holds_temporary(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".kcos-")) return true;
  return false;
}

std::string first_line_of(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

void write_script(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << text;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Whether this process may mount a file system in a mount namespace of its
// own (unshare -m): root, with CAP_SYS_ADMIN.
bool can_mount() {
  return fs::exists("/usr/bin/unshare") &&
         std::system(
             "/usr/bin/unshare -m /bin/sh -c 'mount -t tmpfs -o size=4k kcos-probe /mnt' "
             ">/dev/null 2>&1") == 0;
}

// kcos as the unprivileged user nobody, with at most 30 processes and
// threads (RLIMIT_NPROC binds no root), in a directory it may write.
void as_nobody_with_few_processes(const fs::path& dir, Launch& l) {
  fs::permissions(dir, fs::perms::all);
  l.prefix = {"/usr/bin/prlimit", "--nproc=30",    "/usr/bin/setpriv",
              "--reuid=65534",    "--regid=65534", "--clear-groups"};
}

// Why nobody cannot run kcos in this test's directory here, or "": not
// root, no setpriv or prlimit, or a directory on the way closed to others
// (a build under mktemp -d).
std::string can_drop_privileges() {
  if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/prlimit"))
    return "not root, or no setpriv or prlimit";
  const std::string probe = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /bin/sh -c "
                            "'cd \"$0\" && exec \"$1\" --version' '" +
                            fs::current_path().string() + "' '" KCOS_PATH "' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0 ? "" : "the user nobody cannot run kcos in this directory";
}

// One run of kcos as a hostile user would start it, in a directory of its
// own: what it must answer, and the only files it may leave there.
struct HostileRun {
  const char* what;
  std::vector<std::string> args;  // file names relative to the run's directory
  int status;
  std::string err;                 // a part of standard error
  std::vector<std::string> files;  // the directory's files afterwards, sorted: no .kcos-* among them
  // Sets up the run: files, and the launch (a prefix, a watch...).
  std::function<void(const fs::path&, Launch&)> prepare = {};
  // More checks of what it wrote.
  std::function<void(const fs::path&, const Result&)> check = {};
  // Why this machine cannot run it, or "".
  std::function<std::string()> cannot = {};
};

// Every way a run can fail, stop or be starved: a plot that cannot be
// written whole, a signal, a closed or unreadable standard stream, threads
// that cannot start, an option's value that is missing.  Nothing may be
// reported written that is not, and no temporary file may be left.
TEST_F(CliTest, HostileRunsNeverReportAWriteTheyDidNotMakeAndLeaveNoTemporaryFile) {
  const std::string many = "--samples=1e12";
  const HostileRun runs[] = {
      {"1. a plot under a file size limit (ulimit -f 20)",
       {"accuracy", "--samples", "1e5", "--threads", "2", "--plot", "p.png"},
       1,
       "kcos accuracy: --plot 'p.png': gnuplot's PNG of 20480 bytes is incomplete (cut short: no IEND chunk)",
       {},
       [](const fs::path&, Launch& l) {
         l.prefix = {"/usr/bin/prlimit", "--fsize=20480"};
       },
       [](const fs::path&, const Result& r) {
         EXPECT_NE(r.out.find("largest error"), std::string::npos);
         EXPECT_EQ(r.out.find("plot written"), std::string::npos) << r.out;
       },
       [] { return fs::exists("/usr/bin/prlimit") ? "" : "no prlimit"; }},
      {"1. an SVG under a file size limit",
       {"accuracy", "--samples", "1e5", "--threads", "2", "--plot", "p.svg", "--json"},
       1,
       "(cut short: no closing </svg> tag)",
       {},
       [](const fs::path&, Launch& l) {
         l.prefix = {"/usr/bin/prlimit", "--fsize=20480"};
       },
       [](const fs::path&, const Result& r) {
         EXPECT_NE(r.out.find("{\"option\":\"--plot\",\"path\":\"p.svg\",\"written\":false,\"error\":"),
                   std::string::npos)
             << r.out;
       },
       [] { return fs::exists("/usr/bin/prlimit") ? "" : "no prlimit"; }},
      {"1. a plot and a CSV on a full file system (a 64 KiB tmpfs)",
       {"accuracy", "--samples", "1e5", "--threads", "2", "--plot", "full/p.png", "--csv", "full/c.csv"},
       1,
       "--plot 'full/p.png': gnuplot wrote nothing",
       {"full", "listing"},
       [](const fs::path&, Launch& l) {
         l.prefix = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                     "mkdir full && mount -t tmpfs -o size=64k kcos-full full || exit 99\n"
                     "dd if=/dev/zero of=full/filler bs=4096 2>/dev/null\n"
                     "\"$0\" \"$@\"; status=$?\n"
                     "ls -A full >listing; exit $status\n"};
       },
       [](const fs::path& dir, const Result& r) {
         EXPECT_NE(r.err.find("--csv 'full/c.csv': cannot write: No space left on device"), std::string::npos)
             << r.err;
         EXPECT_EQ(first_line_of(dir / "listing"), "filler");  // and nothing else
       },
       [] { return can_mount() ? "" : "cannot mount a tmpfs in a mount namespace here"; }},
      {"1. a gnuplot that exits 0 and writes nothing",
       {"accuracy", "--samples", "1000", "--plot", "p.png"},
       1,
       "kcos accuracy: --plot 'p.png': gnuplot wrote nothing\n",
       {"bin"},
       [](const fs::path& dir, Launch& l) {
         write_script(dir / "bin/gnuplot", "cat >/dev/null\nexit 0\n");
         l.path_variable = (dir / "bin").string();
       }},
      {"2. a count whose exponent and fraction length wrap",
       {"accuracy", "--samples", "1.5e-18446744073709551615", "--csv", "c.csv"},
       2,
       "--samples '1.5e-18446744073709551615': not a whole number",
       {}},
      {"3. SIGTERM mid-run: the partial report and its files, 128 + 15",
       {"accuracy", many, "--threads", "2", "--csv", "c.csv", "--plot", "p.png"},
       143,
       "",
       {"c.csv", "p.png"},
       [](const fs::path&, Launch& l) { l.watch = signal_while_running({SIGTERM}); },
       [](const fs::path& dir, const Result& r) {
         EXPECT_NE(r.out.find("\npartial: interrupted after "), std::string::npos) << r.out;
         EXPECT_EQ(first_line_of(dir / "c.csv").rfind("# partial: interrupted after ", 0), 0u);
       }},
      {"3. SIGHUP mid-run: the same, 128 + 1",
       {"accuracy", many, "--threads", "2", "--csv", "c.csv", "--json"},
       129,
       "",
       {"c.csv"},
       [](const fs::path&, Launch& l) { l.watch = signal_while_running({SIGHUP}); },
       [](const fs::path&, const Result& r) {
         EXPECT_EQ(r.out.rfind("{\"command\":\"accuracy\",\"partial\":true,", 0), 0u);
       }},
      // The second signal lands while the partial plot is drawn, at the latest.
      {"3. a second Ctrl-C: at once, the temporary files removed",
       {"accuracy", many, "--threads", "2", "--plot", "p.png"},
       130,
       "",
       {},
       [](const fs::path&, Launch& l) {
         l.watch = signal_while_running({SIGINT, SIGINT});
       }},
      {"3. SIGTERM then SIGHUP: the second of any kind ends it, by that signal",
       {"accuracy", many, "--threads", "2", "--plot", "p.svg"},
       129,
       "",
       {},
       [](const fs::path&, Launch& l) {
         l.watch = signal_while_running({SIGTERM, SIGHUP});
       }},
      {"3. Ctrl-C while the outputs are set up, before any sample",
       {"accuracy", many, "--threads", "2", "--csv", "c.csv"},
       130,
       "kcos accuracy: interrupted before any sample was evaluated: nothing to report\n",
       {},
       [](const fs::path& dir, Launch& l) {
         // The header's write blocks on a full pipe, the temporary file made.
         l.stdout_full = true;
         l.watch = [dir](pid_t pid, const std::string&) {
           if (!holds_temporary(dir)) return false;
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
           kill(pid, SIGINT);
           return true;
         };
       }},
      {"3. a Ctrl-C its parent ignores stays ignored",
       {"accuracy", "--samples", "1e6", "--threads", "2", "--csv", "c.csv"},
       0,
       "",
       {"c.csv"},
       [](const fs::path&, Launch& l) {
         l.prefix = {"/usr/bin/env", "--ignore-signal=INT"};
         l.watch = signal_while_running({SIGINT}, 0, 300);
       },
       [](const fs::path& dir, const Result& r) {
         EXPECT_EQ(r.out.find("partial"), std::string::npos) << r.out;
         EXPECT_EQ(first_line_of(dir / "c.csv"),
                   "bin,abs_x_from,abs_x_to,count,mean_error_ulps,max_error_ulps,x,y,result");
       }},
      {"4. a name too long for its directory, found before any sample",
       {"accuracy", "--samples", "1e7", "--csv", std::string(300, 'c') + ".csv"},
       2,
       ".csv': its name has 304 bytes, more than the 255 its directory allows\n",
       {},
       {},
       [](const fs::path&, const Result& r) { EXPECT_EQ(r.out, ""); }},
      // The report cannot be written: nothing is computed, and the c.csv
      // there holds only the CSV it held.
      {"5. a closed standard output: a write error, found first; no file on descriptor 1",
       {"accuracy", "--samples", "100", "--csv", "c.csv"},
       1,
       "kcos: cannot write standard output: Bad file descriptor\n",
       {"c.csv"},
       [](const fs::path& dir, Launch& l) {
         std::ofstream(dir / "c.csv") << "bin,abs_x_from,abs_x_to,count,mean_error_ulps,max_error_ulps,x,y,result\n";
         l.closed = {1};
       },
       [](const fs::path& dir, const Result&) {
         std::ifstream in(dir / "c.csv");
         const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         EXPECT_EQ(csv, "bin,abs_x_from,abs_x_to,count,mean_error_ulps,max_error_ulps,x,y,result\n");
       }},
      {"5. the same with --json",
       {"accuracy", "--samples", "100", "--csv", "c.csv", "--json"},
       1,
       "kcos: cannot write standard output: Bad file descriptor\n",
       {},
       [](const fs::path&, Launch& l) { l.closed = {1}; }},
      {"5. /dev/full with --json: found before the work",
       {"accuracy", many, "--csv", "c.csv", "--json"},
       1,
       "kcos: cannot write standard output: No space left on device\n",
       {},
       [](const fs::path&, Launch& l) { l.stdout_path = "/dev/full"; }},
      {"5. a closed standard error: descriptor 2 is no output file, and the CSV holds only CSV",
       {"accuracy", "--samples", "1e6", "--threads", "2", "--csv", "c.csv"},
       0,
       "",
       {"c.csv"},
       [](const fs::path&, Launch& l) {
         l.closed = {2};
         l.watch = [](pid_t pid, const std::string&) {
           std::error_code e;
           const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/2", e);
           if (e) return false;             // not yet there
           EXPECT_EQ(target, "/dev/null");  // never a temporary file
           return true;
         };
       },
       [](const fs::path& dir, const Result&) {
         EXPECT_EQ(first_line_of(dir / "c.csv"),
                   "bin,abs_x_from,abs_x_to,count,mean_error_ulps,max_error_ulps,x,y,result");
       }},
      {"6. standard input a directory: an error, not the end of the input",
       {"eval", "-"},
       1,
       "kcos eval: cannot read standard input: Is a directory\n",
       {},
       [](const fs::path&, Launch& l) { l.stdin_path = "/"; }},
      {"6. standard input closed",
       {"eval", "-"},
       1,
       "kcos eval: cannot read standard input: Bad file descriptor\n",
       {},
       [](const fs::path&, Launch& l) { l.closed = {0}; }},
      {"7. threads that cannot start (a process limit, an unprivileged user)",
       {"accuracy", "--samples", "1e9", "--threads", "64", "--csv", "c.csv"},
       1,
       "kcos accuracy: cannot start thread ",
       {},
       as_nobody_with_few_processes,
       {},
       can_drop_privileges},
      {"7. the same for worst",
       {"worst", "--budget", "1e9", "--threads", "64", "--json"},
       1,
       "{\"error\":\"cannot start thread ",
       {},
       as_nobody_with_few_processes,
       {},
       can_drop_privileges},
      {"8. an empty --csv= takes no next argument as its name",
       {"accuracy", "--samples", "10", "--csv=", "--json"},
       2,
       "{\"error\":\"--csv: an empty file name",
       {}},
      {"8. a value that is an option is no file name; ./ makes it one",
       {"accuracy", "--samples", "10", "--csv", "--plot="},
       2,
       "--csv needs FILE, and '--plot=' is an option",
       {}},
      {"8. a value written attached that is an option is no file name either",
       {"accuracy", "--samples", "10", "--plot=--json.png"},
       2,
       "--plot needs FILE, and '--json.png' is an option; write --plot=./--json.png for a file so named",
       {}},
      {"8. a file named --json, asked for as such",
       {"accuracy", "--samples", "10", "--csv=./--json", "--plot", "--", "--x.png"},
       0,
       "",
       {"--json", "--x.png"}},
      {"9. the output's folder moved during the run: no temporary file left in it, nor a write claimed",
       {"accuracy", many, "--threads", "2", "--csv", "sub/c.csv"},
       1,
       "--csv 'sub/c.csv': cannot rename into place: its directory 'sub' was moved or replaced during the run",
       {"sub", "sub2"},
       [](const fs::path& dir, Launch& l) {
         fs::create_directories(dir / "sub");
         // Moved once the sweep has run a while, then stopped.
         l.watch = [dir, since = std::chrono::steady_clock::time_point()](pid_t pid, const std::string&) mutable {
           if (!holds_temporary(dir / "sub")) return false;
           const auto now = std::chrono::steady_clock::now();
           if (since == std::chrono::steady_clock::time_point()) since = now;
           if (now - since < std::chrono::milliseconds(400)) return false;
           fs::rename(dir / "sub", dir / "sub2");
           fs::create_directories(dir / "sub");
           kill(pid, SIGINT);
           return true;
         };
       },
       [](const fs::path& dir, const Result& r) {
         EXPECT_TRUE(fs::is_empty(dir / "sub"));
         EXPECT_TRUE(fs::is_empty(dir / "sub2"));
         EXPECT_EQ(r.out.find("data written to"), std::string::npos) << r.out;
       }},
      {"a replaced file keeps its permission bits",
       {"accuracy", "--samples", "100", "--csv", "c.csv"},
       0,
       "",
       {"c.csv"},
       [](const fs::path& dir, Launch&) {
         std::ofstream(dir / "c.csv") << "old\n";
         fs::permissions(dir / "c.csv", fs::perms::owner_read | fs::perms::owner_write);
       },
       [](const fs::path& dir, const Result&) {
         EXPECT_EQ(fs::status(dir / "c.csv").permissions(), fs::perms::owner_read | fs::perms::owner_write);
         EXPECT_EQ(first_line_of(dir / "c.csv").rfind("bin,", 0), 0u);
       }},
  };
  for (std::size_t k = 0; k < std::size(runs); ++k) {
    const HostileRun& run = runs[k];
    SCOPED_TRACE(run.what);
    if (run.cannot) {
      if (const std::string why = run.cannot(); !why.empty()) {
        std::printf("[ NOT RUN  ] row \"%s\": %s\n", run.what, why.c_str());
        continue;
      }
    }
    const fs::path dir = dir_ / ("run" + std::to_string(k));
    fs::create_directories(dir);
    Launch l{.working_directory = dir.string()};
    if (run.prepare) run.prepare(dir, l);
    const Result r = kcos(run.args, l);
    EXPECT_EQ(r.status, run.status) << r.err;
    EXPECT_NE(r.err.find(run.err), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, run.files);
    if (run.check) run.check(dir, r);
  }
}

TEST_F(CliTest, CtrlCGivesThePartialReportAndItsFiles) {
  const Result r =
      kcos({"accuracy", "--samples", "1e12", "--threads", "2", "--plot", at("p.png"), "--csv", at("c.csv")},
           {.watch = signal_while_running({SIGINT})});
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.out.find("\npartial: interrupted after "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" of 1000000000000 samples; the report is theirs\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("plot written to"), std::string::npos) << r.out;
  EXPECT_EQ(files(), (std::vector<std::string>{"c.csv", "p.png"}));

  const Result w = kcos({"worst", "--budget", "1e12", "--threads", "2", "--json"},
                        {.watch = signal_while_running({SIGINT})});
  EXPECT_EQ(w.status, 130) << w.err;
  EXPECT_EQ(w.out.rfind("{\"command\":\"worst\",\"partial\":true,", 0), 0u) << w.out;
}

// A file of /proc/PID, empty once the process is gone.  Its read fails
// (ESRCH) when the process ends after the open, which an
// istreambuf_iterator would throw; the inserter takes it as the end.
std::string proc_file(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_file(e.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
      children.push_back(std::stoi(name));
  }
  return children;
}

// Whether a process still runs (a zombie is done).
bool running(pid_t pid) {
  const std::string stat = proc_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Waits up to a second for a process to end.
bool ends_soon(pid_t pid) {
  for (int k = 0; k < 100 && running(pid); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !running(pid);
}

// One file spelled two ways is one file: refused before any sample,
// whatever the spelling (it was written as the CSV, then replaced by the
// plot, and both reported written).
TEST_F(CliTest, OneFileNamedTwoWaysIsRefused) {
  fs::create_directories(at("sub"));
  fs::create_directory_symlink(".", at("here"));
  const std::pair<std::string, std::string> spellings[] = {
      {"x.svg", "./x.svg"},           {dir_.string() + "/y.svg", "y.svg"}, {"sub/../z.svg", "z.svg"},
      {"here/w.svg", "w.svg"},        {"sub//v.svg", "sub/v.svg"},         {"sub/./u.svg", "here/sub/u.svg"},
  };
  for (const auto& [csv, plot] : spellings) {
    const Result r = kcos({"accuracy", "--samples", "1e4", "--threads", "2", "--csv", csv, "--plot", plot},
                          {.working_directory = dir_.string()});
    EXPECT_EQ(r.status, 2) << csv << " " << plot << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("--plot and --csv name the same file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"here", "sub"}));
  EXPECT_TRUE(fs::is_empty(at("sub")));
}

// eval, accuracy and worst set the environment they report, whatever the
// process inherited: rounding to nearest or the --rounding asked for, no
// flush-to-zero, no denormals-are-zero.  The oracle is the same command
// in the default environment, which every other test runs in.
TEST_F(CliTest, EachCommandSetsTheEnvironmentItReports) {
  const auto inherited = [](const std::string& mode) {
    return Launch{.environment = {"LD_PRELOAD=" KCOS_INHERITED_ENVIRONMENT, "KCOS_TEST_INHERITED_ENVIRONMENT=" + mode,
                                  "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"}};
  };
  // The time taken is the one field that may differ.
  const auto untimed = [](std::string s) {
    for (const char* key : {"\"seconds\":", "\"seconds_hex\":"}) {
      for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1)) {
        const std::size_t end = s.find_first_of(",}", at);
        s.erase(at, end - at);
      }
    }
    return s;
  };
  struct Case {
    std::string environment;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"towardzero", {"eval", "0.5", "--json"}},
      {"towardzero", {"eval", "0.5", "--json", "--rounding", "nearest"}},
      {"upward", {"eval", "0.7", "1e-17", "--rounding", "downward"}},
      {"upward", {"accuracy", "--samples", "1e5", "--threads", "2", "--json"}},
      {"downward", {"worst", "--budget", "4000", "--threads", "2", "--branch", "fixed", "--json"}},
#if defined(__x86_64__) || defined(__i386__)
      {"ftz-daz", {"eval", "0.5", "0x1p-1074"}},
      {"ftz-daz", {"eval", "4e-320", "--json"}},
      {"ftz-daz", {"accuracy", "--samples", "1e5", "--threads", "2", "--region", "near-zero", "--json"}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment + " " + c.args[0] + " " + c.args[1]);
    const Result expected = kcos(c.args);
    ASSERT_EQ(expected.status, 0) << expected.err;
    const Result r = kcos(c.args, inherited(c.environment));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(untimed(r.out), untimed(expected.out));
  }
  // cos(0.5) = 0.877582561890372716116..., 0x1.c1528065b7d4f9db...p-1:
  // to nearest 3FEC1528065B7D50, toward zero ...4F.
  const Result half = kcos({"eval", "0.5", "--json"}, inherited("towardzero"));
  EXPECT_NE(half.out.find("\"result_bits\":\"3FEC1528065B7D50\""), std::string::npos) << half.out;
}

// A fake gnuplot that says when it has its script, then takes a second to
// write an SVG; its process id in the file $KCOS_TEST_MARK.
void slow_gnuplot(const fs::path& bin) {
  write_script(bin / "gnuplot",
               "cat > /dev/null\necho $$ > \"$KCOS_TEST_MARK\"\nsleep 1\nprintf '<svg>drawn</svg>\\n'\n");
}

pid_t pid_in(const std::string& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Ctrl-C reaches the terminal's foreground process group: kcos, and no
// longer gnuplot, which finishes the plot; kcos writes it and exits 130.
// A second one ends kcos at once, and gnuplot with it.
TEST_F(CliTest, CtrlCWhileGnuplotDrawsLetsItFinish) {
  slow_gnuplot(at("bin"));
  const std::string mark = at("gnuplot.pid");
  const auto group_ctrl_c = [mark](int times) {
    return [mark, times](pid_t pid, const std::string&) {
      if (pid_in(mark) == 0) return false;
      for (int k = 0; k < times; ++k) {
        for (int wait = 0; k > 0 && wait < 1000 && pending(pid, SIGINT); ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(-pid, SIGINT);  // the whole group, as a terminal does
      }
      return true;
    };
  };
  const Launch once{.path_variable = at("bin") + ":/usr/bin:/bin",
                    .environment = {"KCOS_TEST_MARK=" + mark},
                    .own_group = true,
                    .watch = group_ctrl_c(1)};
  const Result r =
      kcos({"accuracy", "--samples", "1e4", "--threads", "2", "--csv", at("c.csv"), "--plot", at("p.svg"), "--json"},
           once);
  EXPECT_EQ(r.status, 130) << r.out << r.err;
  EXPECT_NE(r.out.find("\"option\":\"--plot\",\"path\":\"" + at("p.svg") + "\",\"written\":true"),
            std::string::npos)
      << r.out;
  std::ifstream svg(at("p.svg"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>()),
            "<svg>drawn</svg>\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"bin", "c.csv", "gnuplot.pid", "p.svg"}));

  fs::remove(mark);
  Launch twice = once;
  twice.watch = group_ctrl_c(2);
  const Result stopped = kcos({"accuracy", "--samples", "1e4", "--threads", "2", "--plot", at("q.svg")}, twice);
  EXPECT_EQ(stopped.status, 130) << stopped.out << stopped.err;
  EXPECT_FALSE(fs::exists(at("q.svg")));
  EXPECT_TRUE(ends_soon(pid_in(mark))) << "gnuplot " << pid_in(mark) << " outlives kcos";
  EXPECT_EQ(files(), (std::vector<std::string>{"bin", "c.csv", "gnuplot.pid", "p.svg"}));
}

// A build selftest could not start a process for is not checked, and is
// said so, with its own exit status: it does not differ.
TEST_F(CliTest, SelftestTellsCouldNotCheckFromDiffers) {
  if (const std::string why = can_drop_privileges(); !why.empty()) GTEST_SKIP() << why;
  fs::permissions(dir_, fs::perms::all);
  const Result r = kcos({"selftest"}, {.working_directory = dir_.string(),
                                       .prefix = {"/usr/bin/prlimit", "--nproc=1", "/usr/bin/setpriv",
                                                  "--reuid=65534", "--regid=65534", "--clear-groups"}});
  if (r.out.find("GLIBC_TUNABLES=") == std::string::npos) GTEST_SKIP() << "one pair of builds: no child";
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_EQ(r.out.find("DIFFERS"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  not checked  GLIBC_TUNABLES=glibc.cpu.hwcaps="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nselftest: incomplete: "), std::string::npos) << r.out;
  const Result json = kcos({"selftest", "--json"}, {.working_directory = dir_.string(),
                                                    .prefix = {"/usr/bin/prlimit", "--nproc=1", "/usr/bin/setpriv",
                                                               "--reuid=65534", "--regid=65534", "--clear-groups"}});
  EXPECT_EQ(json.status, 3);
  EXPECT_NE(json.out.find("\"checked\":false"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"passed\":false,\"complete\":false"), std::string::npos) << json.out;
}

// selftest's children end with it, whichever signal ends it.
TEST_F(CliTest, SelftestEndsItsChildrenOnEverySignal) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    std::vector<pid_t> seen;
    // A child once it runs `kcos selftest --bound` (not before its exec),
    // held still (SIGSTOP), so that the signal finds it there.
    const auto started = [](pid_t child) {
      const std::string words = proc_file("/proc/" + std::to_string(child) + "/cmdline");
      return words.find(std::string("--bound\0", 8)) != std::string::npos;
    };
    const Result r = kcos({"selftest", "--json"}, {.watch = [&seen, sig, started](pid_t pid, const std::string&) {
                            seen = children_of(pid);
                            if (seen.empty() || !std::all_of(seen.begin(), seen.end(), started)) return false;
                            for (const pid_t child : seen) kill(child, SIGSTOP);
                            kill(pid, sig);
                            return true;
                          }});
    if (seen.empty()) GTEST_SKIP() << "one pair of builds: no child";
    EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
    for (const pid_t child : seen) EXPECT_FALSE(running(child)) << "child " << child << " outlives kcos";
  }
}

// Branches are the kernel's (tiny, narrow, wide), pieces the proof's
// (tiny, narrow, wide-low, wide-high, fixed): eval names both, the
// reports and options use each word for the one thing.
TEST_F(CliTest, OneVocabularyForBranchesAndPieces) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      // qx = 0.28125 above 0x1.90001p-1: the fixed piece of the wide branch.
      {{"eval", "bits:3FE90E6C9F004EB8", "bits:3C5A3CBF7D5CF1E8"}, "\nbranch  wide (qx = 0x1.2p-2)\npiece   fixed\n"},
      {{"eval", "0.6"}, "\npiece   wide-high\n"},
      {{"eval", "0.4"}, "\npiece   wide-low\n"},
      {{"eval", "0.1"}, "\nbranch  narrow\npiece   narrow\n"},
      {{"eval", "1e-10"}, "\nbranch  tiny\npiece   tiny\n"},
      {{"eval", "--json", "bits:3FE90E6C9F004EB8"}, "\"branch\":\"wide\",\"piece\":\"fixed\",\"qx\":0.28125,"},
      {{"worst", "--budget", "2000", "--threads", "2", "--branch", "fixed", "--json"},
       ",\"region\":\"fixed\",\"rounding\":\"nearest\",\"threads\":2,\"pieces\":[{\"piece\":\"fixed\","},
      {{"worst", "--dry-run", "--threads", "2", "--branch", "wide"},
       "kcos worst: branch wide, seed 1, budget 4000000, 2 threads, rounding to nearest\n"
       "plan: wide-low  1333334 evaluations: 666667 over the piece in 34 chunks, 666667 over its worst bins in "},
      {{"worst", "--dry-run", "--threads", "2", "--branch", "wide"}, "\nplan: wide-high 1333333 evaluations: "},
      {{"worst", "--dry-run", "--threads", "2", "--branch", "wide"}, "\nplan: fixed     1333333 evaluations: "},
      {{"accuracy", "--samples", "1000", "--threads", "2", "--region", "wide-high", "--json"},
       ",\"region\":\"wide-high\","},
  };
  for (const Case& c : cases) {
    const Result r = kcos(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.out << "\n" << r.out;
  }
  // Every name that selects inputs, in both commands; the worst point of
  // each in its heads.
  struct Selection {
    const char* name;
    double lo, hi;
  };
  const Selection names[] = {
      {"tiny", 0, 0x1p-27},         {"narrow", 0x1p-27, 0x1.33333p-2}, {"wide", 0x1.33333p-2, 0x1.921fb54442d18p-1},
      {"wide-low", 0x1.33333p-2, 0.5}, {"wide-high", 0.5, 0x1.90001p-1}, {"fixed", 0x1.90001p-1, 0x1.921fb54442d18p-1},
  };
  for (const Selection& n : names) {
    SCOPED_TRACE(n.name);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"accuracy", "--samples", "2000", "--threads", "2", "--region", n.name, "--json"},
          std::vector<std::string>{"worst", "--budget", "3000", "--threads", "2", "--branch", n.name, "--json"}}) {
      const Result r = kcos(args);
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string key = args[0] == "worst" ? "\"best\":[{\"x\":" : "\"largest_error\":{\"x\":";
      const std::size_t at = r.out.find(key);
      ASSERT_NE(at, std::string::npos) << r.out;
      const double x = std::fabs(std::strtod(r.out.c_str() + at + key.size(), nullptr));
      EXPECT_GE(x, n.lo) << args[0];
      EXPECT_LE(x, n.hi) << args[0];
    }
  }
}

// An interrupted worst lists each piece with how much of its budget it
// searched, and names those it never reached.
TEST_F(CliTest, AnInterruptedWorstSaysWhatItNeverSearched) {
  const Result r = kcos({"worst", "--budget", "1e12", "--threads", "2"}, {.watch = signal_while_running({SIGTERM})});
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_NE(r.out.find("\ntiny       searched "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" of 200000000000 evaluations\nnarrow     searched 0 of 200000000000 evaluations\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nnever reached: narrow, wide-low, wide-high, fixed\n"), std::string::npos) << r.out;
  const Result j =
      kcos({"worst", "--budget", "1e12", "--threads", "2", "--json"}, {.watch = signal_while_running({SIGTERM})});
  EXPECT_EQ(j.status, 143) << j.err;
  EXPECT_NE(j.out.find("{\"piece\":\"narrow\",\"budget\":200000000000,\"evaluations\":0,\"worst\":null}"),
            std::string::npos)
      << j.out;
  EXPECT_NE(j.out.find("\"never_reached\":[\"narrow\",\"wide-low\",\"wide-high\",\"fixed\"]"), std::string::npos)
      << j.out;
}

// A JSON value's kind, the three kinds of number as one.
enum class JsonType { null, boolean, number, string, array, object, other };

JsonType type_of(const nlohmann::json& j) {
  if (j.is_null()) return JsonType::null;
  if (j.is_boolean()) return JsonType::boolean;
  if (j.is_number()) return JsonType::number;
  if (j.is_string()) return JsonType::string;
  if (j.is_array()) return JsonType::array;
  if (j.is_object()) return JsonType::object;
  return JsonType::other;
}

// A string's text, or a number or boolean as JSON writes it.
std::string text_of(const nlohmann::json& j) { return j.is_string() ? j.get<std::string>() : j.dump(); }

// The command line's statuses and messages, whole: the exit status, and
// what each output must match (ECMAScript regular expressions, [^] for
// any byte); good lines of standard input still answered, --help and
// --version.
TEST_F(CliTest, StatusesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out = "", err = "", input = "";
  };
  const std::string csv = at("env.csv");
  const Case cases[] = {
      {{"eval", "0.5"}, 0, "result  3FEC1528065B7D50"},
      {{"eval", "-0.5", "-0x1p-60", "--format", "json"}, 0, "\"result_bits\":\"3FEC1528065B7D50\""},
      {{"eval", "bits:3FE9000100000000"}, 0, "result  3FE6B898465AA615[^]*branch  wide \\(qx = 0x1\\.2p-2\\)"},
      {{"eval", "0.5junk"}, 2, "", "^kcos eval: '0\\.5junk': trailing characters 'junk'\n$"},
      {{"eval", "1e999"}, 2, "", "'1e999': out of range"},
      {{"eval", "1", "2", "3"}, 2},
      {{"eval"}, 2},
      {{"frobnicate"}, 2},
      // The blank line 3 is skipped, neither answered nor an error.
      {{"eval", "-"}, 2, "3FEFD712F9A817C0[^]*3FEC1528065B7D50", "^kcos eval: line 2: 'nope': not a number\n$",
       "0.1\nnope\n\n0.5 0\n"},
      {{"eval", "-", "--format", "json"}, 0, "\"branch\":\"tiny\"[^]*\"flags\":\"inexact\"", "", "0x1p-28\n"},
      {{"accuracy", "--region", "nowhere"}, 2, "", "unknown region 'nowhere'"},
      {{"accuracy", "--samples", "0"}, 2},
      {{"accuracy", "--samples", "20000", "--threads", "2", "--csv", csv},
       0,
       "largest error      0\\.[0-9]+ ulp[^]*correctly rounded[^]*\\[0\\.9, 1\\.0\\)"},
      // Refused before the sweep, as a usage error.
      {{"accuracy", "--samples", "1000", "--plot", at("plot.pdf")}, 2, "", "must end in \\.png or \\.svg"},
      // Outside the contract the answer is still given, and says so.
      {{"eval", "1.0"},
       0,
       "\nresult  [0-9A-F]+ [^]*\nmpfr    3FE14A280FB5068C [^]*\ncontract  outside: \\|x\\| > pi/4\n"},
      {{"eval", "0.5", "0.1", "--format", "json"}, 0, "\"contract\":\"outside: \\|y\\| > ulp\\(x\\)/2\""},
      {{"eval", "0.5", "--format", "json"}, 0, "\"rounding\":\"nearest\",\"contract\":\"inside\""},
      // Rounding modes: set around the kernel's calls, named in the reports.
      {{"eval", "0.5", "--rounding", "upward"}, 0, "\\(correctly rounded upward\\)[^]*\nrounding  upward\n"},
      {{"eval", "0.5", "--rounding", "sideways"}, 2, "", "sideways"},
      {{"accuracy", "--samples", "20000", "--threads", "2", "--rounding", "towardzero"},
       0,
       "rounding toward zero\n[^]*correctly rounded toward zero  "},
      {{"worst", "--budget", "20000", "--threads", "2", "--branch", "fixed", "--show", "2"},
       0,
       "rounding to nearest\n[^]*\n\nworst: kcos eval bits:3FE9[0-2][0-9A-F]+ bits:[0-9A-F]+\n$"},
      {{"worst", "--budget", "20000", "--threads", "2", "--rounding", "downward"},
       0,
       "\ntiny [^]*\nnarrow [^]*\nwide-low [^]*\nwide-high [^]*\nfixed [^]*worst: kcos eval bits:[0-9A-F]+ "
       "bits:[0-9A-F]+ --rounding downward\n$"},
      // wide is the kernel's branch: its three pieces (it was refused).
      {{"worst", "--branch", "wide", "--dry-run"}, 0, "\nplan: wide-low [^]*\nplan: wide-high [^]*\nplan: fixed "},
      {{"--help"}, 0, "eval[^]*accuracy[^]*worst"},
      {{"eval", "--help"}, 0, "--format"},
      {{"--version"}, 0, "kcos [0-9]+\\.[0-9]+"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    const Result r = kcos(c.args, {.input = c.input});
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(c.out))) << shown << "\nstdout: " << r.out;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << shown << "\nstderr: " << r.err;
  }
}

// JSON on every command, read back by a strict parser (nlohmann::json, so
// not kcos's own writer): each report is one valid object, numbers are
// numbers, what JSON cannot hold is null beside its hex form, bit patterns
// are strings.
TEST_F(CliTest, EveryReportIsOneValidJsonObject) {
  using Type = JsonType;
  struct Expect {
    std::vector<std::string> path;
    Type type;
    std::string value = "";  // "" for any
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<Expect> expect;
    std::string input = "";
    bool on_stderr = false;
  };
  const Case cases[] = {
      {{"eval", "--json", "-inf", "0"},
       {{{"x"}, Type::null},
        {{"x_hex"}, Type::string, "-inf"},
        {{"x_bits"}, Type::string, "FFF0000000000000"},
        {{"y"}, Type::number, "0"},
        {{"result"}, Type::null}}},
      {{"eval", "0.5", "--format", "json"},
       {{{"qx"}, Type::number, "0.125"}, {{"result_bits"}, Type::string, "3FEC1528065B7D50"}}},
      {{"accuracy", "--samples", "1e5", "--threads", "2", "--json"},
       {{{"partial"}, Type::boolean, "false"},
        {{"samples"}, Type::number, "100000"},
        {{"threads"}, Type::number, "2"},
        {{"largest_error", "error_ulps"}, Type::number},
        {{"largest_error", "x_bits"}, Type::string},
        {{"mean_error_ulps"}, Type::number},
        {{"histogram_tenths"}, Type::array},
        {{"histogram_tenths", "10"}, Type::number}}},
      {{"worst", "--budget", "3000", "--threads", "2", "--branch", "narrow", "--show", "3", "--json"},
       {{{"evaluations"}, Type::number, "3000"},
        {{"budget"}, Type::number, "3000"},
        {{"pieces", "0", "piece"}, Type::string, "narrow"},
        {{"best", "2", "error_ulps"}, Type::number},
        {{"eval_command"}, Type::string}}},
      {{"eval", "-", "--json"},
       {{{"error"}, Type::string, "'nope': not a number"}, {{"line"}, Type::number, "1"}},
       "nope\n",
       true},
      // selftest and info: one valid object each.
      {{"info", "--json"},
       {{{"command"}, Type::string, "info"},
        {{"kernel_cos", "build"}, Type::string},
        {{"kernel_cos_array", "offset"}, Type::string},
        {{"disagreements"}, Type::array}}},
      {{"selftest", "--bound", "--json"},
       {{{"passed"}, Type::boolean, "true"},
        {{"builds", "0", "digest"}, Type::string},
        {{"builds", "0", "failures"}, Type::number, "0"},
        {{"builds", "0", "ok"}, Type::boolean, "true"},
        {{"builds", "1"}, Type::null, "absent"}}},  // the one pair bound
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    const Result r = kcos(c.args, {.input = c.input});
    std::string text = c.on_stderr ? r.err : r.out;
    EXPECT_EQ(r.status, c.on_stderr ? 2 : 0) << shown << r.err;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Strict: one value and nothing after it.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(json.is_discarded()) << shown << "\nnot one JSON value: " << text;
    for (const Expect& e : c.expect) {
      std::string path;
      for (const std::string& k : e.path) path += "/" + k;
      const nlohmann::json::json_pointer pointer(path);
      if (e.value == "absent") {
        EXPECT_FALSE(json.contains(pointer)) << shown << path;
        continue;
      }
      ASSERT_TRUE(json.contains(pointer)) << shown << path << "\n" << text;
      const nlohmann::json& v = json.at(pointer);
      EXPECT_EQ(type_of(v), e.type) << shown << path;
      if (!e.value.empty()) {
        EXPECT_EQ(text_of(v), e.value) << shown << path;
      }
    }
    if (json.contains("histogram_tenths")) {
      EXPECT_EQ(json["histogram_tenths"].size(), 11u) << shown;
    }
  }
}

// The committed digest of a file of tests/conformance: its line of hex.
std::string committed(const char* file) {
  std::ifstream in(std::string(KCOS_DIGESTS) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.find_first_not_of("0123456789ABCDEF") == std::string::npos) return line;
  return "none in " + std::string(file);
}

// A copy of the library without its symbol table, as a Debian package
// installs it, in dir, under the name the loader looks for.
void stripped_copy(const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy_file(KCOS_LIBRARY, dir / "libkcos.so.1.0.0", fs::copy_options::overwrite_existing);
  ASSERT_EQ(
      std::system(
          (std::string(KCOS_STRIP) + " --strip-unneeded " + (dir / "libkcos.so.1.0.0").string()).c_str()),
      0);
  fs::remove(dir / "libkcos.so.1");
  fs::create_symlink("libkcos.so.1.0.0", dir / "libkcos.so.1");
}

// The builds of the library under test, for the test's own expectations:
// the table's names (lib/libm/src/k_cos_builds.def) of the SIMD builds it
// compiles, what this CPU has, read by the test itself, and the batch
// build the library's chooser picks here (called from its static library,
// not through the record kcos reads).
bool library_holds(const std::string& build) {
  const std::string builds = " " KCOS_SIMD_BUILDS " ";
  return builds.find(" " + build + " ") != std::string::npos;
}

struct Cpu {
  bool fma, avx2, avx512f;
};

Cpu this_cpu() {
  __builtin_cpu_init();
  const bool fma = __builtin_cpu_supports("fma");
  return {fma, fma && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"),
          __builtin_cpu_supports("avx512f") != 0};
}

// The batch build bound on a CPU with AVX2 and FMA but no AVX-512 (every
// build above the AVX2 build needs AVX-512 F), or none of them.
std::string batch_without_avx512(const Cpu& c) { return c.avx2 && library_holds("avx2") ? "avx2" : "portable"; }

// The build of __kernel_cos on a CPU with or without FMA: the library
// chooses one of two where its baseline lacks the instruction, and has the
// FMA build alone where the compiler flags put FMA in the baseline.
std::string scalar_build(bool fma) { return KCOS_FMA_DISPATCH && !fma ? "sw" : "hw"; }

// Whether kcos runs under `emulator` (qemu-x86_64 -cpu MODEL): everywhere,
// unless the build's flags need features beyond the baseline, which the
// CPU gate then looks for on the emulated CPU.
bool kcos_runs_under(const std::vector<std::string>& emulator) {
#ifdef KCOS_CPU_GATE
  std::vector<std::string> words = {KCOS_CPU_GATE, "--needs", KCOS_CPU_NEEDS, "--cpu-of"};
  words.insert(words.end(), emulator.begin(), emulator.end());
  words.insert(words.end(), {"--", "/bin/true"});
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  (void)emulator;
  return true;
#endif
}

// kcos info names the file loaded, its version, and the builds bound, from
// the record the library carries, with its symbol table or stripped; the
// builds are those of this CPU as the test reads it, or of the CPU a mask
// or an emulator gives.
TEST_F(CliTest, InfoNamesTheLibraryAndTheBuildsBound) {
  const Cpu cpu = this_cpu();
  const std::string bound = kcos_detail::bound_array_build();
  const Result here = kcos({"info"});
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_NE(
      here.out.find("library             " + fs::canonical(KCOS_LIBRARY).string() + " (version 1.0.0)\n"),
      std::string::npos)
      << here.out;
  // (With one build of __kernel_cos, the exported function is that build.)
  const std::string scalar_here = scalar_build(cpu.fma);
  EXPECT_NE(here.out.find(scalar_here == "hw" ? "__kernel_cos        hw build (the FMA instruction), "
                                              : "__kernel_cos        sw build (the library's software fma), "),
            std::string::npos)
      << here.out;
  EXPECT_NE(here.out.find(KCOS_FMA_DISPATCH ? ", __kcos_kernel_cos_" + scalar_here + " at 0x" : ", __kernel_cos at 0x"),
            std::string::npos)
      << here.out;
  EXPECT_NE(here.out.find("__kernel_cos_array  " + bound + " build"), std::string::npos) << here.out;
  EXPECT_NE(here.out.find("at the addresses kcos calls; its symbol table agrees\n"), std::string::npos) << here.out;
  EXPECT_EQ(here.out.find("without SIMD batch builds"), std::string::npos) << here.out;

  // The stripped library, as a Debian package installs it, under masks and
  // emulated CPUs: the builds come from its record alone.
  stripped_copy(at("stripped"));
  const std::string stripped = "LD_LIBRARY_PATH=" + at("stripped");
  struct Case {
    const char* what;
    bool applies;
    Launch launch;
    std::string scalar, batch;
  };
  // (A sanitizer's shadow memory is more than qemu-user maps.)
  const bool qemu = fs::exists("/usr/bin/qemu-x86_64") && !KCOS_SANITIZED;
  const std::vector<std::string> on_haswell = {"/usr/bin/qemu-x86_64", "-cpu", "Haswell"},
                                 on_nehalem = {"/usr/bin/qemu-x86_64", "-cpu", "Nehalem"};
  const bool haswell_runs_kcos = qemu && kcos_runs_under(on_haswell),
             nehalem_runs_kcos = qemu && kcos_runs_under(on_nehalem);
  const Cpu haswell = {true, true, false}, nehalem = {false, false, false};
  const Case cases[] = {
      {"stripped", true, {.environment = {stripped}}, scalar_here, bound},
      {"stripped, -AVX512F", cpu.avx512f,
       {.environment = {stripped, "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F"}}, scalar_here,
       batch_without_avx512(cpu)},
      {"stripped, -AVX2", cpu.avx2, {.environment = {stripped, "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2"}}, "hw",
       "portable"},
      {"stripped, -FMA", cpu.fma, {.environment = {stripped, "GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA"}},
       scalar_build(false), "portable"},
      {"stripped, under qemu-x86_64 -cpu Haswell", haswell_runs_kcos,
       {.environment = {stripped}, .prefix = on_haswell}, scalar_build(haswell.fma), batch_without_avx512(haswell)},
      {"stripped, under qemu-x86_64 -cpu Nehalem", nehalem_runs_kcos,
       {.environment = {stripped}, .prefix = on_nehalem}, scalar_build(nehalem.fma), batch_without_avx512(nehalem)},
      {"with its symbols, under qemu-x86_64 -cpu Nehalem", nehalem_runs_kcos, {.prefix = on_nehalem},
       scalar_build(nehalem.fma), batch_without_avx512(nehalem)},
  };
  for (const Case& c : cases) {
    if (!c.applies) {
      const char* why = c.launch.prefix.empty() ? "this CPU lacks the feature masked"
                        : KCOS_SANITIZED            ? "a sanitized build"
                        : !qemu                     ? "this machine has no qemu-x86_64"
                                                    : "this build's flags need more than that CPU has";
      std::printf("[ NOT RUN  ] kcos info, %s: %s\n", c.what, why);
      continue;
    }
    const Result r = kcos({"info", "--json"}, c.launch);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.out.find("\"kernel_cos\":{\"build\":\"" + c.scalar + "\""), std::string::npos) << c.what << ": " << r.out;
    EXPECT_NE(r.out.find("\"kernel_cos_array\":{\"build\":\"" + c.batch + "\""), std::string::npos)
        << c.what << ": " << r.out;
    EXPECT_NE(r.out.find("\"named_by\":\"record\",\"disagreements\":[]"), std::string::npos) << c.what << ": " << r.out;
  }

  // A library built without Highway, which kcos was not: its record has the
  // portable loop alone, and kcos says so.
  const Result portable = kcos({"info"}, {.environment = {"LD_LIBRARY_PATH=" KCOS_LIBRARY_WITHOUT_SIMD_DIR}});
  EXPECT_EQ(portable.status, 0) << portable.out << portable.err;
  EXPECT_NE(portable.out.find("__kernel_cos_array  portable build (one scalar call per element), __kernel_cos_array at 0x"),
            std::string::npos)
      << portable.out;
  EXPECT_NE(portable.out.find("; __kernel_cos_array: portable (the loader's first choice first)\n"
                              "this library was built without SIMD batch builds\n"),
            std::string::npos)
      << portable.out;

  // A library that records no builds: kcos names none, and says why.
  const Result broken = kcos({"info"}, {.environment = {"LD_LIBRARY_PATH=" KCOS_BROKEN_LIBRARY_DIR}});
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_NE(broken.out.find("__kernel_cos        unknown build, __kernel_cos at 0x"), std::string::npos) << broken.out;
  EXPECT_NE(broken.out.find("FAULT the library carries no record of its builds (no kcos note)\n"), std::string::npos)
      << broken.out;
}

// kcos selftest: every build this CPU runs gives the committed digests,
// the builds bound with every symbol bound at load time too, and with a
// stripped library; a library without SIMD batch builds says so; a library
// with a wrong kernel fails.
TEST_F(CliTest, SelftestChecksEveryBuildThisCpuRuns) {
  const std::string digests = committed("expected_digest.txt") + "  " + committed("expected_bits_digest.txt");
  const Cpu cpu = this_cpu();
  stripped_copy(at("stripped"));
  const Launch launches[] = {
      {}, {.environment = {"LD_BIND_NOW=1"}}, {.environment = {"LD_LIBRARY_PATH=" + at("stripped")}}};
  for (const Launch& l : launches) {
    const Result r = kcos({"selftest"}, l);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("              (published)         " + digests + "  \n"), std::string::npos)
        << r.out;
    // The builds bound here first, then one process per other pair.
    char first[64];
    std::snprintf(first, sizeof first, "\n%-14s%-20s", cpu.fma ? "hw" : "sw", kcos_detail::bound_array_build());
    EXPECT_NE(r.out.find(first + digests + "  same     bound in this process\n"), std::string::npos) << r.out;
    if (cpu.fma && KCOS_FMA_DISPATCH) {
      EXPECT_NE(r.out.find("\nsw            portable            " + digests +
                           "  same     GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA\n"),
                std::string::npos)
          << r.out;
    }
    if (cpu.avx2 && library_holds("avx2")) {
      EXPECT_NE(r.out.find("\nhw            portable            " + digests +
                           "  same     GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2\n"),
                std::string::npos)
          << r.out;
    }
    EXPECT_EQ(r.out.find("DIFFERS"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("without SIMD batch builds"), std::string::npos) << r.out;
    // Every build this CPU runs, unless one has no glibc mask to reach it.
    const bool unreached = r.out.find("\nnot checked: ") != std::string::npos;
    EXPECT_NE(r.out.find(unreached ? "\nselftest: passed: every build checked gives the published digests\n"
                                   : "\nselftest: passed: every build this CPU runs gives the published digests\n"),
              std::string::npos)
        << r.out;
  }
  const Result portable = kcos({"selftest"}, {.environment = {"LD_LIBRARY_PATH=" KCOS_LIBRARY_WITHOUT_SIMD_DIR}});
  EXPECT_EQ(portable.status, 0) << portable.out << portable.err;
  EXPECT_NE(portable.out.find("\nthis library was built without SIMD batch builds\n"), std::string::npos)
      << portable.out;
  EXPECT_NE(portable.out.find("\nselftest: passed: "), std::string::npos) << portable.out;

  const Result broken = kcos({"selftest"}, {.environment = {"LD_LIBRARY_PATH=" KCOS_BROKEN_LIBRARY_DIR}});
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_NE(broken.out.find("  DIFFERS  bound in this process\n  FAIL the library carries no record of its builds"),
            std::string::npos)
      << broken.out;
  EXPECT_NE(broken.out.find("\n  FAIL vector "), std::string::npos) << broken.out;
  EXPECT_NE(broken.out.find("\nselftest: FAILED: "), std::string::npos) << broken.out;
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
