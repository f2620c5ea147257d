// SPDX-License-Identifier: GPL-2.0-or-later
// The floor the program's start is measured against: a bare QMainWindow of
// the size given on the command line, shown, and nothing else.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (argc >= 3)
        window.resize(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
    window.show();
    return QApplication::exec();
}
