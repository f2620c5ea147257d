// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/commandoptions.h"

#include "panel/layout.h"

#include <QCommandLineParser>
#include <QStringList>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>

namespace brennix {
namespace {

// The part of the program an option belongs to.
enum class OptionMode {
    Info,   // prints a text and ends the program: --help, --version
    Export, // the export mode: --export and the options that only go with it
};

// How an option's value is checked before it is used.
enum class ValueCheck {
    None,        // any text
    Name,        // a file or folder name: not empty
    Choice,      // one of the words of the value's name ("jpg|png"), in any letter case
    SlotAndFile, // "N=FILE": an item slot 1 ... 6 and a file name
    Slot,        // an item slot 1 ... 6
    Rows,        // "N" or "FROM-TO", row numbers from 1, FROM not after TO
};

// The forms of the command line, one usage line each, in the help's order.
enum UsageForm { WindowForm, RecordsForm, TableForm, InfoForm, kUsageFormCount };

// What follows a form's options in its usage line.
constexpr std::array<const char *, kUsageFormCount> kFormOperands{"[FILE]", "RECORD...", nullptr, nullptr};

// How an option shows in a form's usage line. The required options come
// first, then the alternatives ("--help | --version"), then the optional and
// repeatable ones, each group in the table's order. An option shown as
// repeatable in a form may be given more than once; of the others the last
// one given counts.
enum class Shown { No, Required, Alternative, Optional, Repeatable };

struct InForm {
    Shown shown = Shown::No;
    const char *valueName = nullptr; // shown in place of the option's own
};

struct OptionRow {
    CommandOption option;
    // As the help lists them. The first name longer than one letter is the
    // one that messages, usage lines and examples use, with two dashes.
    std::array<const char *, 3> names;
    const char *valueName; // nullptr: the option takes no value
    OptionMode mode;
    ValueCheck check;
    std::array<InForm, kUsageFormCount> forms; // in UsageForm's order
    const char *needs;                         // what a wrong value lacks: "--format needs jpg or png: gif"
    const char *description;                   // the help's line
};

constexpr InForm kNo{};
constexpr InForm kRequired{Shown::Required};
constexpr InForm kAlternative{Shown::Alternative};
constexpr InForm kOptional{Shown::Optional};
constexpr InForm kRepeatable{Shown::Repeatable};
constexpr InForm kRequiredFolder{Shown::Required, "FOLDER"};

// Every option of the program, in CommandOption's order. Help and version
// are rows here rather than the parser's own helpers, whose texts name Qt's
// options and the application object.
// clang-format off
constexpr OptionRow kOptions[] = {
    {CommandOption::Help, {"h", "help", "?"}, nullptr, OptionMode::Info, ValueCheck::None,
     {kNo, kNo, kNo, kAlternative}, nullptr,
     "Shows this help and ends."},
    {CommandOption::Version, {"v", "version"}, nullptr, OptionMode::Info, ValueCheck::None,
     {kNo, kNo, kNo, kAlternative}, nullptr,
     "Shows the program's name and version and ends."},
    {CommandOption::Export, {"export"}, "OUT", OptionMode::Export, ValueCheck::Name,
     {kNo, kRequired, kRequiredFolder, kNo}, "the name of the picture or of its folder",
     "Writes the panel of each record file given (in place of FILE) as a JPEG picture, without a "
     "window: to OUT for one record, else into the folder OUT as NAME.jpg."},
    {CommandOption::Portrait, {"portrait"}, "FILE", OptionMode::Export, ValueCheck::Name,
     {kNo, kOptional, kOptional, kNo}, "the name of a picture file",
     "With --export: the portrait picture."},
    {CommandOption::Emblem, {"emblem"}, "FILE", OptionMode::Export, ValueCheck::Name,
     {kNo, kOptional, kOptional, kNo}, "the name of a picture file",
     "With --export: the emblem picture."},
    {CommandOption::Item, {"item"}, "N=FILE", OptionMode::Export, ValueCheck::SlotAndFile,
     {kNo, kRepeatable, kRepeatable, kNo}, "N=FILE with N from 1 to 6",
     "With --export: the picture of item slot N, 1 to 6 as they are read (see Item slots). Repeatable."},
    {CommandOption::Empty, {"empty"}, "N", OptionMode::Export, ValueCheck::Slot,
     {kNo, kRepeatable, kRepeatable, kNo}, "an item slot from 1 to 6",
     "With --export: empties item slot N, as its remove button does. Repeatable."},
    {CommandOption::Table, {"table"}, "TABLE", OptionMode::Export, ValueCheck::Name,
     {kNo, kNo, kRequired, kNo}, "the name of the table",
     "With --export FOLDER: one picture per row of the data table TABLE (CSV, TSV, XLSX or ODS) "
     "in place of record files; "
     "see below."},
    {CommandOption::Sheet, {"sheet"}, "NAME|N", OptionMode::Export, ValueCheck::Name,
     {kNo, kNo, kOptional, kNo}, "the name or number of a sheet",
     "With --table: the workbook's sheet to read, by name or by number (1 is the first); by "
     "default the first sheet not hidden."},
    {CommandOption::Rows, {"rows"}, "FROM-TO", OptionMode::Export, ValueCheck::Rows,
     {kNo, kNo, kOptional, kNo}, "a row number N or rows FROM-TO",
     "With --table: only the rows FROM to TO (or the row N), numbered as in the spreadsheet, the "
     "header being row 1."},
    {CommandOption::Format, {"format"}, "jpg|png", OptionMode::Export, ValueCheck::Choice,
     {kNo, kNo, kOptional, kNo}, "jpg or png",
     "With --export into a folder: jpg (the default) or png. A single OUT file is a PNG when its name "
     "ends in .png."},
};
// clang-format on

constexpr bool rowsInEnumOrder()
{
    for (std::size_t i = 0; i < std::size(kOptions); ++i)
        if (kOptions[i].option != CommandOption(i))
            return false;
    return true;
}
static_assert(rowsInEnumOrder(), "kOptions is indexed by CommandOption");

// One option of an example, with its value.
struct ExampleOption {
    CommandOption option = CommandOption::Help;
    const char *value = nullptr; // nullptr: no option
};

struct Example {
    std::array<ExampleOption, 3> options;
    const char *operands; // after the options; nullptr: none
    const char *does;
};

// The help's examples. They are run as written by the tests, and README.md's
// "Command line" section shows them too.
// clang-format off
constexpr Example kExamples[] = {
    {{}, "hero.BX",
     "Opens hero.BX in the window."},
    {{{{CommandOption::Export, "hero.jpg"}}}, "hero.BX",
     "Writes the panel of hero.BX to hero.jpg."},
    {{{{CommandOption::Export, "pictures"}}}, "party/*.BX",
     "Writes pictures/NAME.jpg for every record in the folder party."},
    {{{{CommandOption::Export, "hero.jpg"}, {CommandOption::Portrait, "face.bmp"},
       {CommandOption::Item, "1=sword.bmp"}}}, "hero.BX",
     "Replaces the portrait and the top-left item before writing."},
    {{{{CommandOption::Export, "hero.jpg"}, {CommandOption::Empty, "6"}}}, "hero.BX",
     "Empties the bottom-right item slot, as its remove button does."},
    {{{{CommandOption::Export, "hero.png"}}}, "hero.BX",
     "Writes the panel of hero.BX to hero.png, a lossless PNG picture."},
    {{{{CommandOption::Export, "cards"}, {CommandOption::Table, "party.csv"}}}, nullptr,
     "Writes cards/NAME.jpg for every row of party.csv (see Tables)."},
    {{{{CommandOption::Export, "cards"}, {CommandOption::Table, "party.csv"}, {CommandOption::Rows, "2-3"}}},
     nullptr, "Writes rows 2 to 3 of party.csv only, named as in the whole table."},
};
// clang-format on

// The usage lines are broken for this name whatever the program is called,
// so the help's lines stay where they are for the name the manual uses.
constexpr char kReferenceName[] = "Brennix";
constexpr qsizetype kHelpWidth = 79;

const OptionRow &rowOf(CommandOption option)
{
    return kOptions[std::size_t(option)];
}

QString nameOf(const OptionRow &row)
{
    for (const char *name : row.names)
        if (name && name[0] != '\0' && name[1] != '\0')
            return QString::fromLatin1(name);
    return {};
}

QString dashed(const OptionRow &row)
{
    return QLatin1String("--") + nameOf(row);
}

bool repeatable(const OptionRow &row)
{
    for (const InForm &form : row.forms)
        if (form.shown == Shown::Repeatable)
            return true;
    return false;
}

// The options QGuiApplication, QApplication and the X11 platform take from
// the command line (with one dash or two). They are declared, hidden, so the
// parser does not take them for unknown options or their values for FILE;
// the application object strips and applies them itself.
void addGuiApplicationOptions(QCommandLineParser &parser)
{
    const char *withValue[] = {"platform",        "platformpluginpath",
                               "platformtheme",   "plugin",
                               "qwindowgeometry", "geometry",
                               "qwindowtitle",    "title",
                               "qwindowicon",     "icon",
                               "display",         "name",
                               "style",           "stylesheet",
                               "session",         "visual",
                               "qmljsdebugger"};
    const char *flags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount", "testability"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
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

// A value that passed its check: the item slot it names (0 for none) and its
// text (the file name of "N=FILE", a choice in lower case).
struct CheckedValue {
    int slot = 0;
    QString text;
    qint64 from = 0; // the rows of a range
    qint64 to = 0;
};

// A row number from 1: digits only, at most nine of them (a table has no
// more rows than that).
std::optional<qint64> rowNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const qint64 n = text.toLongLong();
    return n >= 1 ? std::optional<qint64>(n) : std::nullopt;
}

// "N" or "FROM-TO" as the rows FROM to TO.
std::optional<std::pair<qint64, qint64>> rowRange(const QString &text)
{
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    const std::optional<qint64> from = rowNumber(dash < 0 ? text : text.left(dash));
    const std::optional<qint64> to = dash < 0 ? from : rowNumber(text.mid(dash + 1));
    if (!from || !to || *from > *to)
        return std::nullopt;
    return std::pair(*from, *to);
}

std::optional<CheckedValue> checkValue(const OptionRow &row, const QString &value)
{
    switch (row.check) {
    case ValueCheck::None: return CheckedValue{0, value};
    case ValueCheck::Name:
        if (value.isEmpty())
            return std::nullopt;
        return CheckedValue{0, value};
    case ValueCheck::Choice: {
        const QString choice = value.toLower();
        if (!QString::fromLatin1(row.valueName).split(QLatin1Char('|')).contains(choice))
            return std::nullopt;
        return CheckedValue{0, choice};
    }
    case ValueCheck::SlotAndFile: {
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        const std::optional<int> n = eq > 0 ? itemSlot(value.left(eq)) : std::nullopt;
        if (!n || eq + 1 >= value.size())
            return std::nullopt;
        return CheckedValue{*n, value.mid(eq + 1)};
    }
    case ValueCheck::Slot: {
        const std::optional<int> n = itemSlot(value);
        if (!n)
            return std::nullopt;
        return CheckedValue{*n, {}};
    }
    case ValueCheck::Rows: {
        const std::optional<std::pair<qint64, qint64>> rows = rowRange(value);
        if (!rows)
            return std::nullopt;
        return CheckedValue{0, value, rows->first, rows->second};
    }
    }
    return std::nullopt;
}

// A name given on the command line is a file's, whatever its first
// character: one starting with ':' is made explicitly relative to the
// current folder, so no part of Qt takes it for an embedded resource.
QString fileArgument(const QString &name)
{
    return name.startsWith(QLatin1Char(':')) ? QLatin1String("./") + name : name;
}

void store(CommandOption option, const CheckedValue &value, ExportRequest &request)
{
    switch (option) {
    case CommandOption::Export: request.out = fileArgument(value.text); break;
    case CommandOption::Portrait: request.portrait = fileArgument(value.text); break;
    case CommandOption::Emblem: request.emblem = fileArgument(value.text); break;
    case CommandOption::Item: request.items[value.slot] = fileArgument(value.text); break;
    case CommandOption::Empty: request.emptied.push_back(value.slot); break;
    case CommandOption::Table: request.table = fileArgument(value.text); break;
    case CommandOption::Sheet: request.sheet = value.text; break;
    case CommandOption::Rows:
        request.rowsFrom = value.from;
        request.rowsTo = value.to;
        break;
    case CommandOption::Format:
        request.format = value.text == QLatin1String("png") ? PictureFormat::Png : PictureFormat::Jpeg;
        break;
    case CommandOption::Help:
    case CommandOption::Version: break;
    }
}

// Checks and stores the given export options whose check is `check`.
// Returns the message of the first wrong value, or an empty text.
QString readValues(const QCommandLineParser &parser, ValueCheck check, ExportRequest &request)
{
    for (const OptionRow &row : kOptions) {
        if (row.mode != OptionMode::Export || row.check != check || !parser.isSet(nameOf(row)))
            continue;
        const QStringList values =
            repeatable(row) ? parser.values(nameOf(row)) : QStringList{parser.value(nameOf(row))};
        for (const QString &value : values) {
            const std::optional<CheckedValue> checked = checkValue(row, value);
            // A missing name is said so; a wrong value is quoted.
            if (!checked && row.check == ValueCheck::Name)
                return QStringLiteral("%1 needs %2.").arg(dashed(row), QLatin1String(row.needs));
            if (!checked)
                return QStringLiteral("%1 needs %2: %3").arg(dashed(row), QLatin1String(row.needs), value);
            store(row.option, *checked, request);
        }
    }
    return {};
}

// A form's usage line less the program's name, as the pieces that are kept
// on one line.
QStringList usagePieces(UsageForm form)
{
    QStringList required;
    QStringList alternatives;
    QStringList optional;
    for (const OptionRow &row : kOptions) {
        const InForm &in = row.forms[form];
        QString piece = dashed(row);
        if (const char *valueName = in.valueName ? in.valueName : row.valueName)
            piece += QLatin1Char(' ') + QLatin1String(valueName);
        switch (in.shown) {
        case Shown::No: break;
        case Shown::Required: required << piece; break;
        case Shown::Alternative: alternatives << piece; break;
        case Shown::Optional: optional << QLatin1Char('[') + piece + QLatin1Char(']'); break;
        case Shown::Repeatable: optional << QLatin1Char('[') + piece + QLatin1String("]..."); break;
        }
    }
    QStringList pieces = required;
    if (!alternatives.isEmpty())
        pieces << alternatives.join(QLatin1String(" | "));
    pieces << optional;
    if (kFormOperands[form])
        pieces << QString::fromLatin1(kFormOperands[form]);
    return pieces;
}

} // namespace

void addCommandOptions(QCommandLineParser &parser)
{
    for (const OptionRow &row : kOptions) {
        QStringList names;
        for (const char *name : row.names)
            if (name)
                names << QString::fromLatin1(name);
        parser.addOption(QCommandLineOption(names, QString::fromLatin1(row.description),
                                            row.valueName ? QString::fromLatin1(row.valueName) : QString()));
    }
    addGuiApplicationOptions(parser);
}

bool commandOptionGiven(const QCommandLineParser &parser, CommandOption option)
{
    return parser.isSet(nameOf(rowOf(option)));
}

QString checkOptionsWithoutExport(const QCommandLineParser &parser)
{
    QStringList exportOnly;
    bool given = false;
    for (const OptionRow &row : kOptions) {
        if (row.mode != OptionMode::Export || row.option == CommandOption::Export)
            continue;
        exportOnly << dashed(row);
        given = given || parser.isSet(nameOf(row));
    }
    if (!given)
        return {};
    const QString last = exportOnly.takeLast();
    return QStringLiteral("%1 and %2 go with %3.")
        .arg(exportOnly.join(QLatin1String(", ")), last, dashed(rowOf(CommandOption::Export)));
}

QString readExportRequest(const QCommandLineParser &parser, ExportRequest &request)
{
    // The names first: what to write, and from which table.
    QString wrong = readValues(parser, ValueCheck::Name, request);
    if (!wrong.isEmpty())
        return wrong;
    // Then what the pictures are made of: records or a table, not both.
    for (const QString &record : parser.positionalArguments())
        request.records << fileArgument(record);
    if (!request.table.isEmpty() && !request.records.isEmpty())
        return QStringLiteral("%1 takes no record files: %2")
            .arg(dashed(rowOf(CommandOption::Table)), request.records.first());
    if (request.table.isEmpty() && request.records.isEmpty())
        return QStringLiteral("%1 needs at least one record file.").arg(dashed(rowOf(CommandOption::Export)));
    for (CommandOption tableOnly : {CommandOption::Sheet, CommandOption::Rows})
        if (request.table.isEmpty() && commandOptionGiven(parser, tableOnly))
            return QStringLiteral("%1 goes with %2.")
                .arg(dashed(rowOf(tableOnly)), dashed(rowOf(CommandOption::Table)));
    // Then the values.
    for (ValueCheck check : {ValueCheck::Choice, ValueCheck::SlotAndFile, ValueCheck::Slot, ValueCheck::Rows,
                             ValueCheck::None}) {
        wrong = readValues(parser, check, request);
        if (!wrong.isEmpty())
            return wrong;
    }
    return {};
}

QString usageSynopsis(const QString &programName)
{
    const QString usage = QStringLiteral("Usage: ");
    // Where a continued line starts: under the first piece after the name.
    const qsizetype indent = usage.size() + qsizetype(std::size(kReferenceName) - 1) + 1;
    QString text;
    for (int form = 0; form < kUsageFormCount; ++form) {
        text += (form == 0 ? usage : QString(usage.size(), QLatin1Char(' '))) + programName;
        qsizetype width = indent - 1;
        for (const QString &piece : usagePieces(UsageForm(form))) {
            if (width + 1 + piece.size() > kHelpWidth) {
                text += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
                width = indent;
            } else {
                text += QLatin1Char(' ');
                width += 1;
            }
            text += piece;
            width += piece.size();
        }
        text += QLatin1Char('\n');
    }
    return text;
}

QString helpExamples(const QString &programName)
{
    QString text;
    for (const Example &example : kExamples) {
        QStringList words{programName};
        for (const ExampleOption &option : example.options)
            if (option.value)
                words << dashed(rowOf(option.option)) << QString::fromLatin1(option.value);
        if (example.operands)
            words << QString::fromLatin1(example.operands);
        text += QLatin1String("  ") + words.join(QLatin1Char(' ')) + QLatin1String("\n      ") +
                QString::fromLatin1(example.does) + QLatin1Char('\n');
    }
    return text;
}

} // namespace brennix
