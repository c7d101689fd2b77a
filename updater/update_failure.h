#pragma once
// Why an update step failed. The player sees a short Russian text chosen by the kind; the detail
// names what failed in technical terms, for the log and the crash report.
#include <string>
#include <string_view>

namespace pelmoran::updater {

struct UpdateFailure {
  enum class Kind {
    Setup,          // this build's key, version or endpoint cannot be used
    Insecure,       // an address the updater may not speak to
    Unreachable,    // the update server could not be reached or did not answer in time
    ServerError,    // it answered with an error status
    BadAnswer,      // it answered something that is not an offer
    Signature,      // the signature does not vouch for the offer or the package
    NotOffered,     // no such update was offered
    Busy,           // another download or install runs
    NotDownloaded,  // install before the download
    Download,       // the package could not be fetched
    TooLarge,       // the package is larger than any launcher
    Disk,           // the package could not be kept or read back
    Replace,        // the program file could not be replaced
    ReadOnly,       // the program's folder cannot be written: the system installed it
    Held,           // the program file itself may not be replaced: immutable, or another user's in a shared folder
    SystemManaged,  // the system's packages bring updates: the program is not the user's to replace, or the build says
                    // so
    Internal,       // anything unforeseen
  };
  Kind kind = Kind::Internal;
  std::string detail;
};

// The player's text for a failure of this kind.
std::string_view failure_text(UpdateFailure::Kind kind);

}  // namespace pelmoran::updater
