// SPDX-License-Identifier: MIT
#pragma once
// TDateTime: days since 1899-12-30 as a double; the fraction is the time of day. Local time.
#include <optional>
#include <string>
#include <string_view>

namespace cmp {

using TDateTime = double;

TDateTime Now();
TDateTime Date();  // today, time part zero
TDateTime Time();  // now, date part zero

TDateTime EncodeDate(int year, int month, int day);  // raises EConvertError when invalid
TDateTime EncodeTime(int hour, int min, int sec, int msec = 0);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

std::string DateToIso(TDateTime dt);      // YYYY-MM-DD
std::string TimeToIso(TDateTime dt);      // HH:MM:SS, with .mmm when not whole seconds
std::string DateTimeToIso(TDateTime dt);  // YYYY-MM-DDTHH:MM:SS[.mmm]
// Accepts a date, a time, or both separated by 'T' or a blank; nullopt when malformed.
std::optional<TDateTime> IsoToDateTime(std::string_view s);

}  // namespace cmp
