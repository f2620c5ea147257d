// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/exportrequest.h"

#include <QString>

class QCommandLineParser;

namespace brennix {

// The program's own options, in the order the help lists them. Each is one
// row of the option table in commandoptions.cpp: its names, value, help
// line, the mode it belongs to, how its value is checked and how it shows in
// the usage lines; the help's examples are written with the same rows.
enum class CommandOption { Help, Version, Export, Portrait, Emblem, Item, Empty, Table, Sheet, Rows, Format };

// Declares every option of the table on `parser`, and, hidden from the help,
// the options the GUI application object takes itself (-platform, -display,
// -style, ...), so that neither they nor their values are taken for unknown
// options or for FILE.
void addCommandOptions(QCommandLineParser &parser);

// Whether `parser` (after parsing) holds `option`.
bool commandOptionGiven(const QCommandLineParser &parser, CommandOption option);

// For a command line without --export: the message when it gives an option
// that only goes with --export ("--portrait, ... and --format go with
// --export."), else an empty text.
QString checkOptionsWithoutExport(const QCommandLineParser &parser);

// Reads the export request from `parser` (after parsing, --export given),
// the positional arguments being the records. Returns the message of a
// request that makes no sense, or an empty text. A missing name (--export or
// --table empty) is reported first, then records with --table or no record
// at all, then a wrong value (a --format other than jpg or png, "--item"
// without "N=FILE" or with a slot outside 1 ... 6, an --empty slot outside
// 1 ... 6, a --rows that is not N or FROM-TO), and --sheet or --rows
// without --table. No file is looked at.
QString readExportRequest(const QCommandLineParser &parser, ExportRequest &request);

// The usage lines, "Usage: NAME [FILE]" first, one per form of the command
// line (the window, the export of records, the export of a table, help and
// version), `programName` as NAME. A form too long for 79 columns goes on
// in an indented line, broken where it breaks for the name "Brennix".
QString usageSynopsis(const QString &programName);

// The help's examples, two lines each: the command, `programName` first,
// indented by two, and what it does, indented by six.
QString helpExamples(const QString &programName);

} // namespace brennix
