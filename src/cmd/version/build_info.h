// Values fixed when the program is built; defined in a source file generated at build time.
#pragma once

namespace cmd::build_info {
extern const char* const kVersion;
extern const char* const kCommit;
extern const char* const kBuildID;
extern const char* const kBuildTime;
extern const char* const kCompiler;
}  // namespace cmd::build_info
