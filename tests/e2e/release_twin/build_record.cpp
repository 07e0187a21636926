// The build record of the release twin: the program's own record code with the texts of a
// release built from a clean tree.
#define VANTREL_VERSION "1.4.0"
#define VANTREL_COMMIT "0123456789abcdef0123456789abcdef01234567"
#define VANTREL_BUILD_DATE "2026-01-02T03:04:05Z"
#define VANTREL_DIRTY "false"
#include "version/version.cpp"  // NOLINT(bugprone-suspicious-include)
