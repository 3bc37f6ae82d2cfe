/*
 * Converts between RFC 3339 date-time text and unsigned seconds since 1970-01-01T00:00:00Z,
 * counting whole days on a calendar whose years start in March so that the leap day falls at a
 * year's end. ParseDateTime reads the text field by field with the cursor helpers digits and
 * expect, checks the ranges, applies the offset and adds the count from daysFromCivil;
 * FormatDateTime runs that day count backward. Neither function keeps state.
 */
#include "DateTime.h"

#include <cstdio>

namespace tidewire {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March: 1970-01-01 becomes day 306 of year 1969, giving dayOfEra
    // 135080 and 0 days; 1970-03-01 gives dayOfEra 135139 and 59 days.
    year -= month <= 2;
    // Rounds down for negative years, so yearOfEra stays in 0..399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool leapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(int year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must be 1..12; ParseDateTime checks that before calling.
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Reads exactly `count` decimal digits at `position`.
bool digits(const std::string& text, size_t& position, size_t count, int& value)
{
    value = 0;
    for (size_t i = 0; i < count; ++i, ++position) {
        if (position >= text.size() || text[position] < '0' || text[position] > '9')
            return false;
        value = value * 10 + (text[position] - '0');
    }
    return true;
}

// Consumes one byte when it is any of `allowed`; "Tt " lets a lower-case t or a space separate
// date and time.
bool expect(const std::string& text, size_t& position, const char* allowed)
{
    if (position >= text.size())
        return false;
    for (const char* c = allowed; *c; ++c) {
        if (text[position] == *c) {
            ++position;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ParseDateTime(const std::string& text, std::uint64_t& seconds)
{
    size_t at = 0;
    int year, month, day, hour, minute, second;
    if (!digits(text, at, 4, year) || !expect(text, at, "-") || !digits(text, at, 2, month) ||
        !expect(text, at, "-") || !digits(text, at, 2, day) || !expect(text, at, "Tt ") ||
        !digits(text, at, 2, hour) || !expect(text, at, ":") || !digits(text, at, 2, minute) ||
        !expect(text, at, ":") || !digits(text, at, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60)  // 60: a leap second
        return false;

    // Fraction digits are skipped and never change the result; a point with no digit after it
    // fails.
    if (at < text.size() && text[at] == '.') {
        ++at;
        const size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == first)
            return false;
    }

    std::int64_t offset = 0;  // seconds east of UTC
    if (at < text.size()) {
        if (text[at] == 'Z' || text[at] == 'z') {
            ++at;
        } else if (text[at] == '+' || text[at] == '-') {
            const int sign = text[at] == '-' ? -1 : 1;
            ++at;
            int offsetHours, offsetMinutes;
            if (!digits(text, at, 2, offsetHours) || !expect(text, at, ":") || !digits(text, at, 2, offsetMinutes) ||
                offsetHours > 23 || offsetMinutes > 59)
                return false;
            // The offset is subtracted below: 01:00:00+01:00 on the first day of 1970 gives 0
            // seconds.
            offset = sign * (offsetHours * 3600 + offsetMinutes * 60);
        } else {
            return false;
        }
    }
    // Any byte after the zone, trailing spaces included, rejects the text.
    if (at != text.size())
        return false;

    // A leap second of 60 adds one more second, so 23:59:60 gives the same count as the next day's
    // 00:00:00.
    const std::int64_t total =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
        minute * 60 + second - offset;
    // Times before the epoch fail, even when only the offset moves them there; 00:00:00+00:01 on
    // the first day of 1970 gives -60.
    if (total < 0)
        return false;
    seconds = static_cast<std::uint64_t>(total);
    return true;
}

std::string FormatDateTime(std::uint64_t seconds)
{
    // Example: 86400 gives days 1, dayOfEra 135081, yearOfEra 369, dayOfYear 307, mp 10, day 2,
    // month 1 and year 1970, so "1970-01-02T00:00:00Z".
    const std::int64_t days = static_cast<std::int64_t>(seconds / 86400);
    const unsigned inDay = static_cast<unsigned>(seconds % 86400);
    // Civil date from days since 1970-01-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);

    char text[96];
    // %04lld pads to four digits; past kLastWritableSecond the year takes more digits than the
    // four the format promises.
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(year), month, day,
                  inDay / 3600, inDay / 60 % 60, inDay % 60);
    return text;
}

}  // namespace tidewire
