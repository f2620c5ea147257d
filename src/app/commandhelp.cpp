// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/commandhelp.h"

#include "app/commandoptions.h"
#include "panel/layout.h"

#include <QCommandLineParser>

namespace brennix {
namespace {

// The prose of the help. README.md's "Command line" section says the same.
const char kDescription[] = "\n"
                            "Composes a picture of a game hero's status panel. With FILE, the window opens\n"
                            "that record file (.BX) at start. With --export, no window opens: the panel of\n"
                            "each RECORD, or of each row of TABLE, is written as a 553 x 169 JPEG (or PNG)\n"
                            "picture; no display is needed.\n";

// Each section opens with a line break and ends with one, which leaves one blank line between
// sections when commandHelpText() joins them. A new section has to keep to this.
const char kSlotsAndPictures[] =
    "\n"
    "Item slots:\n"
    "  N numbers the six item slots as they are read:\n"
    "    +---+---+\n"
    "    | 1 | 2 |\n"
    "    +---+---+\n"
    "    | 3 | 4 |\n"
    "    +---+---+\n"
    "    | 5 | 6 |\n"
    "    +---+---+\n"
    "\n"
    "Pictures:\n"
    "  Picture files (--portrait, --emblem, --item, a table's picture cells) are\n"
    "  bitmaps (.bmp), icons (.ico), metafiles (.wmf, .emf), JPEG (.jpg, .jpeg) or\n"
    "  PNG (.png) pictures, told by the extension in any letter case.\n"
    "  For one RECORD, OUT is the picture's file name, used exactly as given,\n"
    "  unless OUT is a folder or ends in '/'. Otherwise OUT is a folder (made when\n"
    "  missing), and the record DIR/NAME.EXT gives the picture OUT/NAME.jpg: NAME is\n"
    "  the record's file name less its last extension. Of two records with the\n"
    "  same NAME the second is refused.\n"
    "  An OUT ending in .png (any case) gives a lossless PNG picture instead of a\n"
    "  JPEG; --format png does the same for a folder of records or a table.\n";

// The doubled backslashes at the end print the escapes as visible text; a single one would put the
// control character itself into the help. In the sample, gawain's "-" empties slot 2, while
// morgana's last two cells are empty and so keep the pictures the options give for slots 1 and 2.
const char kTables[] = "\n"
                       "Tables:\n"
                       "  --export FOLDER --table TABLE writes one picture per row of TABLE: a CSV or\n"
                       "  TSV file as spreadsheets save it (comma, semicolon or tab; UTF-8 or\n"
                       "  Windows-1251), or the first sheet of an XLSX or ODS workbook, each cell as\n"
                       "  the spreadsheet shows it. The kind is told by the file's content.\n"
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
                       "  written. An unknown column, or a file that is no table, stops everything\n"
                       "  with status 2. Control and invisible characters from a table or a name\n"
                       "  are shown escaped in messages: \\x1b, \\u202e.\n";

// Has to stay the last fixed section: its closing "Examples:" is the heading for what
// helpExamples() adds right after it.
const char kMessagesAndExitStatus[] =
    "\n"
    "Messages:\n"
    "  Failures go to standard error, one line each, naming the file that failed\n"
    "  and the system's reason: \"out/hero.jpg: Stream write error (No space left\n"
    "  on device)\". A record that fails does not stop the others; a picture\n"
    "  option that fails stops everything. With several records and standard\n"
    "  error a terminal, one line shows the progress.\n"
    "\n"
    "Exit status:\n"
    "  0  every picture was written, or the window was closed\n"
    "  1  a record, a picture file or a write failed (see Messages)\n"
    "  2  the command line was wrong; nothing was written\n"
    "\n"
    "Examples:\n";

// The window's keys, from its key table: a row with a help text starts a
// line, and the rows after it without one (the other item slots) join it.
QString windowKeys()
{
    // This row is aligned by hand with those built below: 2 blanks, 14 characters of keys and 5
    // blanks put its description at column 21, the same as 2 + 17 + 2 in the loop.
    QString text = QStringLiteral("\nKeys in the window:\n"
                                  "  Tab, Shift+Tab     the fields, the buffer and the buttons, in turn\n");
    // The step is left out of the loop's head because one pass may use up several rows.
    for (std::size_t i = 0; i < kKeyTable.size();) {
        // Finds the last row of the group that starts at i. Comparing last + 1 with the size keeps
        // the look ahead inside the table, also when the group ends with the table's last row.
        std::size_t last = i;
        while (last + 1 < kKeyTable.size() && kKeyTable[last + 1].help.empty())
            ++last;
        QString keys = layoutText(kKeyTable[i].keys);
        // Only the first and last keys of a group are named. If row 3 has a help text and rows 4
        // and 5 have none, last is 5 and the line reads as row 3's keys, " ... ", then row 5's
        // keys; row 4's are left to the reader.
        if (last > i)
            keys += QStringLiteral(" ... ") + layoutText(kKeyTable[last].keys);
        // leftJustified() pads to 17 characters but does not cut, so longer keys stay whole and
        // push their description to the right.
        text += QStringLiteral("  ") + keys.leftJustified(17) + QStringLiteral("  ") +
                layoutText(kKeyTable[i].help) + QLatin1Char('\n');
        // Goes on behind the group; last is at least i, so each pass moves forward and the loop
        // ends.
        i = last + 1;
    }
    return text + QStringLiteral("  Digits and function keys are the same keys on a Cyrillic keyboard\n"
                                 "  layout. A screen reader finds the keys in each picture's description.\n");
}

} // namespace

// Builds the whole help in the order it is printed. The options must have been added to the parser
// before the call, since helpText() lists the ones it holds at that moment. The program's name
// goes only into the synopsis and the examples; the fixed sections do without it.
QString commandHelpText(const QCommandLineParser &parser, const QString &programName)
{
    // The parser's own text from its list of options on: its usage line
    // would name Qt's options and not the program's forms.
    QString options = parser.helpText();
    // The line breaks around the heading make it match only as a line of its own, not as a word
    // within some other text.
    const qsizetype start = options.indexOf(QLatin1String("\nOptions:\n"));
    // Keeps the heading's leading line break, which gives the blank line after the description.
    // Without the heading start is -1 and the help goes on without a list of options.
    options = start < 0 ? QString() : options.mid(start);
    return usageSynopsis(programName) + QString::fromUtf8(kDescription) + options +
           QString::fromUtf8(kSlotsAndPictures) + windowKeys() + QString::fromUtf8(kTables) +
           QString::fromUtf8(kMessagesAndExitStatus) + helpExamples(programName);
}

} // namespace brennix
