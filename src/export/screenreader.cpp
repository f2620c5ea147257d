// SPDX-License-Identifier: GPL-2.0-or-later
#include "export/screenreader.h"

#include "export/x11screenreader.h"

namespace brennix {
namespace {

// Keeps one screen reader per process, chosen on first use: X11 if available, else one whose empty
// rectangle makes captureScreenRegion() return false, so the panel is rendered instead.
class UnreadableScreen : public ScreenReader {
public:
    QRect screenRect() override { return {}; }
    QImage read(const QRect &) override { return {}; }
};

std::unique_ptr<ScreenReader> &processReader()
{
    static std::unique_ptr<ScreenReader> reader;
    return reader;
}

} // namespace

ScreenReader &screenReader()
{
    std::unique_ptr<ScreenReader> &reader = processReader();
    if (!reader) {
        reader = X11ScreenReader::forApplication();
        if (!reader)
            reader = std::make_unique<UnreadableScreen>();
    }
    return *reader;
}

void setScreenReader(std::unique_ptr<ScreenReader> reader)
{
    // The previous reader is destroyed here, which ends the validity of references screenReader()
    // returned earlier.
    processReader() = std::move(reader);
}

} // namespace brennix
