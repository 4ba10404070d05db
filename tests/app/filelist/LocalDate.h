#pragma once
// Calendar seconds of a wall-clock date in the time zone of the test, as the camera's dates are
// read.
#include <ctime>

inline time_t LocalDate(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return mktime(&tm);
}
