#pragma once
#include <string>
#include <string_view>

namespace quarvel {

// The host's time zone for meeting requests. Graph wants the Windows key name
// ("W. Europe Standard Time"), Zoom the IANA name; Linux knows the IANA name
// ($TZ, the /etc/localtime link, /etc/timezone, ICU's host zone) and ICU maps
// between the two. Without ICU a fixed table of eight zones serves.

struct TZoneMap {
    const char* Win;
    const char* Iana;
};
inline constexpr TZoneMap kZoneMap[] = {
    {"W. Europe Standard Time", "Europe/Berlin"},     {"Central Europe Standard Time", "Europe/Budapest"},
    {"Central European Standard Time", "Europe/Warsaw"}, {"Romance Standard Time", "Europe/Paris"},
    {"GMT Standard Time", "Europe/London"},           {"GTB Standard Time", "Europe/Bucharest"},
    {"E. Europe Standard Time", "Europe/Chisinau"},   {"UTC", "UTC"},
};

std::string HostIanaZone();                          // empty when the host cannot tell
std::string WindowsTimeZoneKey();                    // the host zone's Windows key name, empty when unknown
std::string WindowsToIanaZone(std::string_view windowsKey);  // empty when unknown
std::string CurrentIanaTimeZone();                   // WindowsToIanaZone(WindowsTimeZoneKey())

// Test switch: false runs the mappings as on a system without ICU.
void SetZoneIcuEnabled(bool enabled);

}  // namespace quarvel
