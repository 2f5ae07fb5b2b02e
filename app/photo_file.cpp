#include "photo_file.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "photo_metadata.h"

namespace {

// Opens the file for reading and takes its status, or answers -1 with errno set. Without
// O_NONBLOCK, opening a FIFO would wait for a writer forever; the type is then checked on the
// opened descriptor, so the file cannot be swapped in between.
int OpenForReading(const QString &path, struct stat *info) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && fstat(fd, info) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// What OpenForReading's answer means for a photo: null for a regular file.
const char *Refusal(int fd, const struct stat &info) {
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return kReasonMissing;
        if (errno == EACCES || errno == EPERM) return kReasonNoPermission;
        return kReasonNotAFile;
    }
    return S_ISREG(info.st_mode) ? nullptr : kReasonNotAFile;
}

}  // namespace

const char *PhotoFileRefusal(const QString &path) {
    struct stat info {};
    const int fd = OpenForReading(path, &info);
    const char *refusal = Refusal(fd, info);
    if (fd >= 0) close(fd);
    return refusal;
}
