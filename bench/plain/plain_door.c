/* The plain limit the benchmarks measure the castle against: a door that
 * does nothing but send pre-rendered screens, each in one write.
 *
 *   plain_door SCREEN...
 *
 * Standard input and output are the caller's line.  The first screen is
 * sent at once; every key after it sends the next screen (after the last,
 * the second again; with one screen, that one again).  "Q" or the end of
 * the input ends the door with exit code 0.  It waits in poll with no
 * timeout, so it never wakes while nothing arrives. */
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

struct screen {
    char* bytes;
    size_t size;
};

static int load(const char* path, struct screen* s) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return 0;
    size_t capacity = 4096;
    s->bytes = malloc(capacity);
    s->size = 0;
    size_t n;
    while (s->bytes != NULL && (n = fread(s->bytes + s->size, 1, capacity - s->size, f)) > 0) {
        s->size += n;
        if (s->size == capacity) s->bytes = realloc(s->bytes, capacity *= 2);
    }
    fclose(f);
    return s->bytes != NULL;
}

static int send_all(const struct screen* s) {
    size_t done = 0;
    while (done < s->size) {
        ssize_t n = write(1, s->bytes + done, s->size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += (size_t)n;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: plain_door SCREEN...\n");
        return 2;
    }
    int count = argc - 1;
    struct screen* screens = calloc((size_t)count, sizeof *screens);
    for (int i = 0; i < count; ++i)
        if (screens == NULL || !load(argv[i + 1], &screens[i])) {
            fprintf(stderr, "plain_door: cannot read %s\n", argv[i + 1]);
            return 2;
        }
    if (!send_all(&screens[0])) return 0;
    int next = count > 1 ? 1 : 0;
    for (;;) {
        struct pollfd input = {0, POLLIN, 0};
        if (poll(&input, 1, -1) < 0 && errno != EINTR) return 0;
        char keys[256];
        ssize_t n = read(0, keys, sizeof keys);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (keys[i] == 'Q') return 0;
            if (!send_all(&screens[next])) return 0;
            next = next + 1 < count ? next + 1 : (count > 1 ? 1 : 0);
        }
    }
}
