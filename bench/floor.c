/* The least a run of feldkorb must do, as a program of its own, to time runs against.

       floor PAGE OUTPUTS BLOCK

   In the current directory: copies PAGE to FELDKORB.INP (copy_file_range, as the interpreter
   does, into the file itself: no temporary file, no rename), reads FELDKORB.INP in 64 KiB pieces
   and makes one pass over each (SSE2, 16 bytes at a time) that counts the CRs and the places of
   " name" in any case, and writes the five output files with the bytes of the same files in the
   directory OUTPUTS (those of a run of feldkorb on PAGE) in writes of BLOCK bytes, the last one
   shorter. Finding the fields is left out; the output is given as it comes in a run: after each
   piece read, every full block of each file that the share of the page read so far has produced.
   The files of OUTPUTS are mapped with MAP_POPULATE, so that their bytes are in memory as a run's
   would be, for the price of mapping them, not of reading them. Prints the two counts on standard
   output. Exit status 0, or 1 with a message on standard error. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

__extension__ typedef unsigned __int128 Wide;

enum { kPiece = 65536, kCarry = 4, kFiles = 5 };

static const char* const kOutputs[kFiles] = {"FELDKORB.OUT", "FELDKORB.NAM", "FELDMARK.HTM",
                                             "FELDKORB.VGL", "FELDKORB.VGG"};

static void Fail(const char* what, const char* name) {
  fprintf(stderr, "floor: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

struct Output {
  const unsigned char* bytes;
  size_t size;
  size_t written;
  int fd;
};

static void WriteAll(struct Output* out, size_t count) {
  while (count > 0) {
    ssize_t done = write(out->fd, out->bytes + out->written, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      Fail("write", "output");
    }
    out->written += (size_t)done;
    count -= (size_t)done;
  }
}

/* Every full block of the share of the output that READ bytes of TOTAL have produced. */
static void WriteShare(struct Output* out, size_t block, uint64_t read, uint64_t total) {
  size_t due = total == 0 ? out->size : (size_t)((Wide)out->size * read / total);
  while (due - out->written >= block && out->size - out->written >= block) WriteAll(out, block);
}

static int IsName(const unsigned char* p) {
  return p[0] == ' ' && (p[1] | 0x20) == 'n' && (p[2] | 0x20) == 'a' && (p[3] | 0x20) == 'm' &&
         (p[4] | 0x20) == 'e';
}

/* Counts CRs and " name" at the places [0, end) of BYTES; the bytes up to end + 4 are there. */
static void Pass(const unsigned char* bytes, size_t end, uint64_t* crs, uint64_t* names) {
  size_t at = 0;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r'), blank = _mm_set1_epi8(' '), fold = _mm_set1_epi8(0x20);
  const __m128i n = _mm_set1_epi8('n'), a = _mm_set1_epi8('a'), m = _mm_set1_epi8('m'),
                e = _mm_set1_epi8('e');
  /* The CRs are counted in eight-bit lanes, summed before one can overflow: no bit count per
     step, which without POPCNT would be a call. */
  __m128i lanes = _mm_setzero_si128();
  unsigned steps = 0;
  for (; at + 16 <= end; at += 16) {
    const unsigned char* p = bytes + at;
    __m128i b0 = _mm_loadu_si128((const __m128i*)p);
    lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(b0, cr));
    if (++steps == 255) {
      __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
      *crs += (uint64_t)_mm_cvtsi128_si32(sums) + (uint64_t)_mm_extract_epi16(sums, 4);
      lanes = _mm_setzero_si128();
      steps = 0;
    }
    __m128i hit = _mm_cmpeq_epi8(b0, blank);
    hit = _mm_and_si128(
        hit, _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128((const __m128i*)(p + 1)), fold), n));
    hit = _mm_and_si128(
        hit, _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128((const __m128i*)(p + 2)), fold), a));
    hit = _mm_and_si128(
        hit, _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128((const __m128i*)(p + 3)), fold), m));
    hit = _mm_and_si128(
        hit, _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128((const __m128i*)(p + 4)), fold), e));
    for (int mask = _mm_movemask_epi8(hit); mask != 0; mask &= mask - 1) ++*names;
  }
  __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  *crs += (uint64_t)_mm_cvtsi128_si32(sums) + (uint64_t)_mm_extract_epi16(sums, 4);
