// Whether a path names a photo file that can be read, told before its bytes are looked at.
#pragma once

#include <QString>

// Why the file at path cannot be read as a photo file, before its bytes are looked at: it does
// not exist, it may not be read, or it is not a regular file. Null when it can be opened.
const char *PhotoFileRefusal(const QString &path);
