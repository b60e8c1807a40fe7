/*
 * Turns the current local time into a stamp of the form year/month/day hour:minute followed by the
 * seconds and "s".
 */
#include "app/run_stamp.h"

#include <string>

namespace ql {

Text FormatRunStamp(const std::tm& t) {
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets. No field is padded: minute 5
    // prints as 5.
    std::string s = std::to_string(t.tm_year + 1900) + "/" + std::to_string(t.tm_mon + 1) + "/" +
                    std::to_string(t.tm_mday) + " " + std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + " " +
                    std::to_string(t.tm_sec) + "s";
    return Text(s);
}

Text CurrentRunStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatRunStamp(local);
}

}  // namespace ql
