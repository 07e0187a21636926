#pragma once
// The program's exit codes. Every layer that gives an error its exit code names it from here.

namespace vantrel::exitcode {

// clang-format off
inline constexpr int OK              = 0;
inline constexpr int DoctorFailed    = 1;
inline constexpr int Usage           = 2;
inline constexpr int Authentication  = 3;
inline constexpr int Authorization   = 4;
inline constexpr int NotFound        = 5;
inline constexpr int Conflict        = 6;
inline constexpr int Validation      = 7;
inline constexpr int Retryable       = 8;
inline constexpr int Network         = 9;
inline constexpr int UnknownOutcome  = 10;
inline constexpr int Partial         = 11;
inline constexpr int Config          = 12;
inline constexpr int Compatibility   = 13;
inline constexpr int UpdateAvailable = 14;
inline constexpr int Internal        = 70;
// Windows only: started from the graphical shell, in a console of its own that closes at exit.
inline constexpr int NoConsole       = 1;
// clang-format on

}  // namespace vantrel::exitcode
