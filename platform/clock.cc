// The system's local clock, and the switch that lets tests put another in its place.
#include "platform/clock.h"

#include <time.h>
#include <cerrno>

namespace platform {
namespace {

// Supplies the local date and time through a replaceable clock, and reads real and monotonic time
// straight from the system. clock() returns whatever object the shared pointer names, and
// set_clock changes it. The free functions for time stamps, durations and pauses bypass that
// pointer, so a test's fixed clock does not stop them.
class SystemClock : public Clock {
 public:
  DosDate today() override {
    struct tm t = local_now(nullptr);
    return DosDate{static_cast<std::uint16_t>(t.tm_year + 1900),
                   static_cast<std::uint8_t>(t.tm_mon + 1), static_cast<std::uint8_t>(t.tm_mday),
                   static_cast<std::uint8_t>(t.tm_wday)};
  }

  DosTime now() override {
    long nanoseconds = 0;
    struct tm t = local_now(&nanoseconds);
    // A leap second shows as second 60; DOS never gave more than 59.
    int second = t.tm_sec > 59 ? 59 : t.tm_sec;
    // Whole hundredths, rounded down: 987654321 ns gives 98, and the largest value, 999999999,
    // gives 99.
    return DosTime{static_cast<std::uint8_t>(t.tm_hour), static_cast<std::uint8_t>(t.tm_min),
                   static_cast<std::uint8_t>(second),
                   static_cast<std::uint8_t>(nanoseconds / 10000000)};
  }

 private:
  static struct tm local_now(long* nanoseconds) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    if (nanoseconds != nullptr) *nanoseconds = ts.tv_nsec;
    struct tm t {};
    ::localtime_r(&ts.tv_sec, &t);
    return t;
  }
};

SystemClock system_clock;
Clock* current = &system_clock;

}  // namespace

Clock& clock() {
  return *current;
}

void set_clock(Clock* c) {
  // Only the pointer is kept, so an installed clock must outlive its use here.
  current = (c != nullptr) ? c : &system_clock;
}

std::int64_t now_ns() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::uint64_t steady_ms() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

void pause_ms(int milliseconds) {
  struct timespec left {
    milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000
  };
  // An interrupted nanosleep stores the unslept time in left, so each retry waits only for the
  // remainder; any other error ends the wait.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
