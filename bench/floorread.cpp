// SPDX-License-Identifier: GPL-2.0-or-later
// A floor for loading a picture in a process of its own: a Qt program that
// starts on the offscreen platform and reads the file given on the command
// line with QImageReader. Exit status 0 when it read a picture.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QImage image = reader.read();
    return image.isNull() ? 1 : 0;
}
