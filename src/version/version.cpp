/*
 * Assembles the record of the running build from preprocessor macros and the compiler's own
 * predefined ones, so nothing is looked up at run time. The build may define the VANTREL_ macros
 * as string literals; those it leaves out get the defaults below. Current joins them with the
 * target names and passes the dirty text through parseDirty.
 */
#include "version/version.h"

#include <algorithm>
#include <cctype>

#ifndef VANTREL_VERSION
#define VANTREL_VERSION "dev"
#endif
#ifndef VANTREL_COMMIT
#define VANTREL_COMMIT ""
#endif
#ifndef VANTREL_BUILD_DATE
#define VANTREL_BUILD_DATE ""
#endif
#ifndef VANTREL_DIRTY
#define VANTREL_DIRTY ""
#endif

namespace vantrel::version {

std::optional<bool> parseDirty(const std::string& text) {
  std::string lower = text;
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

const char* targetOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "unknown";
#endif
}

const char* targetArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

Info Current() {
  Info info;
  info.Version = VANTREL_VERSION;
  info.Commit = VANTREL_COMMIT;
  info.BuildDate = VANTREL_BUILD_DATE;
  info.Platform = std::string(targetOS()) + "/" + targetArch();
  info.Dirty = parseDirty(VANTREL_DIRTY);
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested before g++.
  info.ToolchainVersion = "clang " __clang_version__;
#elif defined(__GNUC__)
  info.ToolchainVersion = "g++ " __VERSION__;
#else
  info.ToolchainVersion = "unknown";
#endif
  return info;
}

}  // namespace vantrel::version
