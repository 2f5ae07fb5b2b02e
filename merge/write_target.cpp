/*
 * Works out which file a write through a temporary name will replace. It follows symbolic links
 * from the given path until it reaches a non-link or a name that does not exist yet, reading each
 * relative link from the folder that holds that link. ResolveWriteTarget then runs its checks on
 * that resolved name: a folder or other non-regular file, another user's file kept by a sticky
 * folder, and a path whose temporary name would be too long. The checks and the later temporary
 * therefore all use the same resolved name.
 */
#include "write_target.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tonefold {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one path
constexpr char kTemporarySuffix[] = ".tmp-XXXXXX";

std::string CannotBeWritten(int error) {
    return std::string("cannot be written: ") + std::strerror(error);
}

// The path of name as seen from the folder holding the link at linkPath.
std::string BesideLink(const std::string &linkPath, const std::string &name) {
    // An absolute link text replaces the whole path. A relative one keeps the link's folder:
    // "a/b/l" with "x" gives "a/b/x", while a bare "l" with "x" gives "x".
    if (!name.empty() && name[0] == '/') return name;
    const size_t slash = linkPath.find_last_of('/');
    if (slash == std::string::npos) return name;
    return linkPath.substr(0, slash + 1) + name;
}

bool ReadLink(const std::string &path, std::string *text, int *error) {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink does not add a terminating NUL, and a result that fills the whole buffer may be cut
    // short, so that case counts as ENAMETOOLONG.
    if (length < 0 || static_cast<size_t>(length) >= buffer.size()) {
        *error = length < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    text->assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

}  // namespace

bool FollowLinks(const std::string &path, std::string *target, std::string *reason) {
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) break;  // a new file, or a dangling link's target
            *reason = CannotBeWritten(errno);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) break;
        std::string next;
        int error = 0;
        // Links 0 through 39 are followed, so a 41st link in the chain fails with ELOOP.
        if (links == kMaxLinks) error = ELOOP;
        if (error != 0 || !ReadLink(current, &next, &error)) {
            *reason = CannotBeWritten(error);
            return false;
        }
        current = BesideLink(current, next);
    }
    *target = current;
    return true;
}

bool ResolveWriteTarget(const std::string &path, std::string *target, std::string *reason) {
    std::string resolved;
    if (!FollowLinks(path, &resolved, reason)) return false;
    // The link's own name is the one the user gave; the file it leads to is named too.
    const std::string subject = resolved == path ? "" : "leads to " + resolved + ", which ";
    struct stat info {};
    // A failed lstat means the file does not exist yet, and a write may create it.
    if (lstat(resolved.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode)
                      ? (subject.empty() ? "cannot be written: it is a folder"
                                         : subject + "is a folder")
                      : (subject.empty() ? "is not a regular file"
                                         : subject + "is not a regular file");
        return false;
    }
    if (StickyFolderKeepsFile(resolved)) {
        *reason = subject + "cannot be replaced: it is another user's file in a folder where "
                            "only its owner may replace it";
        return false;
    }
    if (TemporaryPatternFor(resolved).empty()) {
        *reason = CannotBeWritten(ENAMETOOLONG);
        return false;
    }
    *target = resolved;
    return true;
}

bool StickyFolderKeepsFile(const struct stat &folder, const struct stat &file, uid_t user) {
    // The kernel's rule for renaming over a file in a sticky folder; root has CAP_FOWNER.
    if (user == 0 || (folder.st_mode & S_ISVTX) == 0) return false;
    // With user 1000, a file owned by 1001 and a sticky folder owned by 0, this returns true.
    return file.st_uid != user && folder.st_uid != user;
}

bool StickyFolderKeepsFile(const std::string &path) {
    struct stat file {};
    if (lstat(path.c_str(), &file) != 0) return false;
    const size_t slash = path.find_last_of('/');
    const std::string folderPath =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat folder {};
    if (stat(folderPath.c_str(), &folder) != 0) return false;
    return StickyFolderKeepsFile(folder, file, geteuid());
}

std::string TemporaryPatternFor(const std::string &target) {
    const size_t slash = target.find_last_of('/');
    const std::string prefix = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    long nameMax = pathconf(prefix.empty() ? "." : prefix.c_str(), _PC_NAME_MAX);
    // A limit that is unknown or an error from pathconf falls back to NAME_MAX.
    if (nameMax <= 0) nameMax = NAME_MAX;
    const size_t suffixLength = sizeof kTemporarySuffix - 1;
    // The suffix is 11 bytes. With a limit of 255, a 250-byte name is cut to 244 bytes, then
    // shortened further while the byte at the cut has the 10xxxxxx pattern of a UTF-8 continuation
    // byte.
    if (name.size() + suffixLength > static_cast<size_t>(nameMax)) {
        // Cut at a character's start, so a UTF-8 name stays readable in a listing.
        size_t keep = static_cast<size_t>(nameMax) > suffixLength ? nameMax - suffixLength : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    std::string pattern = prefix + name + kTemporarySuffix;
    // PATH_MAX counts the terminating NUL, so the pattern must stay below it.
    if (pattern.size() >= PATH_MAX) return "";
    return pattern;
}

}  // namespace tonefold
