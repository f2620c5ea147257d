// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace brennix {
namespace {

// From the folder of this program's executable: installed, then in the
// build tree.
const char *const kPrivateFolders[] = {"../lib/brennix/", "lib/brennix/"};

// dlerror()'s text, without the library's path when it starts with it.
QString loadFailure(const QString &path)
{
    const char *error = ::dlerror();
    QString text = error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error");
    const QString prefix = path + QStringLiteral(": ");
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
    return text;
}

} // namespace

QString privateFilePath(const QString &name)
{
    // The folder the program was started from, however its file changes later.
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    for (const char *relative : kPrivateFolders) {
        const QString candidate = programFolder + QLatin1Char('/') + QLatin1String(relative) + name;
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return QDir::cleanPath(programFolder + QLatin1Char('/') + QLatin1String(kPrivateFolders[0]) + name);
}

PrivateLibraryEntry privateLibraryEntry(const char *name, const char *entry)
{
    static std::mutex mutex;
    static std::map<std::string, PrivateLibraryEntry> loaded;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string key = std::string(name) + '\n' + entry;
    if (const auto found = loaded.find(key); found != loaded.end())
        return found->second;
    PrivateLibraryEntry result;
    result.path = privateFilePath(QString::fromUtf8(name));
    // Never closed (see the header); a second dlopen of the same file gives
    // the same handle.
    void *handle = ::dlopen(QFile::encodeName(result.path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw LibraryLoadError(
            QStringLiteral("Cannot load the library %1: %2").arg(result.path, loadFailure(result.path)));
    ::dlerror();
    result.entry = ::dlsym(handle, entry);
    if (!result.entry)
        throw LibraryLoadError(
            QStringLiteral("Cannot load the library %1: %2").arg(result.path, loadFailure(result.path)));
    loaded.emplace(key, result);
    return result;
}

LibraryLoadError mismatchedLibraryError(const QString &path)
{
    return LibraryLoadError(
        QStringLiteral("Cannot load the library %1: it was not built with this program").arg(path));
}

} // namespace brennix
