// How a load or save ended, and the reasons it gives.
#include "FileOutcome.h"

#include <cerrno>
#include <cstring>

namespace {

// Common codes get fixed wording; any other falls through to the C library's text, so no code is
// left without an answer.
QString reasonForErrno(int error)
{
    switch (error) {
    case ENOENT: return QStringLiteral("file not found");
    case EISDIR: return QStringLiteral("is a directory");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    case ENOTDIR: return QStringLiteral("a part of the path is not a folder");
    case ENOSPC: return QStringLiteral("no space left on the disk");
    case EDQUOT: return QStringLiteral("disk quota exceeded");
    case EFBIG: return QStringLiteral("file too large");
    case EROFS: return QStringLiteral("read-only file system");
    case ENAMETOOLONG: return QStringLiteral("file name too long");
    case ELOOP: return QStringLiteral("too many symbolic links");
    case EIO: return QStringLiteral("input/output error");
    default: break;
    }
    // Copied into a QString at once, as a later strerror call may overwrite its buffer.
    QString text = QString::fromLocal8Bit(std::strerror(error));
    // Matches the lower-case texts above: "Device or resource busy" becomes "device or resource
    // busy". An empty text has no first character to change.
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

// The code comes as an argument, so a caller must take errno before another call changes it.
FileOutcome FileOutcome::fromErrno(int error)
{
    return failure(reasonForErrno(error));
}
