// The date and time of day, as DOS gave them, behind an interface so that tests can
// fix the clock.
#pragma once

#include <cstdint>

namespace platform {

struct DosDate {
  std::uint16_t year;    // full year, e.g. 1993
  std::uint8_t month;    // 1-12
  std::uint8_t day;      // 1-31
  std::uint8_t weekday;  // 0 Sunday .. 6 Saturday
};

struct DosTime {
  std::uint8_t hour;        // 0-23
  std::uint8_t minute;      // 0-59
  std::uint8_t second;      // 0-59
  std::uint8_t hundredths;  // 0-99
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosDate today() = 0;  // the local date
  virtual DosTime now() = 0;    // the local time of day
};

// The clock in use: the system's local clock unless a test installed another.
Clock& clock();

// Installs a clock (not owned); nullptr puts the system clock back.
void set_clock(Clock* c);

// The real time now, in nanoseconds since the epoch: the clock that file times are
// given in (not the clock in use above, which a test may fix).
std::int64_t now_ns();

// Milliseconds of a clock that only goes forward (not the time of day, which may be set
// back); for measuring how long something has taken.
std::uint64_t steady_ms();

// Waits that long, whatever signals come meanwhile.
void pause_ms(int milliseconds);

// A clock that always gives the same date and time; for tests.
class FixedClock : public Clock {
 public:
  FixedClock(DosDate d, DosTime t) : date_(d), time_(t) {}
  DosDate today() override { return date_; }
  DosTime now() override { return time_; }
  void set(DosDate d, DosTime t) {
    date_ = d;
    time_ = t;
  }

 private:
  DosDate date_;
  DosTime time_;
};

}  // namespace platform
