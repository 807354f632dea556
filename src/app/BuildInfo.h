#pragma once

namespace framewell::build {

// Short source revision this build was made from (also carried by diagnostic reports).
extern const char* const buildCommitID;
// Revision, branch and configuration as blank-separated words; no "]" or line break.
extern const char* const buildStamp;
// The application's version ("0.1.0").
extern const char* const appVersion;

}  // namespace framewell::build
