/* SPDX-License-Identifier: MIT */
/* kcos_cpu_gate: runs a program of this build only on a CPU that has the
 * x86 features the build's compiler flags let the compiler use (those its
 * predefined macros announce, read at configure time by cpu_gate.cmake).
 * It is compiled for x86-64's baseline whatever those flags are, so it
 * runs wherever the build's programs may be tried.
 *
 *   kcos_cpu_gate --needs F,G,... [--under RUNNER... | --cpu-of RUNNER...] -- COMMAND [ARGS...]
 *   kcos_cpu_gate --lacks F,G,...
 *
 * The CPU asked is this one, or with a RUNNER (an emulator such as
 * qemu-x86_64 -cpu Haswell) the one RUNNER gives: the gate runs itself
 * under RUNNER with --lacks, which prints the features of the list that
 * the CPU lacks.  Where it has them all, the gate runs COMMAND: under
 * RUNNER with --under, as it is with --cpu-of (a script that runs the
 * build's programs under RUNNER itself).  Where it lacks one, COMMAND does
 * not run: the gate prints one line on standard error,
 *   built but not run: this CPU lacks AVX512F, AVX512BW
 * and exits with 77, which ctest reports as a skipped test
 * (SKIP_RETURN_CODE).  A GoogleTest program asked for its list of tests
 * (--gtest_list_tests, as ctest's test discovery asks) lists one test
 * instead, PROGRAM.BuiltButNotRun, so that it shows in ctest as that one
 * skipped test. */
#define _GNU_SOURCE
#include <cpuid.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kSkipped = 77, kUsage = 2 };
enum reg { EAX, EBX, ECX, EDX };

/* The register state the operating system must save (XCR0) for a feature's
 * registers: XMM and YMM for AVX and what builds on it; with opmask and
 * ZMM for AVX-512; tile data and configuration for AMX. */
#define YMM_STATE 0x6ull
#define ZMM_STATE 0xe6ull
#define TILE_STATE 0x60000ull

/* Each feature: its name as the compilers' -m option spells it (shown in
 * capitals), the macro g++ or clang++ defines when the flags enable it
 * (cpu_gate.cmake reads these two columns from this table), and where
 * CPUID reports it.  A feature two compilers announce by two macros has a
 * row for each. */
