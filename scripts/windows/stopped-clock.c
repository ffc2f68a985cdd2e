/* A wall clock that stands, for the Windows program under Wine while scripts/windows/screenshots.sh takes
 * its pictures: preloaded into the 32-bit Wine process of the program alone (never into the wineserver or
 * Wine's own services, which time their waits by the wall clock), it answers every question for the date and
 * time with KPW_STOPPED_CLOCK (seconds since 1970, UTC). The monotonic clocks, and so every timer and every
 * wait, keep running. libfaketime cannot do it: 32-bit Wine asks glibc's 64-bit-time functions, which it does
 * not replace (and preloaded into every Wine process it hung the wineserver).
 *
 * Built without the 32-bit C library's development files, which a build machine lacks: no headers, only the
 * few declarations below, linked against the run-time libc.so.6 itself (tests/wine/lib.sh builds it). */

typedef long long Seconds;

/* glibc's struct __timespec64 and struct __timeval64 on i386. */
struct TimeSpec64 {
    Seconds seconds;
    int nanoseconds;
    int padding;
};
struct TimeVal64 {
    Seconds seconds;
    long long microseconds;
};

extern char* getenv(const char* name);
extern void* dlsym(void* handle, const char* symbol);
#define KPW_RTLD_NEXT ((void*)-1L)

enum { ClockRealtime = 0, ClockRealtimeCoarse = 5 };

static Seconds stoppedAt = -1;

__attribute__((constructor)) static void ReadStoppedClock(void) {
    const char* text = getenv("KPW_STOPPED_CLOCK");
    Seconds value = 0;
    if (!text || !*text) return;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return; /* not a count of seconds: the clock runs */
        value = value * 10 + (*text - '0');
    }
    stoppedAt = value;
}

int __clock_gettime64(int clock, struct TimeSpec64* time) {
    static int (*next)(int, struct TimeSpec64*);
    if (stoppedAt >= 0 && (clock == ClockRealtime || clock == ClockRealtimeCoarse)) {
        time->seconds = stoppedAt;
        time->nanoseconds = 0;
        time->padding = 0;
        return 0;
    }
    if (!next) next = (int (*)(int, struct TimeSpec64*))dlsym(KPW_RTLD_NEXT, "__clock_gettime64");
    return next(clock, time);
}

int __gettimeofday64(struct TimeVal64* time, void* zone) {
    static int (*next)(struct TimeVal64*, void*);
    struct TimeVal64 running;
    int result;
    if (!next) next = (int (*)(struct TimeVal64*, void*))dlsym(KPW_RTLD_NEXT, "__gettimeofday64");
    result = next(&running, zone);
    if (time) {
        *time = running;
        if (stoppedAt >= 0) {
            time->seconds = stoppedAt;
            time->microseconds = 0;
        }
    }
    return result;
}

Seconds __time64(Seconds* time) {
    static Seconds (*next)(Seconds*);
    Seconds now;
    if (stoppedAt >= 0) {
        now = stoppedAt;
    } else {
        if (!next) next = (Seconds(*)(Seconds*))dlsym(KPW_RTLD_NEXT, "__time64");
        now = next(0);
    }
    if (time) *time = now;
    return now;
}
