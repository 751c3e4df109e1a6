#include "porting/vz_classifier_porting.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

// Seconds times `unit`, plus the nanoseconds scaled to `unit` and rounded half away from zero;
// a rounded fraction of a whole second carries into the seconds.
uint64_t read_realtime(uint64_t unit) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t whole = static_cast<uint64_t>(ts.tv_sec) * unit;
    double per_unit = 1e9 / static_cast<double>(unit);
    uint64_t fraction = static_cast<uint64_t>(std::round(static_cast<double>(ts.tv_nsec) / per_unit));
    return whole + fraction;
}

}  // namespace

extern "C" {

VZ_FLURN_ERROR vz_run_flurn_check_canceled() { return VZ_FLURN_OK; }

VZ_FLURN_ERROR vz_sleep(int32_t time_ms) {
    usleep(static_cast<useconds_t>(time_ms) * 1000);
    return VZ_FLURN_OK;
}

uint64_t vz_read_timer_ms() { return read_realtime(1000); }

uint64_t vz_read_timer_us() { return read_realtime(1000000); }

void vz_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void vz_printf_float(float f) { vz_printf("%f", f); }

void *vz_malloc(size_t size) { return malloc(size); }

void *vz_calloc(size_t nitems, size_t size) { return calloc(nitems, size); }

void vz_free(void *ptr) { free(ptr); }
}