struct feature {
  const char *name, *macro;
  unsigned leaf, subleaf;
  enum reg reg;
  unsigned bit;
  unsigned long long state;
};
static const struct feature kFeatures[] = {
    {"sse3", "__SSE3__", 1, 0, ECX, 0, 0},
    {"pclmul", "__PCLMUL__", 1, 0, ECX, 1, 0},
    {"ssse3", "__SSSE3__", 1, 0, ECX, 9, 0},
    {"fma", "__FMA__", 1, 0, ECX, 12, YMM_STATE},
    {"cx16", "__GCC_HAVE_SYNC_COMPARE_AND_SWAP_16", 1, 0, ECX, 13, 0},
    {"sse4.1", "__SSE4_1__", 1, 0, ECX, 19, 0},
    {"sse4.2", "__SSE4_2__", 1, 0, ECX, 20, 0},
    {"crc32", "__CRC32__", 1, 0, ECX, 20, 0},
    {"movbe", "__MOVBE__", 1, 0, ECX, 22, 0},
    {"popcnt", "__POPCNT__", 1, 0, ECX, 23, 0},
    {"aes", "__AES__", 1, 0, ECX, 25, 0},
    {"xsave", "__XSAVE__", 1, 0, ECX, 26, 0},
    {"avx", "__AVX__", 1, 0, ECX, 28, YMM_STATE},
    {"f16c", "__F16C__", 1, 0, ECX, 29, YMM_STATE},
    {"rdrnd", "__RDRND__", 1, 0, ECX, 30, 0},
    {"fsgsbase", "__FSGSBASE__", 7, 0, EBX, 0, 0},
    {"sgx", "__SGX__", 7, 0, EBX, 2, 0},
    {"bmi", "__BMI__", 7, 0, EBX, 3, 0},
    {"hle", "__HLE__", 7, 0, EBX, 4, 0},
    {"avx2", "__AVX2__", 7, 0, EBX, 5, YMM_STATE},
    {"bmi2", "__BMI2__", 7, 0, EBX, 8, 0},
    {"invpcid", "__INVPCID__", 7, 0, EBX, 10, 0},
    {"rtm", "__RTM__", 7, 0, EBX, 11, 0},
    {"avx512f", "__AVX512F__", 7, 0, EBX, 16, ZMM_STATE},
    {"avx512dq", "__AVX512DQ__", 7, 0, EBX, 17, ZMM_STATE},
    {"rdseed", "__RDSEED__", 7, 0, EBX, 18, 0},
    {"adx", "__ADX__", 7, 0, EBX, 19, 0},
    {"avx512ifma", "__AVX512IFMA__", 7, 0, EBX, 21, ZMM_STATE},
    {"clflushopt", "__CLFLUSHOPT__", 7, 0, EBX, 23, 0},
    {"clwb", "__CLWB__", 7, 0, EBX, 24, 0},
    {"avx512pf", "__AVX512PF__", 7, 0, EBX, 26, ZMM_STATE},
    {"avx512er", "__AVX512ER__", 7, 0, EBX, 27, ZMM_STATE},
    {"avx512cd", "__AVX512CD__", 7, 0, EBX, 28, ZMM_STATE},
    {"sha", "__SHA__", 7, 0, EBX, 29, 0},
    {"avx512bw", "__AVX512BW__", 7, 0, EBX, 30, ZMM_STATE},
    {"avx512vl", "__AVX512VL__", 7, 0, EBX, 31, ZMM_STATE},
    {"prefetchwt1", "__PREFETCHWT1__", 7, 0, ECX, 0, 0},
    {"avx512vbmi", "__AVX512VBMI__", 7, 0, ECX, 1, ZMM_STATE},
    {"pku", "__PKU__", 7, 0, ECX, 3, 0},
    {"waitpkg", "__WAITPKG__", 7, 0, ECX, 5, 0},
    {"avx512vbmi2", "__AVX512VBMI2__", 7, 0, ECX, 6, ZMM_STATE},
    {"shstk", "__SHSTK__", 7, 0, ECX, 7, 0},
    {"gfni", "__GFNI__", 7, 0, ECX, 8, 0},
    {"vaes", "__VAES__", 7, 0, ECX, 9, YMM_STATE},
    {"vpclmulqdq", "__VPCLMULQDQ__", 7, 0, ECX, 10, YMM_STATE},
    {"avx512vnni", "__AVX512VNNI__", 7, 0, ECX, 11, ZMM_STATE},
    {"avx512bitalg", "__AVX512BITALG__", 7, 0, ECX, 12, ZMM_STATE},
    {"avx512vpopcntdq", "__AVX512VPOPCNTDQ__", 7, 0, ECX, 14, ZMM_STATE},
    {"rdpid", "__RDPID__", 7, 0, ECX, 22, 0},
    {"kl", "__KL__", 7, 0, ECX, 23, 0},
    {"cldemote", "__CLDEMOTE__", 7, 0, ECX, 25, 0},
    {"movdiri", "__MOVDIRI__", 7, 0, ECX, 27, 0},
    {"movdir64b", "__MOVDIR64B__", 7, 0, ECX, 28, 0},
    {"enqcmd", "__ENQCMD__", 7, 0, ECX, 29, 0},
    {"uintr", "__UINTR__", 7, 0, EDX, 5, 0},
    {"avx512vp2intersect", "__AVX512VP2INTERSECT__", 7, 0, EDX, 8, ZMM_STATE},
    {"serialize", "__SERIALIZE__", 7, 0, EDX, 14, 0},
    {"tsxldtrk", "__TSXLDTRK__", 7, 0, EDX, 16, 0},
    {"pconfig", "__PCONFIG__", 7, 0, EDX, 18, 0},
    {"amx-bf16", "__AMX_BF16__", 7, 0, EDX, 22, TILE_STATE},
    {"amx-bf16", "__AMXBF16__", 7, 0, EDX, 22, TILE_STATE},
    {"avx512fp16", "__AVX512FP16__", 7, 0, EDX, 23, ZMM_STATE},
    {"amx-tile", "__AMX_TILE__", 7, 0, EDX, 24, TILE_STATE},
    {"amx-tile", "__AMXTILE__", 7, 0, EDX, 24, TILE_STATE},
    {"amx-int8", "__AMX_INT8__", 7, 0, EDX, 25, TILE_STATE},
    {"amx-int8", "__AMXINT8__", 7, 0, EDX, 25, TILE_STATE},
    {"avxvnni", "__AVXVNNI__", 7, 1, EAX, 4, YMM_STATE},
    {"avx512bf16", "__AVX512BF16__", 7, 1, EAX, 5, ZMM_STATE},
    {"hreset", "__HRESET__", 7, 1, EAX, 22, 0},
    {"xsaveopt", "__XSAVEOPT__", 0xd, 1, EAX, 0, 0},
    {"xsavec", "__XSAVEC__", 0xd, 1, EAX, 1, 0},
    {"xsaves", "__XSAVES__", 0xd, 1, EAX, 3, 0},
    {"ptwrite", "__PTWRITE__", 0x14, 0, EBX, 4, 0},
    {"widekl", "__WIDEKL__", 0x19, 0, EBX, 2, 0},
    {"sahf", "__LAHF_SAHF__", 0x80000001, 0, ECX, 0, 0},
    {"abm", "__ABM__", 0x80000001, 0, ECX, 5, 0},
    {"lzcnt", "__LZCNT__", 0x80000001, 0, ECX, 5, 0},
    {"sse4a", "__SSE4A__", 0x80000001, 0, ECX, 6, 0},
    {"prfchw", "__PRFCHW__", 0x80000001, 0, ECX, 8, 0},
    {"xop", "__XOP__", 0x80000001, 0, ECX, 11, YMM_STATE},
    {"lwp", "__LWP__", 0x80000001, 0, ECX, 15, 0},
    {"fma4", "__FMA4__", 0x80000001, 0, ECX, 16, YMM_STATE},
    {"tbm", "__TBM__", 0x80000001, 0, ECX, 21, 0},
    {"mwaitx", "__MWAITX__", 0x80000001, 0, ECX, 29, 0},
    {"3dnowa", "__3dNOW_A__", 0x80000001, 0, EDX, 30, 0},
    {"3dnow", "__3dNOW__", 0x80000001, 0, EDX, 31, 0},
    {"clzero", "__CLZERO__", 0x80000008, 0, EBX, 0, 0},
    {"rdpru", "__RDPRU__", 0x80000008, 0, EBX, 4, 0},
    {"wbnoinvd", "__WBNOINVD__", 0x80000008, 0, EBX, 9, 0},
};

