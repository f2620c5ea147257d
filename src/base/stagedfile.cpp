// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/stagedfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace brennix {

// A staged file is owned through its two descriptors: a move hands them over and leaves -1 behind,
// so discard(), which also runs on destruction, releases each just once.
StagedFile::~StagedFile()
{
    discard();
}

// The members start at their defaults (-1, empty), so the discard() inside the assignment finds
// nothing to release.
StagedFile::StagedFile(StagedFile &&other) noexcept
{
    *this = std::move(other);
}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept
{
    if (this == &other)
        return *this;
    discard();
    fileName = std::move(other.fileName);
    target = std::move(other.target);
    base = std::move(other.base);
    temporary = std::move(other.temporary);
    bytes = std::move(other.bytes);
    old = other.old;
    folderFd = std::exchange(other.folderFd, -1);
    fileFd = std::exchange(other.fileFd, -1);
    other.temporary.clear();
    other.old.reset();
    return *this;
}

void StagedFile::discard()
{
    if (fileFd >= 0)
        ::close(std::exchange(fileFd, -1));
    if (folderFd >= 0) {
        // The name is looked up through folderFd, so it must go before that descriptor is closed.
        if (!temporary.isEmpty())
            ::unlinkat(folderFd, temporary.constData(), 0);
        ::close(std::exchange(folderFd, -1));
    }
    temporary.clear();
}

} // namespace brennix
