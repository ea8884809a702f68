#pragma once
// The print server's USB ids and how a device's identity text is judged against them. Plain C++
// (no Qt): the Windows backend is built from it too.
#include <string>
#include <vector>

namespace lumo {

// The USB printer gadget the print server runs.
inline constexpr const char* kVid = "0525";
inline constexpr const char* kPid = "a4a8";

// "vid_" + vid + "&pid_" + pid, as both systems spell the ids in a device's identity text.
std::string matchPattern(const std::string& vid, const std::string& pid);

// Whether identity carries pattern anywhere; case-sensitive, so "VID_0525&PID_A4A8" does not.
bool matchesPattern(const std::string& identity, const std::string& pattern);

// The first identity in list that carries pattern, or nullptr.
const std::string* firstMatch(const std::vector<std::string>& list, const std::string& pattern);

// A Windows device path as CreateFileW takes it. Device paths are ASCII; a path holding any other
// byte gives an empty result, which no open accepts.
std::wstring wideDevicePath(const std::string& devicePath);

}  // namespace lumo