static const struct feature *feature_named(const char *name, size_t length) {
  for (size_t i = 0; i < sizeof kFeatures / sizeof kFeatures[0]; ++i) {
    if (strlen(kFeatures[i].name) == length && strncmp(kFeatures[i].name, name, length) == 0) return &kFeatures[i];
  }
  return NULL;
}

/* The state the operating system saves for this process (0 without
 * OSXSAVE, when XGETBV is not even allowed). */
static unsigned long long saved_state(void) {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return 0;
  unsigned lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return ((unsigned long long)hi << 32) | lo;
}

static int has(const struct feature *f) {
  unsigned r[4] = {0, 0, 0, 0};
  if (!__get_cpuid_count(f->leaf, f->subleaf, &r[EAX], &r[EBX], &r[ECX], &r[EDX])) return 0;
  if (!(r[f->reg] & (1u << f->bit))) return 0;
  return (saved_state() & f->state) == f->state;
}

/* Writes the features of LIST (comma-separated) that this CPU lacks, in
 * capitals, each followed by a space, then a newline; exits on a name it
 * does not know. */
static void lacks_here(const char *list, FILE *out) {
  for (const char *p = list; *p;) {
    const size_t n = strcspn(p, ",");
    const struct feature *f = feature_named(p, n);
    if (!f) {
      fprintf(stderr, "kcos_cpu_gate: no feature named '%.*s'\n", (int)n, p);
      exit(kUsage);
    }
    if (!has(f)) {
      for (const char *c = f->name; *c; ++c) fputc(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c, out);
      fputc(' ', out);
    }
    p += n;
    if (*p == ',') ++p;
  }
  fputc('\n', out);
}

/* Reads fd to its end, keeping what fits in buffer (size bytes with the
 * final NUL). */
static void read_all(int fd, char *buffer, size_t size) {
  size_t used = 0;
  char rest[4096];
  for (;;) {
    const int full = used + 1 >= size;
    const ssize_t got = full ? read(fd, rest, sizeof rest) : read(fd, buffer + used, size - 1 - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!full) used += (size_t)got;
  }
  buffer[used] = '\0';
  close(fd);
}

/* What the CPU that RUNNER gives lacks: the output of this program run
 * under RUNNER with --lacks, into buffer.  What RUNNER prints on standard
 * error (qemu's notes on the features it leaves out) is shown only when
 * the run fails. */
