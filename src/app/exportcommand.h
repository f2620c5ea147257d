#pragma once

#include <QStringList>

#include <map>
#include <vector>

class QCommandLineParser;

namespace brennix {

// Whether the command line (as main() receives it) asks for the export
// without a window: "--export OUT" or "--export=OUT".
bool isExportCommandLine(int argc, char **argv);

// Called before the application object exists. In the export mode the panel
// is drawn without a screen, on Qt's offscreen platform, so the mode runs
// with no display at all (a server, a cron job) and gives the same picture
// on every desktop.
void chooseExportPlatform(int argc, char **argv);

// Registers --export, --portrait, --emblem, --item and --empty.
void addExportOptions(QCommandLineParser &parser);

// The export mode, after `parser` has parsed the command line: builds the
// panel as the window builds it (never shown), puts the picture options on
// it, then for every record given as a positional argument opens the record
// as "Открыть" does and writes the panel's JPEG as "Сохранить jpg" does. A
// failed record is reported on standard error ("NAME: message") and the
// others go on; a picture option that cannot be loaded stops before anything
// is written. Returns the process's exit status: 0 when every picture was
// written, 1 otherwise.
int runExportCommand(const QCommandLineParser &parser);

// What the export mode is asked to do, the command line read.
struct ExportRequest {
    QString out; // the picture's name, or the folder of the pictures
    QStringList records;
    QString portrait; // picture files; empty: the layout's own picture
    QString emblem;
    std::map<int, QString> items; // item slot 1 ... 6 -> picture file
    std::vector<int> emptied;     // item slots emptied after the pictures are set
};

// The export mode's work for a request already read (see runExportCommand).
// The application object must exist. Returns the exit status.
int exportRecords(const ExportRequest &request);

} // namespace brennix