#endif
  for (; at < end; ++at) {
    *crs += bytes[at] == '\r';
    *names += IsName(bytes + at);
  }
}

static void Copy(const char* page, const char* target) {
  int in = open(page, O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("open", page);
  struct stat info;
  if (fstat(in, &info) != 0) Fail("stat", page);
  int out = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
  if (out < 0) Fail("create", target);
  for (;;) {
    ssize_t moved = copy_file_range(in, NULL, out, NULL, (size_t)1 << 30, 0);
    if (moved == 0) break;
    if (moved > 0) continue;
    if (errno == EINTR) continue;
    Fail("copy to", target);
  }
  if (close(out) != 0) Fail("close", target);
  close(in);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: floor PAGE OUTPUTS BLOCK\n");
    return 2;
  }
  const size_t block = (size_t)strtoul(argv[3], NULL, 10);
  if (block == 0) {
    fprintf(stderr, "floor: BLOCK must be a number of bytes\n");
    return 2;
  }
  struct Output outputs[kFiles];
  for (int i = 0; i < kFiles; ++i) {
    char name[4096];
    snprintf(name, sizeof name, "%s/%s", argv[2], kOutputs[i]);
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("open", name);
    struct stat info;
    if (fstat(fd, &info) != 0) Fail("stat", name);
    outputs[i].size = (size_t)info.st_size;
    outputs[i].bytes = NULL;
    if (info.st_size > 0) {
      void* map = mmap(NULL, outputs[i].size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map == MAP_FAILED) Fail("map", name);
      outputs[i].bytes = map;
    }
    close(fd);
    outputs[i].written = 0;
  }

  Copy(argv[1], "FELDKORB.INP");
  for (int i = 0; i < kFiles; ++i) {
    outputs[i].fd = open(kOutputs[i], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (outputs[i].fd < 0) Fail("create", kOutputs[i]);
  }
  int in = open("FELDKORB.INP", O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("open", "FELDKORB.INP");
  struct stat info;
  if (fstat(in, &info) != 0) Fail("stat", "FELDKORB.INP");
  const uint64_t total = (uint64_t)info.st_size;

  /* The last four bytes of a piece are carried before the next, so that " name" across two
     pieces is found; each place is looked at once. */
  static unsigned char buffer[kCarry + kPiece + 16];
  size_t held = 0;
  uint64_t read_so_far = 0, crs = 0, names = 0;
  for (;;) {
    ssize_t got = read(in, buffer + held, kPiece);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("read", "FELDKORB.INP");
    }
    if (got == 0) break;
    held += (size_t)got;
    read_so_far += (uint64_t)got;
    if (held > kCarry) {
      Pass(buffer, held - kCarry, &crs, &names);
      memmove(buffer, buffer + held - kCarry, kCarry);
      held = kCarry;
    }
    for (int i = 0; i < kFiles; ++i) WriteShare(&outputs[i], block, read_so_far, total);
  }
  memset(buffer + held, 0, kCarry);
  Pass(buffer, held, &crs, &names);
  close(in);
  for (int i = 0; i < kFiles; ++i) {
    WriteShare(&outputs[i], block, total, total);
    WriteAll(&outputs[i], outputs[i].size - outputs[i].written);
    if (close(outputs[i].fd) != 0) Fail("close", kOutputs[i]);
  }
  printf("%llu CR, %llu \" name\"\n", (unsigned long long)crs, (unsigned long long)names);
  return 0;
}
