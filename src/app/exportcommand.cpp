// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/exportcommand.h"

#include "app/errorbox.h"
#include "app/tform1.h"
#include "base/exception.h"
#include "export/batchexport.h"
#include "export/captureobjects.h"
#include "panel/imagecontrol.h"
#include "panel/pictureslots.h"
#include "panel/recordcommands.h"
#include "panel/tablerowloader.h"
#include "record/datatable.h"
#include "record/recordfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

namespace brennix {
namespace {

const QString kExport = QStringLiteral("export");
const QString kPortrait = QStringLiteral("portrait");
const QString kEmblem = QStringLiteral("emblem");
const QString kItem = QStringLiteral("item");
const QString kEmpty = QStringLiteral("empty");
const QString kTable = QStringLiteral("table");
const QString kFormat = QStringLiteral("format");

void printError(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// An item slot number, 1 ... 6; nothing when `text` is not one.
std::optional<int> itemSlot(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > kItemSlotCount)
        return std::nullopt;
    return n;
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

// Puts the pictures on the panel through the slots' own functions. A file
// that does not load ends the command; its message is printed.
bool applyPictureOptions(PanelControls &c, const ExportRequest &options)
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

// A field keeps how far its text was scrolled from one drawing to the next,
// and the window draws a freshly opened record's fields from the unscrolled
// position that its short default texts left. A field whose text did not fit
// (and so may have been scrolled) is therefore drawn once empty, which
// brings it back; a text that fits always leaves it unscrolled.
void unscrollFields(const FieldControls &fields)
{
    // The text's room: the field less the style's 2-pixel frame and the
    // field's 2-pixel inner margin on each side. Two pixels of slack, as a
    // false alarm only costs one small drawing.
    constexpr int kFrameAndMargins = 8;
    constexpr int kSlack = 2;
    for (QLineEdit *field : fields) {
        const int textWidth = QFontMetrics(field->font()).horizontalAdvance(field->text());
        if (textWidth + 1 + kSlack <= field->width() - kFrameAndMargins)
            continue;
        field->setText(QString());
        QImage scratch(field->size(), QImage::Format_RGB32);
        QPainter painter(&scratch);
        field->render(&painter);
    }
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
        const QString line = progressLine(done, total, record, terminalColumns() - 1);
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

} // namespace

void useExportPlatform()
{
    // The offscreen platform whatever the session: the picture then does not
    // depend on the desktop's scaling or font settings, and it draws the
    // panel as the window's platform does (same fonts, same raster engine).
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

void addExportOptions(QCommandLineParser &parser)
{
    parser.addOption(
        {kExport,
         QStringLiteral("Writes the panel of each record file given (in place of FILE) as a JPEG "
                        "picture, without a window: to OUT for one record, else into the folder OUT "
                        "as NAME.jpg."),
         QStringLiteral("OUT")});
    parser.addOption(
        {kPortrait, QStringLiteral("With --export: the portrait picture."), QStringLiteral("FILE")});
    parser.addOption({kEmblem, QStringLiteral("With --export: the emblem picture."), QStringLiteral("FILE")});
    parser.addOption({kItem,
                      QStringLiteral("With --export: the picture of item slot N, 1 to 6 as they are read "
                                     "(see Item slots). Repeatable."),
                      QStringLiteral("N=FILE")});
    parser.addOption(
        {kEmpty, QStringLiteral("With --export: empties item slot N, as its remove button does. Repeatable."),
         QStringLiteral("N")});
    parser.addOption(
        {kTable,
         QStringLiteral("With --export FOLDER: one picture per row of the data table TABLE (CSV) "
                        "in place of record files; see below."),
         QStringLiteral("TABLE")});
    parser.addOption(
        {kFormat,
         QStringLiteral("With --export into a folder: jpg (the default) or png. A single OUT file "
                        "is a PNG when its name ends in .png."),
         QStringLiteral("jpg|png")});
}

QString tableHelpText()
{
    return QStringLiteral("\n"
                          "Tables:\n"
                          "  --export FOLDER --table TABLE writes one picture per row of TABLE, a CSV file\n"
                          "  as spreadsheets save it (comma, semicolon or tab; UTF-8 or Windows-1251).\n"
                          "  Its first row names the columns, in any order and letter case:\n"
                          "    gold, damage, armour, gauge1, gauge2, level, name, strength, agility,\n"
                          "    intelligence, intelligence_bonus, agility_bonus, strength_bonus,\n"
                          "    damage_bonus, armour_bonus, movement: the sixteen values;\n"
                          "    file: the picture's NAME (without it the rows are numbered);\n"
                          "    portrait, emblem, item1 ... item6: picture files, relative to the\n"
                          "    table's folder; an empty cell keeps the picture the options give,\n"
                          "    \"-\" empties an item slot.\n"
                          "  For example, party.csv:\n"
                          "    file,name,level,gold,portrait,item1,item2\n"
                          "    gawain,Gawain,Level 12 Paladin,1250,art/gawain.bmp,art/sword.bmp,-\n"
                          "    morgana,Morgana,Level 9 Witch,300,art/morgana.bmp,,\n"
                          "  A row that fails is reported as TABLE:LINE: message; the others are\n"
                          "  written. An unknown column stops everything with status 2.\n");
}

bool exportRequested(const QCommandLineParser &parser)
{
    return parser.isSet(kExport);
}

bool pictureOptionsGiven(const QCommandLineParser &parser)
{
    return parser.isSet(kPortrait) || parser.isSet(kEmblem) || parser.isSet(kItem) || parser.isSet(kEmpty) ||
           parser.isSet(kTable) || parser.isSet(kFormat);
}

QString readExportRequest(const QCommandLineParser &parser, ExportRequest &request)
{
    request.out = parser.value(kExport);
    request.records = parser.positionalArguments();
    if (request.out.isEmpty())
        return QStringLiteral("--export needs the name of the picture or of its folder.");
    request.table = parser.value(kTable);
    if (parser.isSet(kTable) && request.table.isEmpty())
        return QStringLiteral("--table needs the name of the table.");
    if (!request.table.isEmpty() && !request.records.isEmpty())
        return QStringLiteral("--table takes no record files: %1").arg(request.records.first());
    if (request.table.isEmpty() && request.records.isEmpty())
        return QStringLiteral("--export needs at least one record file.");
    if (parser.isSet(kFormat)) {
        const QString format = parser.value(kFormat).toLower();
        if (format != QLatin1String("jpg") && format != QLatin1String("png"))
            return QStringLiteral("--format needs jpg or png: %1").arg(parser.value(kFormat));
        request.format = format == QLatin1String("png") ? PictureFormat::Png : PictureFormat::Jpeg;
    }
    request.portrait = parser.value(kPortrait);
    request.emblem = parser.value(kEmblem);
    for (const QString &value : parser.values(kItem)) {
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        const std::optional<int> n = eq > 0 ? itemSlot(value.left(eq)) : std::nullopt;
        if (!n || eq + 1 >= value.size())
            return QStringLiteral("--item needs N=FILE with N from 1 to 6: %1").arg(value);
        request.items[*n] = value.mid(eq + 1);
    }
    for (const QString &value : parser.values(kEmpty)) {
        const std::optional<int> n = itemSlot(value);
        if (!n)
            return QStringLiteral("--empty needs an item slot from 1 to 6: %1").arg(value);
        request.emptied.push_back(*n);
    }
    return {};
}

// The panel both forms export from: the window itself, built from the same
// tables with the same look and FormCreate run, only never shown, with the
// picture options on it.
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
        form_.emplace();
    }
    PanelControls &controls() { return form_->controls(); }
    // Puts the picture options on the panel; false when one did not load.
    bool prepare(const ExportRequest &request)
    {
        PanelControls &c = controls();
        if (!applyPictureOptions(c, request))
            return false;
        // As after a click on "Сохранить jpg": the focus has left the
        // fields, so no text is selected and no caret shows.
        for (QLineEdit *field : c.fields)
            field->deselect();
        return true;
    }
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
    std::optional<TForm1> form_;
};

int exportRecords(const ExportRequest &request)
{
    if (!request.table.isEmpty())
        return exportTable(request);
    ExportPanel panel;
    if (!panel.prepare(request))
        return 1;
    PanelControls &c = panel.controls();
    return panel.run(planExport(request.out, request.records, request.format),
                     [&c](const ExportTarget &target) {
                         unscrollFields(c.fields);
                         loadRecordFile(target.record, c.memo, c.fields);
                     });
}

int exportTable(const ExportRequest &request)
{
    // The whole table is read and its header checked before the panel is
    // built or anything is written.
    DataTable table;
    try {
        table = DataTable::read(request.table);
    } catch (const TableHeaderError &e) {
        printError(QStringLiteral("%1: %2").arg(request.table, e.message()));
        return 2;
    } catch (const Exception &e) {
        printError(commandLineMessage(request.table, e));
        return 1;
    }
    QStringList labels;
    std::optional<QStringList> names;
    if (table.hasFileColumn())
        names.emplace();
    for (const DataTableRow &row : table.rows()) {
        labels << QStringLiteral("%1:%2").arg(request.table).arg(row.line);
        if (names)
            *names << row.file;
    }
    ExportPanel panel;
    if (!panel.prepare(request))
        return 1;
    PanelControls &c = panel.controls();
    TableRowLoader loader(c, QFileInfo(request.table).absolutePath());
    return panel.run(planTableExport(request.out, labels, names, request.format),
                     [&](const ExportTarget &target) {
                         unscrollFields(c.fields);
                         loader.load(table.rows()[std::size_t(target.row)]);
                     });
}

} // namespace brennix
