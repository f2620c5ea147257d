// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "base/exception.h"

#include <QString>

namespace brennix {

// The program's private files: its decoder programs and the libraries that
// only some of its paths need (tables, PNG pictures). They are in
// lib/brennix/ beside the program's folder once installed (../lib/brennix/
// from bin/), and in lib/brennix/ under the program's folder in the build
// tree.

// The private file `name`, found from the folder of this program's
// executable: installed, then in the build tree. The installed place when
// neither holds it.
QString privateFilePath(const QString &name);

// A private library that cannot be loaded, or is not the one this program
// was built with. Its message names the library and says why ("Cannot load
// the library /usr/lib/brennix/libbrennix-tables.so: libzip.so.5: cannot
// open shared object file: No such file or directory").
class LibraryLoadError : public Exception {
public:
    using Exception::Exception;
};

// A private library loaded, and the one function it gives.
struct PrivateLibraryEntry {
    QString path;
    void *entry = nullptr;
};

// Loads the private library `name` (dlopen, symbols bound at once and kept
// to it) the first time it is asked for, and finds its function `entry`.
// Thread-safe. A library once loaded stays loaded for the program's life:
// what it handed out (texts, exceptions) may point into it. Throws
// LibraryLoadError when it cannot be loaded or has no `entry`; it is tried
// again on the next call.
PrivateLibraryEntry privateLibraryEntry(const char *name, const char *entry);

// The LibraryLoadError for the library at `path` that loaded but is not the
// one this program was built with.
LibraryLoadError mismatchedLibraryError(const QString &path);

} // namespace brennix
