/* The caller of bench_key_latency, in plain C so that its own cost stays out
 * of the figure:
 *
 *   key_latency_caller ROUNDS FD...
 *
 * Each FD is the caller's end of a line at the grounds menu.  A round sends
 * H and reads up to the priest's prompt, then times Enter to the last byte
 * of the grounds menu drawn anew (its prompt).  The lines take turns, round
 * by round, so that each meets the machine as the others do.  The rounds
 * fall into blocks of BLOCK_ROUNDS (the last takes what is left over); each
 * block has its own median and 99th percentile, and the figures are the
 * medians of those over the blocks, so that a burst of other work on the
 * machine in one block moves neither.  Prints one line per FD, in order:
 * the median and the 99th percentile in microseconds; exit code 1 when a
 * line stops answering. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char priest_prompt[] = "What will you do : ";
static const char grounds_prompt[] = "Your choice, sire :";

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* Reads until `text` has come (the prompt is a screen's last bytes), also
 * across reads; 0 on an end or a 10-second silence. */
static int read_until(int fd, const char* text) {
    size_t length = strlen(text);
    char window[64] = {0}; /* the last bytes seen, for a prompt split across reads */
    size_t held = 0;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return 0;
        char chunk[8192];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (held == sizeof window) {
                memmove(window, window + 1, sizeof window - 1);
                --held;
            }
            window[held++] = chunk[i];
            if (held >= length && memcmp(window + held - length, text, length) == 0) return 1;
        }
    }
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

/* One round on the line: the Enter's time in microseconds, or -1. */
static double time_round(int fd) {
    if (write(fd, "H", 1) != 1 || !read_until(fd, priest_prompt)) return -1;
    /* A moment for the door to settle in its wait, as between a caller's
     * keys. */
    struct timespec pause = {0, 200000};
    nanosleep(&pause, NULL);
    double start = now_us();
    if (write(fd, "\r", 1) != 1 || !read_until(fd, grounds_prompt)) return -1;
    return now_us() - start;
}

enum { block_rounds = 500 };

/* The value at fraction `at` of the sorted values. */
static double at_fraction(double* values, int count, double at) {
    qsort(values, (size_t)count, sizeof *values, by_value);
    int i = (int)((double)count * at);
    return values[i < count ? i : count - 1];
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: key_latency_caller ROUNDS FD...\n");
        return 2;
    }
    int rounds = atoi(argv[1]);
    if (rounds < 1) rounds = 1;
    int lines = argc - 2;
    double* took = malloc((size_t)rounds * (size_t)lines * sizeof *took);
    if (took == NULL) return 1;
    for (int i = 0; i < rounds; ++i)
        for (int n = 0; n < lines; ++n)
            if ((took[(size_t)n * (size_t)rounds + (size_t)i] = time_round(atoi(argv[n + 2]))) < 0) return 1;
    int blocks = rounds / block_rounds > 0 ? rounds / block_rounds : 1;
    double* medians = malloc((size_t)blocks * sizeof *medians);
    double* p99s = malloc((size_t)blocks * sizeof *p99s);
    if (medians == NULL || p99s == NULL) return 1;
    for (int n = 0; n < lines; ++n) {
        double* line = took + (size_t)n * (size_t)rounds;
        for (int b = 0; b < blocks; ++b) {
            int first = b * (rounds / blocks);
            int count = b + 1 < blocks ? rounds / blocks : rounds - first;
            medians[b] = at_fraction(line + first, count, 0.5);
            p99s[b] = at_fraction(line + first, count, 0.99);
        }
        printf("%.3f %.3f\n", at_fraction(medians, blocks, 0.5), at_fraction(p99s, blocks, 0.5));
    }
    free(medians);
    free(p99s);
    free(took);
    return 0;
}
