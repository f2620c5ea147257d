// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/exportcommand.h"

#include "app/errorbox.h"
#include "base/exception.h"
#include "base/outsidetext.h"
#include "decoding/decoderlauncher.h"
#include "export/batchexport.h"
#include "export/captureobjects.h"
#include "panel/imagecontrol.h"
#include "panel/panelwidget.h"
#include "panel/pictureslots.h"
#include "panel/recordcommands.h"
#include "panel/tablerowloader.h"
#include "record/datatable.h"
#include "record/recordfile.h"
#include "record/tablereaders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

namespace brennix {
namespace {

// One line on standard error. Messages repeat cells, names and readers'
// messages from outside: nothing in them may steer the terminal.
void printError(const QString &line)
{
    std::fputs((escapeOutsideText(line) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// A failure as the command line reports it: the file that failed (the one
// the failure names, else `file`), the message, and the system's reason
// where known: "o.jpg: Stream write error (No space left on device)".
// Without a reason the message reads as the error box shows it.
QString commandLineMessage(const QString &file, const Exception &e)
{
    const QString name = e.fileName().isEmpty() ? file : e.fileName();
    if (e.reason().isEmpty())
        return QStringLiteral("%1: %2").arg(name, errorBoxText(e.message()));
    return QStringLiteral("%1: %2 (%3)").arg(name, e.message(), e.reason());
}

// An OUT named like a record file: most likely OUT and RECORD were given
// the wrong way round, and the record would be replaced by a picture. One
// line, or an empty text. A folder of that name takes pictures as any does.
QString recordNamedOutProblem(const QString &out)
{
    if (!out.endsWith(QLatin1String(".BX"), Qt::CaseInsensitive) || QFileInfo(out).isDir())
        return {};
    return QStringLiteral("%1: OUT names a record file (.BX), which a picture would replace; were OUT and "
                          "RECORD swapped? The picture comes first: --export PICTURE RECORD...")
        .arg(out);
}

// The files an export reads, by device and inode, each with its name as
// given and what it is to the run ("record", "table", "picture").
class RunInputs {
public:
    void add(const QString &name, const QString &kind)
    {
        struct stat st {};
        if (!name.isEmpty() && ::stat(QFile::encodeName(name).constData(), &st) == 0)
            inputs_.emplace(std::pair(st.st_dev, st.st_ino), std::pair(name, kind));
    }
    void addPictureOptions(const ExportRequest &request)
    {
        add(request.portrait, QStringLiteral("picture"));
        add(request.emblem, QStringLiteral("picture"));
        for (const auto &[n, file] : request.items)
            add(file, QStringLiteral("picture"));
    }
    // The line that refuses the run when a picture it would write is one of
    // its inputs, under whatever name; empty when none is.
    QString overwriteProblem(const ExportPlan &plan) const
    {
        // A folder still to be made holds nothing to write over.
        if (inputs_.empty() || (!plan.folder.isEmpty() && !QFileInfo(plan.folder).isDir()))
            return {};
        for (const ExportTarget &target : plan.targets) {
            if (!target.problem.isEmpty() || target.sameAs >= 0)
                continue;
            struct stat st {};
            if (::stat(QFile::encodeName(target.picture).constData(), &st) != 0)
                continue;
            const auto found = inputs_.find(std::pair(st.st_dev, st.st_ino));
            if (found != inputs_.end())
                return QStringLiteral("%1: the export would write over its own %2 %3; nothing was written.")
                    .arg(target.picture, found->second.second, found->second.first);
        }
        return {};
    }

private:
    std::map<std::pair<dev_t, ino_t>, std::pair<QString, QString>> inputs_;
};

// Puts the pictures on the panel through the slots' own functions. A file
// that does not load ends the command; its message is printed.
bool applyPictureOptions(PanelParts &c, const ExportRequest &options)
{
    QString current;
    try {
        if (!options.portrait.isEmpty())
            replacePictureFromFile(c.portrait, current = options.portrait);
        if (!options.emblem.isEmpty())
            replacePictureFromFile(c.emblem, current = options.emblem);
        for (const auto &[n, file] : options.items)
            clickItemSlot(itemSlotInReadingOrder(c, n), current = file);
    } catch (const Exception &e) {
        printError(commandLineMessage(current, e));
        return false;
    }
    // After the pictures, as a remove button pressed after choosing one.
    for (int n : options.emptied)
        removeItem(itemSlotInReadingOrder(c, n));
    return true;
}

// The width of standard error's terminal in columns; 80 when it tells none.
int terminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Standard error is a terminal: progress is shown on one line, rewritten.
// The line is kept shorter than the terminal is wide (asked again for every
// record, as the terminal may be resized): a line that wrapped would leave
// its first rows behind when it is rewritten.
class Progress {
public:
    explicit Progress(bool shown) : shown_(shown) {}
    ~Progress() { clear(); }
    void show(int done, int total, const QString &record)
    {
        if (!shown_)
            return;
        const QString line = progressLine(done, total, escapeOutsideText(record), terminalColumns() - 1);
        std::fputs(QStringLiteral("\r\033[K%1").arg(line).toLocal8Bit(), stderr);
        std::fflush(stderr);
        onLine_ = true;
    }
    void clear()
    {
        if (!onLine_)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        onLine_ = false;
    }

private:
    // The terminal cells a character takes; one where the C library's locale
    // does not know the character.
    static int cellWidth(uint c)
    {
        const int w = ::wcwidth(wchar_t(c));
        return w >= 0 ? w : (c < 0x20 ? 0 : 1);
    }

    // "3/10 party/hero.BX", cut to `width` terminal cells: the record's name
    // loses its beginning first ("3/10 …hero.BX"), then the count its end.
    static QString progressLine(int done, int total, const QString &record, int width)
    {
        const QString count = QStringLiteral("%1/%2 ").arg(done + 1).arg(total);
        const QList<uint> name = record.toUcs4();
        auto cells = [](const QList<uint> &text) {
            int n = 0;
            for (uint c : text)
                n += cellWidth(c);
            return n;
        };
        const int room = width - int(count.size());
        if (cells(name) <= room)
            return count + record;
        if (room < 2)
            return count.left(std::max(0, width));
        // The tail that fits after the ellipsis.
        QList<uint> tail;
        int used = 1;
        for (qsizetype i = name.size() - 1; i >= 0; --i) {
            const int w = cellWidth(name[i]);
            if (used + w > room)
                break;
            used += w;
            tail.prepend(name[i]);
        }
        return count + QChar(0x2026) +
               QString::fromUcs4(reinterpret_cast<const char32_t *>(tail.constData()), tail.size());
    }

    bool shown_;
    bool onLine_ = false;
};

// The sheet --sheet names: a sheet of that name, or, for a number, the
// sheet it counts from 1; none is the first sheet that is not hidden.
SheetChoice sheetChoice(const QString &text)
{
    bool number = !text.isEmpty() && text.size() <= 6;
    for (const QChar c : text)
        number = number && c >= u'0' && c <= u'9';
    return {text, number ? text.toInt() : 0};
}

} // namespace

void useExportPlatform()
{
    // The offscreen platform whatever the session: the picture then does not
    // depend on the desktop's scaling or font settings, and it draws the
    // panel as the window's platform does (same fonts, same raster engine).
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The panel both forms export from: the window's panel, built from the same
// tables with the same look, alone and never shown, with the picture options
// on it. A value the program puts into a field shows its beginning (the
// caret goes to the start), so a record drawn after others is drawn as it
// would be alone, and as the window shows it. Nothing here gives a field the
// focus or selects its text, so no caret or selection shows, as in the
// window after a click on "Сохранить jpg".
class ExportPanel {
public:
    ExportPanel()
    {
        // Nothing of this mode may wait for a click: a failure that would
        // open the error box is printed instead.
        setErrorPresenter([](const QString &, const QString &text) { printError(text); });
        // Under a file-size limit (ulimit -f) a write past it fails with its
        // message instead of ending the program unannounced.
        std::signal(SIGXFSZ, SIG_IGN);
        // No window waits here: a record read from a pipe takes as long as
        // its writer does.
        setRecordFileWaitLimit(-1);
        initCaptureObjects();
        panel_.emplace();
    }
    PanelParts &controls() { return panel_->parts(); }
    // Puts the picture options on the panel; false when one did not load.
    bool prepare(const ExportRequest &request) { return applyPictureOptions(controls(), request); }
    // Runs the batch with `load` putting each target on the panel.
    int run(const ExportPlan &plan, std::function<void(const ExportTarget &)> load)
    {
        Progress progress(plan.targets.size() > 1 && isatty(STDERR_FILENO));
        BatchExportSteps steps;
        steps.loadRecord = std::move(load);
        steps.reportFailure = [&progress](const QString &record, const Exception &failure) {
            progress.clear();
            printError(commandLineMessage(record, failure));
        };
        steps.reportProgress = [&progress](int done, int total, const QString &record) {
            progress.show(done, total, record);
        };
        return exportBatch(plan, controls().background, steps) == 0 ? 0 : 1;
    }

private:
    std::optional<PanelWidget> panel_;
};

int exportRecords(const ExportRequest &request)
{
    if (const QString problem = recordNamedOutProblem(request.out); !problem.isEmpty()) {
        printError(problem);
        return 2;
    }
    if (!request.table.isEmpty())
        return exportTable(request);
    const ExportPlan plan = planExport(request.out, request.records, request.format);
    RunInputs inputs;
    for (const QString &record : request.records)
        inputs.add(record, QStringLiteral("record"));
    inputs.addPictureOptions(request);
    if (const QString problem = inputs.overwriteProblem(plan); !problem.isEmpty()) {
        printError(problem);
        return 2;
    }
    ExportPanel panel;
    if (!panel.prepare(request))
        return 1;
    PanelParts &c = panel.controls();
    return panel.run(plan,
                     [&c](const ExportTarget &target) { loadRecordFile(target.record, c.memo, c.fields); });
}

int exportTable(const ExportRequest &request)
{
    // The whole table is read and its header checked before the panel is
    // built or anything is written.
    DataTable table;
    try {
        table = readTable(request.table, sheetChoice(request.sheet));
    } catch (const TableHeaderError &e) {
        printError(QStringLiteral("%1: %2").arg(request.table, e.message()));
        return 2;
    } catch (const Exception &e) {
        printError(commandLineMessage(request.table, e));
        return 1;
    }
    for (const QString &warning : table.warnings())
        printError(QStringLiteral("%1: %2").arg(request.table, warning));
    // With --rows, only the rows asked for; without a "file" column they
    // keep the numbers they have in the whole table, so a re-export writes
    // the pictures it wrote before.
    std::vector<std::size_t> chosen;
    for (std::size_t k = 0; k < table.rows().size(); ++k) {
        const qint64 line = table.rows()[k].line;
        if (request.rowsFrom <= 0 || (line >= request.rowsFrom && line <= request.rowsTo))
            chosen.push_back(k);
    }
    if (chosen.empty() && request.rowsFrom > 0) {
        printError(QStringLiteral("%1: no row of the table is in --rows %2-%3.")
                       .arg(request.table)
                       .arg(request.rowsFrom)
                       .arg(request.rowsTo));
        return 2;
    }
    QStringList labels;
    std::optional<QStringList> names;
    if (table.hasFileColumn() || request.rowsFrom > 0)
        names.emplace();
    const int width = int(QString::number(table.rows().size()).size());
    for (std::size_t k : chosen) {
        const DataTableRow &row = table.rows()[k];
        labels << QStringLiteral("%1:%2").arg(request.table).arg(row.line);
        if (names)
            *names << (table.hasFileColumn()
                           ? row.file()
                           : QStringLiteral("%1").arg(qulonglong(k + 1), width, 10, QLatin1Char('0')));
    }
    const ExportPlan plan = planTableExport(request.out, labels, names, request.format);
    const QString tableFolder = QFileInfo(outsideFilePath(request.table, QDir::currentPath())).absolutePath();
    RunInputs inputs;
    inputs.add(request.table, QStringLiteral("table"));
    inputs.addPictureOptions(request);
    std::vector<DataTableRow> rows;
    rows.reserve(chosen.size());
    for (std::size_t k : chosen)
        rows.push_back(table.rows()[k]);
    // Each picture cell once, a file name relative to the table's folder.
    std::set<QString> cells;
    for (const DataTableRow &row : rows) {
        cells.insert(row.portrait());
        cells.insert(row.emblem());
        for (int k = 0; k < kTableItemCount; ++k)
            cells.insert(row.item(k));
    }
    bool pictures = false;
    for (const QString &cell : cells)
        if (!cell.isEmpty() && cell != QLatin1String("-")) {
            inputs.add(outsideFilePath(cell, tableFolder), QStringLiteral("picture"));
            pictures = true;
        }
    // The decoder server starts on the other core while the checks run and
    // the panel is built, rather than while the first row waits for it.
    if (pictures)
        DecoderLauncher::standard().prepareServer();
    if (const QString problem = inputs.overwriteProblem(plan); !problem.isEmpty()) {
        printError(problem);
        return 2;
    }
    ExportPanel panel;
    if (!panel.prepare(request))
        return 1;
    TableRowLoader loader(panel.controls(), tableFolder);
    return panel.run(plan, [&](const ExportTarget &target) {
        // This row's pictures and the next rows' decode side by side, and
        // while this row is drawn.
        loader.prepareAhead(rows, std::size_t(target.row));
        loader.load(rows[std::size_t(target.row)]);
    });
}

} // namespace brennix
