/* velune-flood: stands in for the CLI in the terminal benchmark and the flood test.
 *
 *   velune-flood [--bytes N] [--numbered] [--echo-only]
 *
 * Writes at least N bytes (default 100 MiB) of whole lines to standard output, then the end
 * line "VELUNE-FLOOD-END", and exits.
 *   default     coloured lines, the same sequence bench/terminal/flood-lines.js produces; what
 *               it reads on standard input meanwhile is echoed as one marked line (see below)
 *   --numbered  64-byte lines "%010u " + 52 filler characters + "\n", numbered from 0, so a
 *               reader can check that every byte arrives in order; standard input is not read
 *   --echo-only no flood: the line "VELUNE-ECHO-READY", then every read of standard input
 *               echoed as a marked line until input ends
 * On a terminal device it takes its input raw, as an interactive CLI does (no line editing, no
 * echo by the terminal).
 *
 * An echo line switches xterm.js's mouse reporting on and off around the echoed text: the
 * widget toggles a class on its element while it parses that, which a page can observe
 * without reaching into the widget. Echoes are placed between lines, never inside one.
 * "--version" prints a version, as the CLI does for the status query. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#define BLOCK 8192
#define LINE_MAX_BYTES 256

static const char *const kWords[8] = {"compile", "analyse", "patch", "review",
                                      "search",  "format",  "test",  "deploy"};
static const char kFiller[] = "velune flood line: every byte must arrive in order..";
static const char kEnd[] = "\x1b[0m\nVELUNE-FLOOD-END\n";
static const char kEchoOn[] = "\x1b[?1000h\x1b[7m[echo ";
static const char kEchoOff[] = "]\x1b[0m\x1b[?1000l\n";

/* Line i of the coloured sequence; returns its length in bytes. */
static size_t coloured_line(unsigned long i, char *out) {
  int n = snprintf(out, LINE_MAX_BYTES,
                   "\x1b[3%lum%08lu\x1b[0m \x1b[1;34mvelune\x1b[0m %s \x1b[2m终端输出\x1b[0m "
                   "\x1b[3%lumabcdefghijklmnopqrstuvwxyz0123456789\x1b[0m\n",
                   1 + i % 6, i, kWords[i % 8], 1 + (i / 6) % 6);
  return (size_t)n;
}

/* Counts in place in the decimal digits of the previous line: a gigabyte of lines costs
 * little more than copying it. */
static size_t numbered_line(unsigned long i, char *out) {
  static char line[LINE_MAX_BYTES];
  static size_t length = 0;
  if (length == 0 || i == 0) {
    length = (size_t)snprintf(line, sizeof line, "%010lu %s\n", i, kFiller);
  } else {
    for (int digit = 9; digit >= 0 && ++line[digit] > '9'; --digit) line[digit] = '0';
  }
  memcpy(out, line, length);
  return length;
}

struct Flood {
  unsigned long long target;
  unsigned long long written; /* bytes of lines put into blocks so far */
  unsigned long next_line;
  int numbered;
  int echo_only;
  int finished; /* the end line is in a block */
  char block[BLOCK + LINE_MAX_BYTES + sizeof kEnd];
  size_t length, offset;
  char echo[BLOCK];
  size_t echo_length;
};

/* Appends what was typed, with control characters shown as ^X so the echo cannot move the
 * cursor. */
static void add_echo(struct Flood *flood, const char *typed, size_t count) {
  for (size_t i = 0; i < count && flood->echo_length + 2 < sizeof flood->echo; ++i) {
    unsigned char c = (unsigned char)typed[i];
    if (c < 0x20 || c == 0x7f) {
      flood->echo[flood->echo_length++] = '^';
      flood->echo[flood->echo_length++] = (char)(c == 0x7f ? '?' : c + '@');
    } else {
      flood->echo[flood->echo_length++] = (char)c;
    }
  }
}

static void append(struct Flood *flood, const char *bytes, size_t count) {
  memcpy(flood->block + flood->length, bytes, count);
  flood->length += count;
}

/* Fills the next block: the pending echo first, then lines. */
static void fill_block(struct Flood *flood) {
  flood->length = 0;
  flood->offset = 0;
  if (flood->echo_length > 0) {
    append(flood, kEchoOn, sizeof kEchoOn - 1);
    append(flood, flood->echo, flood->echo_length);
    append(flood, kEchoOff, sizeof kEchoOff - 1);
    flood->echo_length = 0;
  }
  while (flood->length < BLOCK && flood->written < flood->target) {
    size_t n = flood->numbered ? numbered_line(flood->next_line, flood->block + flood->length)
                               : coloured_line(flood->next_line, flood->block + flood->length);
    flood->length += n;
    flood->written += n;
    flood->next_line++;
  }
  if (flood->written >= flood->target && flood->length < BLOCK && !flood->finished) {
    append(flood, kEnd, sizeof kEnd - 1);
    flood->finished = 1;
  }
}

static int parse_options(int argc, char **argv, struct Flood *flood) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      puts("0.0.0-dev");
      exit(0);
    } else if (strcmp(argv[i], "--numbered") == 0) {
      flood->numbered = 1;
    } else if (strcmp(argv[i], "--echo-only") == 0) {
      flood->echo_only = 1;
    } else if (strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) {
      char *end = NULL;
      flood->target = strtoull(argv[++i], &end, 10);
      if (*end != '\0') return -1;
    } else {
      return -1;
    }
  }
  return 0;
}

/* Reads what waits on standard input; returns 0 once it has ended. */
static int take_input(struct Flood *flood) {
  char typed[512];
  ssize_t got = read(STDIN_FILENO, typed, sizeof typed);
  if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return 0;
  if (got > 0) add_echo(flood, typed, (size_t)got);
  return 1;
}

int main(int argc, char **argv) {
  static struct Flood flood = {.target = 100ull << 20};
  if (parse_options(argc, argv, &flood) != 0) {
    fputs("usage: velune-flood [--bytes N] [--numbered]\n", stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  struct termios mode;
  if (tcgetattr(STDIN_FILENO, &mode) == 0) {
    mode.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    mode.c_iflag &= ~(tcflag_t)ICRNL;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  if (flood.echo_only) {
    static const char ready[] = "VELUNE-ECHO-READY\n";
    if (write(STDOUT_FILENO, ready, sizeof ready - 1) < 0) return 1;
    for (;;) {
      flood.echo_length = 0;
      if (!take_input(&flood)) return 0;
      if (flood.echo_length == 0) continue;
      flood.length = 0;
      append(&flood, kEchoOn, sizeof kEchoOn - 1);
      append(&flood, flood.echo, flood.echo_length);
      append(&flood, kEchoOff, sizeof kEchoOff - 1);
      if (write(STDOUT_FILENO, flood.block, flood.length) < 0) return 1;
    }
  }
  /* Non-blocking output lets typed input be echoed while the reader lags behind. */
  fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
  int reading = !flood.numbered;
  fill_block(&flood);
  while (flood.offset < flood.length) {
    struct pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, reading ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (reading && fds[1].revents != 0) reading = take_input(&flood);
    if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
    if (!(fds[0].revents & POLLOUT)) continue;
    ssize_t sent = write(STDOUT_FILENO, flood.block + flood.offset, flood.length - flood.offset);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return 1;
    }
    flood.offset += (size_t)sent;
    if (flood.offset == flood.length && !flood.finished) fill_block(&flood);
  }
  return 0;
}
