// The fixed-form local time text, built by hand so that the names are English whatever
// the locale and the year may have any number of digits.

#include "platform/Clock.h"

#include "platform/Format.h"

const wchar_t* VeskMonthName(int nMonth) {
    static const wchar_t* const s_apszMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                                  L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    return s_apszMonths[((nMonth % 12) + 12) % 12];
}

void VeskFormatFixedTime(int nWeekday, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                         long long nYear, wchar_t* pszBuffer, int nCapacity) {
    static const wchar_t* const s_apszDays[] = {L"Sun", L"Mon", L"Tue", L"Wed",
                                                L"Thu", L"Fri", L"Sat"};
    VeskFormat(pszBuffer, nCapacity, L"%s %s %02d %02d:%02d:%02d %lld\n",
               s_apszDays[((nWeekday % 7) + 7) % 7], VeskMonthName(nMonth), nDay, nHour, nMinute,
               nSecond, nYear);
}
