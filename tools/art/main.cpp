// SPDX-License-Identifier: GPL-2.0-or-later
// Draws every picture the panel carries and writes them, in their stored
// formats, into the folder named on the command line (normally assets/).

#include "background.h"
#include "base/exception.h"
#include "base/filewrite.h"
#include "bmpwriter.h"
#include "icowriter.h"
#include "jpegwriter.h"
#include "pictures.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

namespace {

bool writeFile(const QDir &folder, const QString &name, const QByteArray &bytes)
{
    try {
        brennix::writeWholeFile(folder.filePath(name), bytes);
    } catch (const brennix::Exception &e) {
        std::fprintf(stderr, "brennix-art: %s\n", e.what());
        return false;
    }
    std::printf("%s: %lld bytes\n", qPrintable(name), static_cast<long long>(bytes.size()));
    return true;
}

QByteArray discIcon()
{
    using brennix::art::drawDisc;
    std::vector<brennix::art::IconImage> images;
    for (int bits : {4, 8})
        for (int size : {48, 32, 24, 16})
            images.push_back({drawDisc(size), bits});
    for (int size : {128, 48, 32, 24, 16})
        images.push_back({drawDisc(size), 32});
    return brennix::art::encodeIco(images);
}

// The application icon for the desktop's icon theme: one PNG per size, drawn
// like the window icon's images at that size.
QByteArray discPng(int size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    brennix::art::drawDisc(size).convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: brennix-art <assets folder> [preview.png]\n");
        return 2;
    }
    const QDir folder(args.at(1));
    if (!folder.exists()) {
        std::fprintf(stderr, "brennix-art: no folder %s\n", qPrintable(args.at(1)));
        return 2;
    }
    using namespace brennix::art;
    const QImage background = drawBackground();
    bool ok = writeFile(folder, QStringLiteral("background.jpg"), encodeJpeg(background, 94));
    ok = writeFile(folder, QStringLiteral("portrait.bmp"), encodeBmp24(drawPortrait())) && ok;
    ok = writeFile(folder, QStringLiteral("emblem.bmp"), encodeBmp8(drawEmblem())) && ok;
    ok = writeFile(folder, QStringLiteral("item.bmp"), encodeBmp24(drawItemIcon())) && ok;
    ok = writeFile(folder, QStringLiteral("emptycell.bmp"), encodeBmp24(drawEmptyCell())) && ok;
    ok = writeFile(folder, QStringLiteral("remove.bmp"), encodeBmp24(drawRemoveGlyph())) && ok;
    ok = writeFile(folder, QStringLiteral("brennix.ico"), discIcon()) && ok;
    if (!folder.mkpath(QStringLiteral("icons"))) {
        std::fprintf(stderr, "brennix-art: cannot make %s\n",
                     qPrintable(folder.filePath(QStringLiteral("icons"))));
        return 1;
    }
    for (int size : {16, 24, 32, 48, 128})
        ok = writeFile(folder, QStringLiteral("icons/%1.png").arg(size), discPng(size)) && ok;
    // An optional lossless copy of the background, for looking at the art.
    if (args.size() == 3)
        ok = background.save(args.at(2), "PNG") && ok;
    return ok ? 0 : 1;
}