static void lacks_under(char **runner, int runner_words, const char *list, char *buffer, size_t size) {
  int fds[2], errs[2];
  if (pipe(fds) != 0 || pipe(errs) != 0) {
    perror("kcos_cpu_gate: pipe");
    exit(kUsage);
  }
  const pid_t child = fork();
  if (child < 0) {
    perror("kcos_cpu_gate: fork");
    exit(kUsage);
  }
  if (child == 0) {
    char **argv = calloc((size_t)runner_words + 4, sizeof *argv);
    if (!argv) _exit(kUsage);
    for (int i = 0; i < runner_words; ++i) argv[i] = runner[i];
    argv[runner_words] = "/proc/self/exe";
    static char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) argv[runner_words] = self;
    argv[runner_words + 1] = "--lacks";
    argv[runner_words + 2] = (char *)list;
    dup2(fds[1], STDOUT_FILENO);
    dup2(errs[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    close(errs[0]);
    close(errs[1]);
    execvp(argv[0], argv);
    fprintf(stderr, "kcos_cpu_gate: cannot run %s: %s\n", argv[0], strerror(errno));
    _exit(kUsage);
  }
  close(fds[1]);
  close(errs[1]);
  /* The answer is a line; the notes fit in a page or two (a fuller pipe
   * than that would wait for this reader, so they are read first). */
  static char notes[65536];
  read_all(errs[0], notes, sizeof notes);
  read_all(fds[0], buffer, size);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fputs(notes, stderr);
    fprintf(stderr, "kcos_cpu_gate: %s could not run the gate itself to ask its CPU\n", runner[0]);
    exit(kUsage);
  }
}

static int usage(void) {
  fputs("usage: kcos_cpu_gate --needs F,G,... [--under RUNNER... | --cpu-of RUNNER...] -- COMMAND [ARGS...]\n"
        "       kcos_cpu_gate --lacks F,G,...\n",
        stderr);
  return kUsage;
}

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "--lacks") == 0) {
    lacks_here(argv[2], stdout);
    return fflush(stdout) == 0 ? 0 : kUsage;
  }
  if (argc < 4 || strcmp(argv[1], "--needs") != 0) return usage();
  const char *needs = argv[2];
  int i = 3, run_under = 0, runner_at = 0, runner_words = 0;
  if (strcmp(argv[i], "--under") == 0 || strcmp(argv[i], "--cpu-of") == 0) {
    run_under = strcmp(argv[i], "--under") == 0;
    runner_at = ++i;
    while (i < argc && strcmp(argv[i], "--") != 0) ++i;
    runner_words = i - runner_at;
    if (runner_words == 0) return usage();
  }
  if (i >= argc - 1 || strcmp(argv[i], "--") != 0) return usage();
  char **command = argv + i + 1;

  char lacking[4096] = "";
  if (runner_words > 0) {
    lacks_under(argv + runner_at, runner_words, needs, lacking, sizeof lacking);
  } else {
    FILE *out = fmemopen(lacking, sizeof lacking, "w");
    if (!out) return usage();
    lacks_here(needs, out);
    fclose(out);
  }
  size_t n = strlen(lacking);
  while (n > 0 && (lacking[n - 1] == ' ' || lacking[n - 1] == '\n')) lacking[--n] = '\0';

  if (lacking[0] == '\0') {
    char **run = command;
    if (run_under) {
      const int words = argc - (i + 1);
      run = calloc((size_t)(runner_words + words + 1), sizeof *run);
      if (!run) return kUsage;
      for (int k = 0; k < runner_words; ++k) run[k] = argv[runner_at + k];
      for (int k = 0; k < words; ++k) run[runner_words + k] = command[k];
    }
    execvp(run[0], run);
    fprintf(stderr, "kcos_cpu_gate: cannot run %s: %s\n", run[0], strerror(errno));
    return 127;
  }

  /* "AVX512F AVX512BW" as "AVX512F, AVX512BW". */
  char shown[8192];
  size_t k = 0;
  for (const char *c = lacking; *c && k + 3 < sizeof shown; ++c) {
    if (*c == ' ') shown[k++] = ',';
    shown[k++] = *c;
  }
  shown[k] = '\0';

  for (char **a = command + 1; *a; ++a) {
    if (strcmp(*a, "--gtest_list_tests") == 0) {
      const char *slash = strrchr(command[0], '/');
      printf("%s.\n  BuiltButNotRun\n", slash ? slash + 1 : command[0]);
      return 0;
    }
  }
  if (runner_words > 0) {
    fputs("built but not run: this CPU (", stderr);
    for (int w = 0; w < runner_words; ++w) fprintf(stderr, w ? " %s" : "%s", argv[runner_at + w]);
    fprintf(stderr, ") lacks %s\n", shown);
  } else {
    fprintf(stderr, "built but not run: this CPU lacks %s\n", shown);
  }
  return kSkipped;
}
