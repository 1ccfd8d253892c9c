/* The structured exceptions that the exported VqString entry points raise when
 * a member fails. Plain C, for callers built with a Microsoft-ABI compiler:
 *
 *     __try {
 *         s.FormatMessageA(format, name);
 *     } __except (GetExceptionCode() == VQSTRING_FAILURE_FORMAT_MESSAGE
 *                     ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH) {
 *         ... the string holds what it held before ...
 *     }
 *
 * Each is raised with RaiseException, non-continuable and without parameters.
 * The codes have the customer bit (0x20000000) and the error severity set, so
 * they never collide with the system's own codes. */
#ifndef ORVANE_STRINGS_VQSTRINGFAILURES_H
#define ORVANE_STRINGS_VQSTRINGFAILURES_H

/* An allocation failed (or a length would pass the largest length). */
#define VQSTRING_FAILURE_NO_MEMORY 0xE0F50001UL
/* FormatMessageA: the platform's message formatter failed. */
#define VQSTRING_FAILURE_FORMAT_MESSAGE 0xE0F50002UL
/* Any other C++ exception (none is thrown today). */
#define VQSTRING_FAILURE_OTHER 0xE0F500FFUL

#endif
