// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace brennix {

// A new file that holds all of its bytes but has not been given its name:
// an unnamed file (O_TMPFILE), or a hidden temporary file beside the name.
// writeWholeFile makes one for every plain file it replaces or creates;
// stageWholeFile hands it to the caller, who syncs many at once and then
// names them (commitStagedFile). Dropped before it is named, it goes
// without a trace: an unnamed file vanishes, a temporary one is removed.
// Its members are the writer's (base/filewrite.cpp); others only hold it,
// move it and ask whether it holds a file.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Whether it holds a file still to be named.
    bool holdsFile() const { return fileFd >= 0; }
    // Closes the file and removes its temporary name, if it has one.
    void discard();

    QString fileName;               // the name as the caller gave it, for messages
    QString target;                 // the name the file is to take (links followed)
    QByteArray base;                // its last part, in the folder
    QByteArray temporary;           // the hidden name, empty while the file has none
    QByteArray bytes;               // what it holds (written again should naming fail)
    std::optional<struct stat> old; // the file it replaces, if any
    int folderFd = -1;              // the folder it goes into
    int fileFd = -1;                // the new file, open for writing
};

} // namespace brennix
