#include "app/exportcommand.h"

#include "app/errorbox.h"
#include "app/tform1.h"
#include "base/exception.h"
#include "export/batchexport.h"
#include "export/captureobjects.h"
#include "panel/imagecontrol.h"
#include "panel/pictureslots.h"
#include "panel/recordcommands.h"
#include "record/recordfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

namespace brennix {
namespace {

const QString kExport = QStringLiteral("export");
const QString kPortrait = QStringLiteral("portrait");
const QString kEmblem = QStringLiteral("emblem");
const QString kItem = QStringLiteral("item");
const QString kEmpty = QStringLiteral("empty");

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

// Item slot n (1 ... 6) of the command line: the slots in the order of their
// item pictures' names, Image3 ... Image8.
const ItemSlotControls &itemSlotNumbered(const PanelControls &c, int n)
{
    const std::string name = "Image" + std::to_string(n + 2);
    for (std::size_t k = 0; k < kItemSlots.size(); ++k)
        if (kItemSlots[k].picture == name)
            return c.items[k];
    return c.items.front(); // unreachable: n was checked to be 1 ... 6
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
            clickItemSlot(itemSlotNumbered(c, n), current = file);
    } catch (const Exception &e) {
        printError(QStringLiteral("%1: %2").arg(current, errorBoxText(e.message())));
        return false;
    }
    // After the pictures, as a remove button pressed after choosing one.
    for (int n : options.emptied)
        removeItem(itemSlotNumbered(c, n));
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

// Standard error is a terminal: progress is shown on one line, rewritten.
class Progress {
public:
    explicit Progress(bool shown) : shown_(shown) {}
    ~Progress() { clear(); }
    void show(int done, int total, const QString &record)
    {
        if (!shown_)
            return;
        std::fputs(QStringLiteral("\r\033[K%1/%2 %3").arg(done + 1).arg(total).arg(record).toLocal8Bit(),
                   stderr);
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
                      QStringLiteral("With --export: the picture of item slot N (1 to 6, in the order Image3 "
                                     "... Image8). Repeatable."),
                      QStringLiteral("N=FILE")});
    parser.addOption(
        {kEmpty, QStringLiteral("With --export: empties item slot N, as its remove button does. Repeatable."),
         QStringLiteral("N")});
}

bool exportRequested(const QCommandLineParser &parser)
{
    return parser.isSet(kExport);
}

bool pictureOptionsGiven(const QCommandLineParser &parser)
{
    return parser.isSet(kPortrait) || parser.isSet(kEmblem) || parser.isSet(kItem) || parser.isSet(kEmpty);
}

QString readExportRequest(const QCommandLineParser &parser, ExportRequest &request)
{
    request.out = parser.value(kExport);
    request.records = parser.positionalArguments();
    if (request.out.isEmpty())
        return QStringLiteral("--export needs the name of the picture or of its folder.");
    if (request.records.isEmpty())
        return QStringLiteral("--export needs at least one record file.");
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

int exportRecords(const ExportRequest &request)
{
    // Nothing of this mode may wait for a click: a failure that would open
    // the error box is printed instead.
    setErrorPresenter([](const QString &, const QString &text) { printError(text); });
    // Under a file-size limit (ulimit -f) a write past it fails with its
    // message instead of ending the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    // No window waits here: a record read from a pipe takes as long as its
    // writer does.
    setRecordFileWaitLimit(-1);
    initCaptureObjects();
    // The window itself, built from the same tables with the same look and
    // FormCreate run, only never shown.
    TForm1 form;
    PanelControls &c = form.controls();
    if (!applyPictureOptions(c, request))
        return 1;
    // As after a click on "Сохранить jpg": the focus has left the fields, so
    // no text is selected and no caret shows.
    for (QLineEdit *field : c.fields)
        field->deselect();

    const ExportPlan plan = planExport(request.out, request.records);
    Progress progress(request.records.size() > 1 && isatty(STDERR_FILENO));
    BatchExportSteps steps;
    steps.loadRecord = [&c](const QString &record) {
        unscrollFields(c.fields);
        openRecordFile(record, c.memo, c.fields);
    };
    steps.reportFailure = [&progress](const QString &record, const QString &message) {
        progress.clear();
        printError(QStringLiteral("%1: %2").arg(record, errorBoxText(message)));
    };
    steps.reportProgress = [&progress](int done, int total, const QString &record) {
        progress.show(done, total, record);
    };
    const int failed = exportBatch(plan, c.background, steps);
    return failed == 0 ? 0 : 1;
}

} // namespace brennix
